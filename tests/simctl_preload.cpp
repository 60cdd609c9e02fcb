// Preloaded into qzagentd by its fault tests: the simulator's control
// interface from outside the process. The directory $QZ_SIMCTL is polled;
// a file "cmd" there holds lines that are applied in order and the file is
// removed once they are:
//   fail COMMAND CTRL STATUS   (COMMAND: hex or "all"; CTRL: hex or "any")
//   latency COMMAND MS
//   clear                      (every rule; latency stays)
// Into qzhost, whose run is over before a poll would come: the lines of
// $QZ_SIMCTL_RULES (separated by ";") are applied before its main, to the
// simulator loaded from $QZ_SIMCTL_SIM.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kvsim.h"

namespace {

template <class F>
F sim(const char* name)
{
    void* h = dlopen("libkvsim.so", RTLD_NOW | RTLD_NOLOAD);
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

unsigned number(const std::string& s, const char* all, unsigned wildcard)
{
    return s == all ? wildcard : (unsigned)strtoul(s.c_str(), nullptr, 16);
}

void apply(const std::string& line)
{
    std::istringstream in(line);
    std::string verb, a, b, c;
    in >> verb >> a >> b >> c;
    if (verb == "fail") {
        if (auto f = sim<int (*)(unsigned, unsigned, long long, int, unsigned, int)>("kvsim_fail"))
            f(number(a, "all", KVSIM_ALL_COMMANDS), number(b, "any", KVSIM_ANY_CTRL), KVSIM_ANY_REF, 0,
              (unsigned)strtoul(c.c_str(), nullptr, 16), 0);
    } else if (verb == "latency") {
        if (auto f = sim<void (*)(unsigned, unsigned)>("kvsim_set_latency"))
            f(number(a, "all", KVSIM_ALL_COMMANDS), (unsigned)strtoul(b.c_str(), nullptr, 10));
    } else if (verb == "clear") {
        if (auto f = sim<void (*)()>("kvsim_clear_rules"))
            f();
    }
}

void poll(std::string dir)
{
    std::string cmd = dir + "/cmd";
    for (;;) {
        std::ifstream in(cmd);
        if (in) {
            for (std::string line; std::getline(in, line);)
                apply(line);
            in.close();
            unlink(cmd.c_str());
        }
        usleep(10 * 1000);
    }
}

__attribute__((constructor)) void startControl()
{
    const char* rules = getenv("QZ_SIMCTL_RULES");
    const char* simPath = getenv("QZ_SIMCTL_SIM");
    if (strcmp(program_invocation_short_name, "qzhost") == 0 && rules && simPath &&
        dlopen(simPath, RTLD_NOW | RTLD_GLOBAL)) {
        std::istringstream in(rules);
        for (std::string line; std::getline(in, line, ';');)
            apply(line);
        return;
    }
    // Every program the test starts inherits the preload: only qzagentd
    // takes the commands.
    if (strcmp(program_invocation_short_name, "qzagentd") != 0)
        return;
    const char* dir = getenv("QZ_SIMCTL");
    if (dir && *dir)
        std::thread(poll, std::string(dir)).detach();
}

}  // namespace
