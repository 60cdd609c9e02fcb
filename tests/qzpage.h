// Test support for metrics pages: promtool's verdict and the samples of a
// page in the Prometheus text format.
#ifndef QZPAGE_H
#define QZPAGE_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qztest.h"

namespace qztest {

struct CommandRun {
    int status;
    std::string out;
};

// Runs a shell command, its standard output and error together.
inline CommandRun runCommand(const std::string& cmd)
{
    CommandRun r{-1, ""};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// promtool's lint of a page: exit status 0 and no output at all when clean.
inline CommandRun promtoolCheck(const std::string& page)
{
    std::string path = writeTempFile(page);
    CommandRun r = runCommand(std::string(QZ_PROMTOOL " check metrics < ") + path);
    unlink(path.c_str());
    return r;
}

struct Samples {
    std::map<std::string, double> values;  // series (name and labels as written) -> value
    std::vector<std::string> duplicates;   // series written more than once
    std::vector<std::string> untyped;      // sample names without a TYPE line before them
};

// The samples of a page. A series is its line up to the last blank (label
// values may hold blanks; newlines in them are escaped).
inline Samples parsePage(const std::string& page)
{
    Samples s;
    std::map<std::string, bool> typed;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        if (line.rfind("# TYPE ", 0) == 0) {
            std::string rest = line.substr(7);
            typed[rest.substr(0, rest.find(' '))] = true;
            continue;
        }
        if (line[0] == '#')
            continue;
        size_t blank = line.rfind(' ');
        std::string series = line.substr(0, blank);
        std::string name = series.substr(0, series.find('{'));
        std::string base = name;
        for (const char* suffix : {"_count", "_sum", "_bucket"})
            if (!typed.count(base) && base.size() > strlen(suffix) &&
                base.compare(base.size() - strlen(suffix), strlen(suffix), suffix) == 0)
                base = base.substr(0, base.size() - strlen(suffix));
        if (!typed.count(base))
            s.untyped.push_back(name);
        if (s.values.count(series))
            s.duplicates.push_back(series);
        s.values[series] = strtod(line.c_str() + blank + 1, nullptr);
    }
    return s;
}

// Series of one metric name.
inline std::map<std::string, double> seriesOf(const Samples& s, const std::string& name)
{
    std::map<std::string, double> out;
    for (const auto& kv : s.values)
        if (kv.first == name || kv.first.rfind(name + "{", 0) == 0)
            out.insert(kv);
    return out;
}

}  // namespace qztest

#endif
