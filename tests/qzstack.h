// Test support for qzagentd: a private SNMP stack in a temporary directory.
// snmptrapd logging to a file (no AgentX), a master snmpd in the foreground with its own
// configuration (AgentX on a socket in the directory, a read-only and a
// read-write community, notifications to the snmptrapd), and qzagentd on
// the simulator; UDP ports from the kernel on 127.0.0.1. Every daemon is
// waited for until it really answers and is stopped by its pid.
#ifndef QZSTACK_H
#define QZSTACK_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QzCatalog.h"

// Checks made when a stack ends; a test's failures by default.
#ifndef QZSTACK_CHECK
#include <gtest/gtest.h>
#define QZSTACK_CHECK(cond, msg) EXPECT_TRUE(cond) << (msg)
#endif

namespace qzstack {

const char* const kRoot = ".1.3.6.1.4.1.32473";
const char* const kTables = ".1.3.6.1.4.1.32473.1";
// The master's own list of registrations (nsModuleName), indexed by the
// context, the registered subtree and its priority.
const char* const kMasterRegistrations = ".1.3.6.1.4.1.8072.1.2.1.1.4";

// Bounds for what a daemon does on its own: generous, since a loaded
// machine may be slow and a passing test waits no longer than it must.
const double kWaitMs = 30000;

// A holder's place in the registry; a check fails for a name outside it.
inline size_t holderIndex(const char* name)
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (strcmp(kQzHolders[k].holderName, name) == 0)
            return k;
    QZSTACK_CHECK(false, std::string("no holder ") + name);
    return 0;
}

// The OID of the column of attribute `attr` of a holder's table.
inline std::string columnOid(const char* holder, const char* attr)
{
    size_t k = holderIndex(holder);
    const QzHolderInfo& h = kQzHolders[k];
    for (size_t i = 0; i < h.attrCount; i++)
        if (strcmp(h.attrs[i].name, attr) == 0)
            return std::string(kRoot) + ".1." + std::to_string(k + 1) + ".1." + std::to_string(i + 2);
    QZSTACK_CHECK(false, std::string("no attribute ") + attr);
    return "";
}

inline double nowMs()
{
    using namespace std::chrono;
    return duration_cast<duration<double, std::milli>>(steady_clock::now().time_since_epoch()).count();
}

