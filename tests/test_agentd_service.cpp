// qzagentd as a service of systemd, without systemd: its notifications
// (READY, STATUS, WATCHDOG, STOPPING) received on a socket of the test's
// own, as the service manager receives them, and its log of the master
// connection.
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include "QzCatalog.h"
#include "qzstack.h"

using qzstack::Stack;

namespace {

// NOTIFY_SOCKET of the test: every datagram with its sender and time.
class Notify {
public:
    struct Message {
        pid_t pid;
        double ms;
        std::string text;
    };

    explicit Notify(const std::string& dir) : path(dir + "/notify.sock")
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a;
        memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0) << strerror(errno);
    }
    ~Notify() { close(fd); }

    // Reads what has come; the messages of `pid`.
    std::vector<Message> of(pid_t pid)
    {
        for (;;) {
            char buf[4096];
            char ctl[CMSG_SPACE(sizeof(ucred))];
            iovec iov = {buf, sizeof buf};
            msghdr m;
            memset(&m, 0, sizeof m);
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = ctl;
            m.msg_controllen = sizeof ctl;
            ssize_t n = recvmsg(fd, &m, 0);
            if (n < 0)
                break;
            pid_t from = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
                    from = reinterpret_cast<ucred*>(CMSG_DATA(c))->pid;
            all.push_back({from, qzstack::nowMs(), std::string(buf, (size_t)n)});
        }
        std::vector<Message> out;
        for (const Message& m : all)
            if (m.pid == pid)
                out.push_back(m);
        return out;
    }

    // The first message of `pid` holding `text`, waiting for it.
    bool waitFor(pid_t pid, const std::string& text, Message* got = nullptr, double ms = qzstack::kWaitMs)
    {
        return qzstack::waitFor(
            [&] {
                for (const Message& m : of(pid))
                    if (m.text.find(text) != std::string::npos) {
                        if (got)
                            *got = m;
                        return true;
                    }
                return false;
            },
            ms);
    }

    std::string path;
    int fd = -1;
    std::vector<Message> all;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

}  // namespace

// Started before its master: it says once, with the socket and the reason,
// that the master is not there, then again only with back-off; it is ready
// only when the master serves every table.
TEST(AgentdService, ReadyOnlyWhenTheMasterServesEveryTableAndWaitingIsLoggedWithBackOff)
{
    Stack s;
    s.snmpPort = qzstack::freePort(SOCK_DGRAM);
    s.trapPort = qzstack::freePort(SOCK_DGRAM);
    ASSERT_TRUE(s.startTrapd());
    Notify n(s.dir);
    std::vector<std::string> env = s.env;
    env.push_back("NOTIFY_SOCKET=" + n.path);
    const std::string socketPath = s.dir + "/agentx.sock";
    s.agentd = qzstack::spawn({QZ_BIN_DIR "/qzagentd", "--agentx", "unix:" + socketPath}, env, s.dir + "/qzagentd.log");
    const std::string waiting = "waiting for the master at " + socketPath + ": No such file or directory";
    ASSERT_TRUE(n.waitFor(s.agentd, "STATUS=" + waiting)) << s.agentdLog();
    // Lines at 0, 1 and 3 s; retried every second all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    std::string log = s.agentdLog();
    EXPECT_GE(count(log, waiting), 2u) << log;
    EXPECT_LE(count(log, waiting), 4u) << log;
    EXPECT_EQ(log.find("Failed to connect to the agentx master agent"), std::string::npos) << log;
    EXPECT_GE(count(log, "more times in"), 1u) << log;
    EXPECT_FALSE(n.waitFor(s.agentd, "READY=1", nullptr, 0));
    EXPECT_GE(n.of(s.agentd).size(), 5u);  // a STATUS every try

    ASSERT_TRUE(s.startSnmpd());
    Notify::Message ready;
    ASSERT_TRUE(n.waitFor(s.agentd, "READY=1", &ready)) << s.agentdLog();
    // At READY the master lists every table.
    EXPECT_EQ(s.registeredTables(), Stack::tableCount());
    EXPECT_NE(ready.text.find("STATUS=serving " + std::to_string(Stack::tableCount()) + " tables to the master at " +
                              socketPath),
              std::string::npos)
        << ready.text;
    EXPECT_TRUE(s.tablesAnswer());
    EXPECT_TRUE(qzstack::waitFor(
        [&] {
            return s.agentdLog().find("connected to the master at " + socketPath + ": serving " +
                                      std::to_string(Stack::tableCount()) + " tables (after ") != std::string::npos;
        },
        qzstack::kWaitMs))
        << s.agentdLog();
    // The default host's drive failed after 3 s: the event is a line of
    // the log with its facts (the journal's, under systemd).
    EXPECT_NE(s.agentdLog().find("event 114 (critical), controller 0: "), std::string::npos) << s.agentdLog();
    EXPECT_NE(s.agentdLog().find("pdSlotNo="), std::string::npos) << s.agentdLog();

    // The master goes away: said once, then waiting again.
    EXPECT_EQ(qzstack::stopPid(s.snmpd, SIGTERM), 0);
    EXPECT_TRUE(qzstack::waitFor(
        [&] { return s.agentdLog().find("lost the master at " + socketPath) != std::string::npos; }, qzstack::kWaitMs))
        << s.agentdLog();
    ASSERT_TRUE(s.startSnmpd());
    EXPECT_TRUE(s.waitTables(qzstack::kWaitMs)) << s.agentdLog();

    // Read before it is reaped: the sender of a datagram is known while
    // its process is.
    kill(s.agentd, SIGTERM);
    EXPECT_TRUE(n.waitFor(s.agentd, "STOPPING=1"));
    EXPECT_EQ(qzstack::stopPid(s.agentd, SIGTERM, qzstack::kWaitMs), 0);
}

