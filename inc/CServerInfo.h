// Descriptive object of the host: name, operating system, storage library
// version and maker.
#ifndef CSERVERINFO_H
#define CSERVERINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

#define QZ_COPYRIGHT "Kovana Storage Inc."

class CServerInfo : public CBaseObj {
public:
#define QZ_DEF "CServerInfo.def"
#include "QzDeclareFields.h"

    CServerInfo()
    {
#define QZ_DEF "CServerInfo.def"
#include "QzSetDefaults.h"
    }
    CServerInfo(const CServerInfo&) = default;
    CServerInfo& operator=(const CServerInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CServerInfo>& attributes();
};

extern "C" {
// Builds the server object and inserts it into aCServerInfoHolder.
void collectServerInfo();
// The operating system text: the first release file with its last byte
// replaced by the machine name, else the second release file as it is,
// else empty. Writes at most outWidth - 1 characters and a terminator.
void buildHostOSInfo(const char* firstRelease, const char* secondRelease, const char* machine, char* out,
                     unsigned outWidth);
}

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CServerInfo) == 416, "CServerInfo size");
#endif

#endif
