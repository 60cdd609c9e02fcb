// A hot spare drive, dedicated to arrays or global.
#ifndef CSPAREINFO_H
#define CSPAREINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CSpareInfo : public CBaseObj {
public:
#define QZ_DEF "CSpareInfo.def"
#include "QzDeclareFields.h"

    CSpareInfo()
    {
#define QZ_DEF "CSpareInfo.def"
#include "QzSetDefaults.h"
    }
    CSpareInfo(const CSpareInfo&) = default;
    CSpareInfo& operator=(const CSpareInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CSpareInfo>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CSpareInfo) == 276, "CSpareInfo size");
#endif

#endif
