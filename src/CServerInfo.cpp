#include "CServerInfo.h"

#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include "CDataCollector.h"
#include "QzCollection.h"
#include "sasObjects.h"

#define QZ_CLASS CServerInfo
#include "QzDefineTable.h"

namespace {

// Reads at most 128 bytes of a file; -1 when it cannot be opened.
int readRelease(const char* path, char* buf)
{
    if (!path)
        return -1;
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(buf, 1, 128, f);
    fclose(f);
    return (int)n;
}

}  // namespace

void buildHostOSInfo(const char* firstRelease, const char* secondRelease, const char* machine, char* out,
                     unsigned outWidth)
{
    char buf[128];
    QzText text(out, outWidth);
    int n = readRelease(firstRelease, buf);
    if (n >= 0) {
        // The release line without its last byte (the line end), then the
        // machine hardware name with no separator.
        if (n > 0)
            text.append(buf, (size_t)n - 1);
        if (machine) {
            char word[20];
            if (sscanf(machine, "%19s", word) == 1)
                text.append(word);
        }
        return;
    }
    n = readRelease(secondRelease, buf);
    if (n > 0)
        text.append(buf, (size_t)n);
}

void collectServerInfo()
{
    CServerInfo* info = new CServerInfo();
    GetLibraryVersion(info->m_szKovanaVersion);

    struct utsname uts;
    const char* machine = nullptr;
    if (uname(&uts) == 0) {
        qzCopyText(info->m_szHostName, sizeof info->m_szHostName, uts.nodename, sizeof uts.nodename);
        // The machine hardware name ("uname -m" prints the same word), taken
        // from the call rather than from a command run through a shell, which
        // would depend on the agent's PATH.
        machine = uts.machine;
    }
    buildHostOSInfo("/etc/redhat-release", "/etc/SuSE-release", machine, info->m_szHostOSInfo,
                    sizeof info->m_szHostOSInfo);
    qzInsertLocked(aCServerInfoHolder, info);
}