// Polls `ready` every 20 ms until it holds or `timeoutMs` passes.
inline bool waitFor(const std::function<bool()>& ready, double timeoutMs)
{
    double end = nowMs() + timeoutMs;
    for (;;) {
        if (ready())
            return true;
        if (nowMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A free port of the kernel's choosing on 127.0.0.1.
inline int freePort(int type)
{
    int s = socket(AF_INET, type, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (s >= 0 && bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output and error together
};

// Starts `argv` with `env` added to the environment, its output to `log`
// (or kept in a pipe for the caller when `pipeOut` is given).
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                   int* pipeOut = nullptr)
{
    int p[2] = {-1, -1};
    if (pipeOut && pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        int fd = pipeOut ? p[1] : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pipeOut) {
        close(p[1]);
        *pipeOut = p[0];
    }
    return pid;
}

// Runs a program to its end (killed after `timeoutMs`).
inline RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double timeoutMs = 20000)
{
    RunResult r;
    int fd = -1;
    pid_t pid = spawn(argv, env, "", &fd);
    if (pid < 0)
        return r;
    double end = nowMs() + timeoutMs;
    char buf[65536];
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        int left = (int)(end - nowMs());
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&pfd, 1, left) <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, (size_t)n);
    }
    close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Sends `sig` and waits up to `timeoutMs` for the process to end; its exit
// status, or -1 (then it is killed).
// True while the child `pid` runs; one that has ended is reaped and `pid`
// cleared.
inline bool running(pid_t& pid)
{
    int st = 0;
    if (pid <= 0)
        return false;
    if (waitpid(pid, &st, WNOHANG) != pid)
        return true;
    pid = -1;
    return false;
}

inline int stopPid(pid_t& pid, int sig = SIGTERM, double timeoutMs = 10000)
{
    if (pid <= 0)
        return -1;
    kill(pid, sig);
    int st = 0, result = -1;
    double end = nowMs() + timeoutMs;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) {
            result = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        if (nowMs() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return result;
}

class Stack {
public:
    struct Options {
        std::string fixture;                 // empty: the default host
        std::vector<std::string> agentdArgs;  // more arguments for qzagentd
        bool metrics = false;                // --metrics-listen on a port of its own
    };

    Stack()
    {
        char tmpl[] = "/tmp/qzstack.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        mkdir((dir + "/persist").c_str(), 0700);
        // The tools read no configuration and no MIB but what they are given.
        env = {"MIBS=", "SNMP_PERSISTENT_DIR=" + dir + "/persist", "SNMPCONFPATH=" + dir};
#ifdef QZ_AGENTD_ENV
        env.push_back(QZ_AGENTD_ENV);
#endif
    }

    ~Stack()
    {
        // Every run ends as a service's does, and leaves a clean log.
        if (agentd > 0) {
            int status = stopPid(agentd, SIGTERM, kWaitMs);
            QZSTACK_CHECK(status == 0, "qzagentd did not end cleanly on SIGTERM");
        }
        std::string log = agentdLog();
        QZSTACK_CHECK(log.find("Sanitizer") == std::string::npos, log);
        QZSTACK_CHECK(log.find("runtime error") == std::string::npos, log);
        stopPid(snmpd, SIGKILL);
        stopPid(trapd, SIGKILL);
        if (!getenv("QZ_KEEP_STACK"))
            run({"/bin/rm", "-rf", dir}, {});
    }

    // snmptrapd, snmpd, qzagentd, each answering before the next starts.
    bool start(const Options& o)
    {
        opts = o;
        snmpPort = freePort(SOCK_DGRAM);
        trapPort = freePort(SOCK_DGRAM);
        if (o.metrics)
            metricsPort = freePort(SOCK_STREAM);
        double t0 = nowMs();
        bool ok = startTrapd();
        double t1 = nowMs();
        ok = ok && startSnmpd();
        double t2 = nowMs();
        ok = ok && startAgentd();
        if (getenv("QZ_STACK_TIMES"))
            fprintf(stderr, "stack: snmptrapd %.0f ms, snmpd %.0f ms, qzagentd %.0f ms\n", t1 - t0, t2 - t1, nowMs() - t2);
        return ok;
    }

    bool startTrapd()
    {
        // A receive buffer for bursts of notifications (the kernel may cap it).
        // No AgentX (-X): it would register with the host's own snmpd.
        writeFile(dir + "/snmptrapd.conf",
                  "authCommunity log public\ndoNotRetainNotificationLogs yes\n[snmp] serverRecvBuf 4194304\n");
        return startOnFreePort(trapd, trapPort, SOCK_DGRAM, [&] {
            trapd = spawn({"/usr/sbin/snmptrapd", "-f", "-X", "-C", "-c", dir + "/snmptrapd.conf", "-Lf",
                           dir + "/traps.log", "udp:127.0.0.1:" + std::to_string(trapPort)},
                          env, dir + "/snmptrapd.out");
        }, [&] {
            // It logs its version once it listens (one that cannot listen
            // does not).
            return readFile(dir + "/traps.log").find("NET-SNMP version") != std::string::npos;
        });
    }

    // Starts a daemon on `port` and waits until `ready`. The port was free
    // when chosen, but any process on the host (a tool of a test running
    // beside this one) may bind it before the daemon does: a daemon that ends
    // at start is started again on another free port, twice at the most.
    bool startOnFreePort(pid_t& pid, int& port, int type, const std::function<void()>& launch,
                         const std::function<bool()>& ready)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (attempt > 0) {
                fprintf(stderr, "stack: a daemon ended at start on port %d; again on another port\n", port);
                port = freePort(type);
            }
            launch();
            if (pid <= 0)
                return false;
            waitFor([&] { return !running(pid) || ready(); }, kWaitMs);
            if (pid > 0)
                return ready();
        }
        return false;
    }

    bool startSnmpd()
    {
        return startOnFreePort(snmpd, snmpPort, SOCK_DGRAM, [&] {
            writeFile(dir + "/snmpd.conf", "master agentx\n"
                                           "agentXSocket unix:" + dir + "/agentx.sock\n"
                                           "agentaddress udp:127.0.0.1:" + std::to_string(snmpPort) + "\n"
                                           "rocommunity public 127.0.0.1\n"
                                           "rwcommunity private 127.0.0.1\n"
                                           "trap2sink 127.0.0.1:" + std::to_string(trapPort) + " public\n"
                                           "dontLogTCPWrappersConnects yes\n");
            snmpd = spawn({"/usr/sbin/snmpd", "-f", "-C", "-I", "-smux", "-c", dir + "/snmpd.conf", "-Lf",
                           dir + "/snmpd.log"},
                          env, dir + "/snmpd.out");
        }, [&] {
            return tool("snmpget", {"-t", "0.2", "-r", "0", ".1.3.6.1.2.1.1.3.0"}).out.find("Timeticks") !=
                   std::string::npos;
        });
    }

    bool startAgentd()
    {
        std::vector<std::string> argv = {QZ_BIN_DIR "/qzagentd", "--agentx", "unix:" + dir + "/agentx.sock"};
        if (!opts.fixture.empty()) {
            argv.push_back("--fixture");
            argv.push_back(opts.fixture);
        }
        if (opts.metrics) {
            argv.push_back("--metrics-listen");
            argv.push_back("127.0.0.1:" + std::to_string(metricsPort));
        }
        argv.insert(argv.end(), opts.agentdArgs.begin(), opts.agentdArgs.end());
        // The event log in the stack's directory unless the test names one.
        if (std::find(argv.begin(), argv.end(), "--event-log") == argv.end()) {
            argv.push_back("--event-log");
            argv.push_back(eventLog());
        }
        std::vector<std::string> agentdEnv = env;
        agentdEnv.insert(agentdEnv.end(), agentdOnlyEnv.begin(), agentdOnlyEnv.end());
        agentd = spawn(argv, agentdEnv, dir + "/qzagentd.log");
        // As for the daemons above: the metrics port taken before qzagentd
        // bound it, qzagentd is started again on another.
        for (int attempt = 0; opts.metrics && attempt < 2; attempt++) {
            waitFor([&] { return !running(agentd) || metricsPage(nullptr); }, kWaitMs);
            if (agentd > 0 || agentdLog().find("address in use") == std::string::npos)
                break;
            fprintf(stderr, "stack: the metrics port %d was taken; qzagentd again on another\n", metricsPort);
            metricsPort = freePort(SOCK_STREAM);
            auto at = std::find(argv.begin(), argv.end(), "--metrics-listen");
            at[1] = "127.0.0.1:" + std::to_string(metricsPort);
            agentd = spawn(argv, agentdEnv, dir + "/qzagentd.log");
        }
        return agentd > 0 && waitTables(kWaitMs) &&
               (!opts.metrics || waitFor([&] { return metricsPage(nullptr); }, kWaitMs));
    }

    // A real HTTP GET of /metrics; the page in `page`.
    bool metricsPage(std::string* page)
    {
        RunResult r = run({"/usr/bin/curl", "-sf", "--max-time", "5",
                           "http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics"},
                          {});
        if (page)
            *page = r.out;
        return r.status == 0 && r.out.find("# TYPE") != std::string::npos;
    }

    // Ready means a real GETNEXT into the tables is answered from them.
    bool tablesAnswer()
    {
        RunResult r = tool("snmpgetnext", {"-t", "0.5", "-r", "0", kTables});
        return r.out.compare(0, strlen(kTables) + 1, std::string(kTables) + ".") == 0;
    }

    // The tables the master lists as registered: qzagentd registers them one
    // by one, and the first answers before the last is registered.
    size_t registeredTables()
    {
        RunResult r = tool("snmpbulkwalk", {"-Cr50", "-t", "0.5", "-r", "0", kMasterRegistrations});
        size_t n = 0;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, strlen(kMasterRegistrations), kMasterRegistrations) == 0 &&
                line.find(std::string(kTables) + ".") != std::string::npos)
                n++;
        return n;
    }
    // qzagentd serves a table for each holder with attributes.
    static size_t tableCount()
    {
        size_t n = 0;
        for (size_t k = 0; k < kQzHolderCount; k++)
            n += kQzHolders[k].attrCount > 0;
        return n;
    }
    // Every table registered with the master, and answering.
    bool tablesReady() { return registeredTables() == tableCount() && tablesAnswer(); }
    bool waitTables(double timeoutMs) { return waitFor([&] { return tablesReady(); }, timeoutMs); }

    // A net-snmp tool against the master: numeric output, the community
    // given, and the MIB module loaded when `mib` is set.
    RunResult tool(const std::string& name, const std::vector<std::string>& args, const std::string& community = "public",
             bool mib = false)
    {
        std::vector<std::string> argv = {"/usr/bin/" + name, "-v2c", "-c", community, "-r", "1", "-t", "3"};
        if (mib) {
            argv.insert(argv.end(), {"-M", std::string(QZ_SMI_BASE_DIR) + ":" + QZ_MIB_DIR, "-m", "QZ-OBJECTS-MIB"});
        } else {
            argv.push_back("-On");
        }
        // Options after the community, before the agent.
        size_t i = 0;
        for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; i++) {
            argv.push_back(args[i]);
            if ((args[i] == "-Cf" || args[i] == "-t" || args[i] == "-r") && i + 1 < args.size())  // with a value
                argv.push_back(args[++i]);
        }
        argv.push_back("127.0.0.1:" + std::to_string(snmpPort));
        argv.insert(argv.end(), args.begin() + (long)i, args.end());
        return run(argv, env);
    }

    std::string traps() { return readFile(dir + "/traps.log"); }
    std::string eventLog() const { return dir + "/events.db"; }
    std::string agentdLog() { return readFile(dir + "/qzagentd.log"); }

    std::string dir;
    std::vector<std::string> env;
    std::vector<std::string> agentdOnlyEnv;  // more environment for qzagentd alone
    Options opts;
    int snmpPort = -1, trapPort = -1, metricsPort = -1;
    pid_t trapd = -1, snmpd = -1, agentd = -1;
};

