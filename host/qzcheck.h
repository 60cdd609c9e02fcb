// qzhost check: one health verdict for a monitoring system, after the
// convention of the monitoring plug-ins (a status line with performance data,
// exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
#ifndef QZ_CHECK_H
#define QZ_CHECK_H

#include <string>

class CBaseHolder;

namespace qzcheck {

enum Status { OK = 0, WARNING = 1, CRITICAL = 2, UNKNOWN = 3 };

struct Input {
    CBaseHolder* (*lookup)(char*) = nullptr;  // the plug-in's getObjectHolderByName_c
    int storageLibraries = -1;                // storage libraries the plug-in loaded; -1 unknown
};

// Decides the verdict from the holders, prints it (status line, or one JSON
// document) on standard output and returns the exit code.
int run(const Input& in, bool json);

// A check that could not look at the host: prints UNKNOWN with the reason
// and returns 3.
int unknown(const std::string& why, bool json);

}  // namespace qzcheck

#endif
