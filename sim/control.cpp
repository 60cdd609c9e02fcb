// Control of a simulator inside another process (qzagentd, for its tests):
// with KVSIM_CONTROL_DIR set, a thread looks into that directory every 20
// ms, carries out each NAME.json file it finds (in name order) and answers
// in NAME.done ("ok", or the error). A file holds one command or an array:
//   {"inject": EVENT, "count": N}   N copies of a timeline entry, now
//   {"fail": {"command": C, "controller": ID, "ref": R, "nth": K,
//             "status": S, "write_data": 0}}   (controller, ref: any if left out)
//   {"clear_rules": true}
//   {"latency": {"command": C, "ms": M}}       (command: all if left out)
// Write NAME.json under another name first and rename it, so that it is
// never read half written.
#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "kvsim.h"

namespace kvsim {

namespace {

std::string runOne(const json& c)
{
    if (!c.is_object())
        return "a command is an object";
    if (c.contains("inject")) {
        std::string ev = c["inject"].dump();
        long n = c.value("count", 1L);
        if (n < 0 || n > 10000000)
            return "count out of range";
        for (long i = 0; i < n; i++)
            if (kvsim_inject_event_json(ev.c_str()) != 0)
                return kvsim_last_error();
        return "";
    }
    if (c.contains("fail")) {
        const json& f = c["fail"];
        int rc = kvsim_fail(f.value("command", 0u), f.value("controller", (unsigned)KVSIM_ANY_CTRL),
                            f.value("ref", (long long)KVSIM_ANY_REF), f.value("nth", 0), f.value("status", 1u),
                            f.value("write_data", 0));
        return rc < 0 ? "rule refused" : "";
    }
    if (c.contains("clear_rules")) {
        kvsim_clear_rules();
        return "";
    }
    if (c.contains("latency")) {
        const json& l = c["latency"];
        kvsim_set_latency(l.value("command", (unsigned)KVSIM_ALL_COMMANDS), l.value("ms", 0u));
        return "";
    }
    return "unknown command";
}

std::string runFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        json j = json::parse(ss.str());
        if (!j.is_array())
            j = json::array({j});
        for (const json& c : j) {
            std::string err = runOne(c);
            if (!err.empty())
                return err;
        }
        return "ok";
    } catch (const std::exception& e) {
        return std::string("not valid: ") + e.what();
    }
}

class Control {
public:
    explicit Control(std::string dir) : m_dir(std::move(dir)), m_thread([this] { run(); }) {}
    ~Control()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        while (!m_stop) {
            l.unlock();
            scan();
            l.lock();
            m_cv.wait_for(l, std::chrono::milliseconds(20), [this] { return m_stop; });
        }
    }

    void scan()
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                    names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::string path = m_dir + "/" + n;
            std::string answer = runFile(path);
            unlink(path.c_str());
            std::string done = m_dir + "/" + n.substr(0, n.size() - 5) + ".done";
            std::string tmp = done + ".tmp";
            {
                std::ofstream out(tmp);
                out << answer << "\n";
            }
            rename(tmp.c_str(), done.c_str());
        }
    }

    std::string m_dir;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

void controlStart()
{
    static std::once_flag once;
    static std::unique_ptr<Control> control;
    std::call_once(once, [] {
        const char* dir = getenv("KVSIM_CONTROL_DIR");
        if (dir && *dir)
            control.reset(new Control(dir));
    });
}

}  // namespace kvsim
