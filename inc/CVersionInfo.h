// Descriptive object of the agent module: MIB version, module name and
// version, release date.
#ifndef CVERSIONINFO_H
#define CVERSIONINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CVersionInfo : public CBaseObj {
public:
#define QZ_DEF "CVersionInfo.def"
#include "QzDeclareFields.h"

    // Module version, then MIB version; each cut to 23 characters.
    CVersionInfo(const char* param1, const char* param2);
    CVersionInfo(const CVersionInfo&) = default;
    CVersionInfo& operator=(const CVersionInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CVersionInfo>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CVersionInfo) == 104, "CVersionInfo size");
#endif

#endif
