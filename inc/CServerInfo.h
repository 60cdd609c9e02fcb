// Descriptive object of the host: name, operating system, storage library
// version and maker.
#ifndef CSERVERINFO_H
#define CSERVERINFO_H

#include "QzObject.h"

#define QZ_COPYRIGHT "Kovana Storage Inc."

// No integer attribute: every name answers 1 on both getters, null
// included, delivering a value only for its own texts.
class CServerInfo : public QzObject<CServerInfo, QzAnswerOne> {
#define QZ_CLASS CServerInfo
#define QZ_SIZE_I386 416
#include "QzDeclareObject.h"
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

#endif