// One varbind of a walk printed with -On -Ox: the OID, and the value as an
// integer or as the bytes of a string.
struct Varbind {
    std::string oid;
    std::string type;  // "INTEGER", "STRING", ...
    long number = 0;
    std::string text;
};

inline std::vector<Varbind> parseWalk(const std::string& out)
{
    std::vector<Varbind> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] != '.') {
            // Continuation of a long hexadecimal string.
            if (!v.empty() && v.back().type == "Hex-STRING") {
                std::istringstream hex(line);
                for (std::string b; hex >> b;)
                    v.back().text += (char)strtol(b.c_str(), nullptr, 16);
            }
            continue;
        }
        Varbind b;
        size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        b.oid = line.substr(0, eq);
        std::string rest = line.substr(eq + 3);
        size_t colon = rest.find(": ");
        if (rest == "\"\"") {
            b.type = "Hex-STRING";
        } else if (colon != std::string::npos) {
            b.type = rest.substr(0, colon);
            std::string val = rest.substr(colon + 2);
            if (b.type == "INTEGER")
                b.number = strtol(val.c_str(), nullptr, 10);
            else if (b.type == "Hex-STRING") {
                std::istringstream hex(val);
                for (std::string x; hex >> x;)
                    b.text += (char)strtol(x.c_str(), nullptr, 16);
            } else if (b.type == "STRING") {
                b.text = val.size() >= 2 && val.front() == '"' ? val.substr(1, val.size() - 2) : val;
            } else
                b.text = val;
        } else {
            b.type = rest;
        }
        v.push_back(b);
    }
    return v;
}

}  // namespace qzstack

#endif
