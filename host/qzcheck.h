// qzhost check: one health verdict for a monitoring system, after the
// convention of the monitoring plug-ins (a status line with performance data,
// exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
#ifndef QZ_CHECK_H
#define QZ_CHECK_H

#include <string>
#include <vector>

class CBaseHolder;

namespace qzcheck {

enum Status { OK = 0, WARNING = 1, CRITICAL = 2, UNKNOWN = 3 };

struct Input {
    CBaseHolder* (*lookup)(char*) = nullptr;  // the plug-in's getObjectHolderByName_c
    int storageLibraries = -1;                // storage libraries the plug-in loaded; -1 unknown
    std::vector<unsigned> controllers;        // the plug-in's controller list (ids); empty: unknown
};

// Decides the verdict from the holders, writes it into `out` (the status
// line, with verbose every reason on a line of its own after it; or one
// JSON document) and returns the exit code.
int run(const Input& in, bool json, bool verbose, std::string& out);

// A check that could not look at the host: UNKNOWN with the reason in
// `out`; returns 3.
int unknown(const std::string& why, bool json, std::string& out);

}  // namespace qzcheck

#endif
