// Test support: arranging which storage libraries the plug-in finds,
// loading fixtures, reading the log sink and the command log.
#ifndef QZTEST_H
#define QZTEST_H

#include <dlfcn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvsim.h"

namespace qztest {

// Loads the shims by path, so that the plug-in's load by bare name finds
// them. A library not preloaded is absent for the plug-in.
inline void preloadStorage(bool first = true, bool second = true)
{
    if (first) {
        ASSERT_NE(dlopen(QZ_STORAGE_DIR "/libkovanaqz.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
    if (second) {
        ASSERT_NE(dlopen(QZ_STORAGE_DIR "/libkovanaqz-2.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
}

// Drops this process's own hold on the preloaded shims, so that the
// plug-in's shutdown really unloads them (as in an agent, where only the
// plug-in loads them). Call after InitializeDll.
inline void releaseStorage()
{
    for (const char* path : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"}) {
        void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (h) {
            dlclose(h);  // this look-up's reference
            dlclose(h);  // the preload's
        }
    }
}

inline void loadFixture(const std::string& json)
{
    ASSERT_EQ(kvsim_load_fixture_json(json.c_str()), 0) << kvsim_last_error();
}

inline void loadFixtureFile(const std::string& name)
{
    std::string path = std::string(QZ_FIXTURE_DIR "/") + name;
    ASSERT_EQ(kvsim_load_fixture_file(path.c_str()), 0) << kvsim_last_error();
}

// Routes the plug-in's log facility to a fresh file; returns its path.
inline std::string captureLog()
{
    char path[] = "/tmp/qzlog.XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    setenv("QZ_OBJECTS_LOG", path, 1);
    return path;
}

inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

inline std::vector<kvsim_log_entry> commandLog()
{
    std::vector<kvsim_log_entry> v;
    for (int i = 0; i < kvsim_log_count(); i++) {
        kvsim_log_entry e;
        kvsim_log_get(i, &e);
        v.push_back(e);
    }
    return v;
}

// The data buffer of the n-th logged command, as the plug-in sent it.
inline std::vector<unsigned char> loggedData(int index)
{
    std::vector<unsigned char> buf(1 << 16);
    int n = kvsim_log_data(index, buf.data(), (unsigned)buf.size());
    buf.resize(n > 0 ? (size_t)n : 0);
    return buf;
}

// A file holding `content`, for fixtures and release files; returns its path.
inline std::string writeTempFile(const std::string& content)
{
    char path[] = "/tmp/qztest.XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        ssize_t n = write(fd, content.data(), content.size());
        (void)n;
        close(fd);
    }
    return path;
}

// Runs the reference agent with these arguments; its exit status and its
// standard output and error together.
struct HostRun {
    int status;
    std::string out;
};

// `env`: "NAME=VALUE ..." set for this run only.
inline HostRun runQzhost(const std::string& args, const std::string& env = "")
{
    std::string cmd = (env.empty() ? "" : "env " + env + " ") + std::string(QZ_BIN_DIR "/qzhost ") + args + " 2>&1";
    HostRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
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

}  // namespace qztest

#endif
