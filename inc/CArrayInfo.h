// An array: a group of physical drives that virtual drives are carved from.
#ifndef CARRAYINFO_H
#define CARRAYINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CArrayInfo : public CBaseObj {
public:
#define QZ_DEF "CArrayInfo.def"
#include "QzDeclareFields.h"

    CArrayInfo()
    {
#define QZ_DEF "CArrayInfo.def"
#include "QzSetDefaults.h"
    }
    CArrayInfo(const CArrayInfo&) = default;
    CArrayInfo& operator=(const CArrayInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CArrayInfo>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CArrayInfo) == 152, "CArrayInfo size");
#endif

#endif