// Without SNMP it is ready at once; the agent loop feeds the watchdog well
// inside its interval, with or without the master; SIGTERM says STOPPING.
TEST(AgentdService, WatchdogFedFromTheLoopReadyAtOnceWithoutSnmpStoppingOnSigterm)
{
    for (bool snmp : {false, true}) {
        Stack s;
        s.snmpPort = qzstack::freePort(SOCK_DGRAM);
        s.trapPort = qzstack::freePort(SOCK_DGRAM);
        if (snmp) {
            ASSERT_TRUE(s.startTrapd());
            ASSERT_TRUE(s.startSnmpd());
        }
        Notify n(s.dir);
        std::vector<std::string> env = s.env;
        env.push_back("NOTIFY_SOCKET=" + n.path);
        env.push_back("WATCHDOG_USEC=2000000");
        std::vector<std::string> argv = {QZ_BIN_DIR "/qzagentd", "--agentx", "unix:" + s.dir + "/agentx.sock"};
        if (!snmp)
            argv.push_back("--no-snmp");
        pid_t pid = qzstack::spawn(argv, env, s.dir + "/qzagentd.log");
        Notify::Message ready;
        ASSERT_TRUE(n.waitFor(pid, "READY=1", &ready)) << snmp << s.agentdLog();
        EXPECT_NE(ready.text.find(snmp ? "STATUS=serving " : "STATUS=serving without SNMP"), std::string::npos)
            << ready.text;
        // Read as they come, each with its time.
        double end = qzstack::nowMs() + 5000;
        while (qzstack::nowMs() < end) {
            n.of(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<double> feeds;
        for (const Notify::Message& m : n.of(pid))
            if (m.text == "WATCHDOG=1")
                feeds.push_back(m.ms);
        ASSERT_GE(feeds.size(), 3u) << snmp;
        for (size_t i = 1; i < feeds.size(); i++)
            EXPECT_LT(feeds[i] - feeds[i - 1], 1900) << snmp << " feed " << i;
        kill(pid, SIGTERM);
        EXPECT_TRUE(n.waitFor(pid, "STOPPING=1")) << snmp;
        EXPECT_EQ(qzstack::stopPid(pid, SIGTERM, qzstack::kWaitMs), 0) << s.agentdLog();
        EXPECT_NE(s.agentdLog().find("qzagentd: stopping: Terminated"), std::string::npos) << s.agentdLog();
    }
}
