// qzagentd's notifications under load and while the master is away, with a
// real snmpd and snmptrapd; events are injected into the daemon's simulator
// through its control directory. Every event ends as a notification that
// snmptrapd received or in a counter: received + dropped + (unsent -
// replayed) = generated.
#include <math.h>

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qzstack.h"

using qzstack::Stack;

namespace {

// Scalars of the event log (root.4.N.0).
const int qzLogLastSequence = 1, qzLogEntries = 2, qzLogLogged = 3, qzLogAgedOut = 4, qzLogReplayed = 5;

#if defined(__SANITIZE_THREAD__)
const int kBurst = 2000;
#else
const int kBurst = 20000;
#endif

const char* const kEvent =
    R"({"library": 1, "controller": 0, "code": 114, "class": 0, "locale": "0x0002",
        "description": "Drive 9 (enclosure 1, slot 1) state changed",
        "pd": {"deviceId": 9, "enclIndex": 1, "slotNumber": 1}, "prevState": 24, "newState": 24})";

// A stack whose qzagentd runs the default host without its own timeline
// and takes simulator commands from DIR/control.
struct TrapStack {
    TrapStack(std::vector<std::string> args = {})
    {
        control = s.dir + "/control";
        mkdir(control.c_str(), 0700);
        s.env.push_back("KVSIM_CONTROL_DIR=" + control);
        nlohmann::json d = nlohmann::json::parse(qzstack::readFile(QZ_FIXTURE_DIR "/default.json"));
        d.erase("timeline");
        fixture = s.dir + "/host.json";
        qzstack::writeFile(fixture, d.dump());
        ok = s.start({fixture, args, true});
    }

    // Carries out one control command and waits for its answer.
    bool command(const std::string& json)
    {
        std::string name = control + "/" + std::to_string(++serial);
        qzstack::writeFile(name + ".tmp", json);
        rename((name + ".tmp").c_str(), (name + ".json").c_str());
        std::string answer;
        bool done = qzstack::waitFor(
            [&] {
                answer = qzstack::readFile(name + ".done");
                return !answer.empty();
            },
            qzstack::kWaitMs);
        EXPECT_EQ(answer, "ok\n") << json;
        return done && answer == "ok\n";
    }
    bool inject(int count) { return command(std::string("{\"count\": ") + std::to_string(count) + ", \"inject\": " + kEvent + "}"); }

    // A metric of the daemon's page, summed over its series.
    double metric(const std::string& name)
    {
        std::string page;
        if (!s.metricsPage(&page))
            return NAN;
        double sum = 0;
        std::istringstream in(page);
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, name.size(), name) == 0 && (l[name.size()] == ' ' || l[name.size()] == '{'))
                sum += strtod(l.c_str() + l.rfind(' ') + 1, nullptr);
        return sum;
    }

    // Notifications snmptrapd logged.
    size_t received()
    {
        std::string log = s.traps();
        size_t n = 0;
        for (size_t at = log.find(kEventOid); at != std::string::npos; at = log.find(kEventOid, at + 1))
            n++;
        return n;
    }

    struct Balance {
        double generated, received, dropped, unsent, replayed;
        bool even() const { return generated > 0 && received + dropped + (unsent - replayed) == generated; }
    };
    Balance balance()
    {
        Balance b;
        b.generated = metric("qz_events_total");
        b.dropped = metric("qz_traps_dropped_total");
        b.unsent = metric("qz_traps_unsent_total");
        b.replayed = metric("qz_event_log_replayed_total");
        if (b.replayed != b.replayed)
            b.replayed = 0;
        b.received = (double)received();
        return b;
    }

    // The sequence numbers and times (DateAndTime bytes as hex) of the
    // notifications snmptrapd logged, in arrival order.
    struct Seen {
        long sequence;
        std::string time;
    };
    std::vector<Seen> seen()
    {
        std::vector<Seen> out;
        std::istringstream in(s.traps());
        const std::string timeObj = "iso.3.6.1.4.1.32473.4.12.0 = Hex-STRING: ";
        const std::string seqObj = "iso.3.6.1.4.1.32473.4.11.0 = Gauge32: ";
        for (std::string l; std::getline(in, l);) {
            size_t at = l.find(seqObj);
            if (l.find(kEventOid) == std::string::npos || at == std::string::npos)
                continue;
            Seen x;
            x.sequence = atol(l.c_str() + at + seqObj.size());
            size_t t = l.find(timeObj);
            if (t != std::string::npos)
                x.time = l.substr(t + timeObj.size(), 32);
            out.push_back(x);
        }
        return out;
    }
    // A scalar of the event log over SNMP.
    long logScalar(int n)
    {
        std::vector<qzstack::Varbind> v =
            qzstack::parseWalk(s.tool("snmpget", {std::string(qzstack::kRoot) + ".4." + std::to_string(n) + ".0"}).out);
        if (v.size() != 1)
            return -1;
        return atol(v[0].text.c_str());
    }

    Stack s;
    std::string control, fixture;
    bool ok = false;
    int serial = 0;
    const std::string kEventOid = "OID: iso.3.6.1.4.1.32473.0.1";
};

std::ostream& operator<<(std::ostream& o, const TrapStack::Balance& b)
{
    return o << "generated " << b.generated << ", received " << b.received << ", dropped " << b.dropped
             << ", unsent " << b.unsent << ", replayed " << b.replayed;
}

// A burst far beyond the trap queue: the loop keeps answering the master
// and managers while it sends, snmpd stays responsive, every event is
// accounted for, and SIGTERM still ends the daemon at once.
TEST(AgentdTraps, BurstLeavesMasterAndTablesAnsweringAndEveryEventAccountedFor)
{
    TrapStack t;
    ASSERT_TRUE(t.ok) << t.s.agentdLog();
    double t0 = qzstack::nowMs();
    ASSERT_TRUE(t.inject(kBurst));
    // Managers read while the burst goes through.
    int reads = 0;
    TrapStack::Balance b;
    bool even = qzstack::waitFor(
        [&] {
            EXPECT_TRUE(t.s.tablesAnswer()) << "tables did not answer during the burst";
            reads++;
            b = t.balance();
            return b.generated == kBurst && b.even();
        },
        4 * qzstack::kWaitMs);
    double ms = qzstack::nowMs() - t0;
    EXPECT_TRUE(even) << b << "\n" << t.s.agentdLog();
    printf("burst of %d: %s; settled in %.0f ms, %d reads meanwhile\n", kBurst,
           (std::ostringstream() << b).str().c_str(), ms, reads);
    RecordProperty("burst_ms", (int)ms);
    RecordProperty("burst_received", (int)b.received);
    // Every record that left the queue is logged, within the log's bound.
    double last = t.metric("qz_event_log_last_sequence");
    EXPECT_EQ(last, b.generated - b.dropped);
    EXPECT_EQ(t.metric("qz_event_log_entries"), 1000);
    EXPECT_EQ(t.logScalar(qzLogEntries), 1000);
    EXPECT_EQ(t.logScalar(qzLogLogged), (long)last);
    EXPECT_EQ(t.logScalar(qzLogAgedOut), (long)last - 1000);
    qzstack::RunResult rows = qzstack::run({"/usr/bin/sqlite3", t.s.eventLog(), "SELECT count(*), min(seq), max(seq) FROM events"}, {});
    EXPECT_EQ(rows.out, "1000|" + std::to_string((long)last - 999) + "|" + std::to_string((long)last) + "\n");
    // The master itself answers, and so do the tables.
    qzstack::RunResult up = t.s.tool("snmpget", {"-t", "2", ".1.3.6.1.2.1.1.3.0"});
    EXPECT_NE(up.out.find("Timeticks"), std::string::npos) << up.out;
    EXPECT_TRUE(t.s.tablesReady());
    // Drops are said as a rate, not once for all.
    if (b.dropped > 0) {
        EXPECT_NE(t.s.agentdLog().find("notifications in the last minute"), std::string::npos) << t.s.agentdLog();
    }
    double stop0 = qzstack::nowMs();
    EXPECT_EQ(qzstack::stopPid(t.s.agentd, SIGTERM, 5000), 0) << t.s.agentdLog();
    printf("qzagentd ended %.0f ms after SIGTERM\n", qzstack::nowMs() - stop0);
}

// Notifications while the master is away are counted and sent when it is
// back, and the daemon says so.
TEST(AgentdTraps, MasterAwayWhileEventsHappen)
{
    TrapStack t;
    ASSERT_TRUE(t.ok) << t.s.agentdLog();
    ASSERT_TRUE(t.inject(1));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.received() == 1; }, qzstack::kWaitMs)) << t.s.traps();
    ASSERT_EQ(qzstack::stopPid(t.s.snmpd, SIGTERM), 0);
    ASSERT_TRUE(t.inject(5));
    EXPECT_TRUE(qzstack::waitFor([&] { return t.metric("qz_events_total") == 6 && t.metric("qz_traps_unsent_total") == 5; },
                                 qzstack::kWaitMs))
        << t.balance() << "\n" << t.s.agentdLog();
    ASSERT_TRUE(t.s.startSnmpd());
    TrapStack::Balance b;
    EXPECT_TRUE(qzstack::waitFor(
        [&] {
            b = t.balance();
            return b.even() && b.received == 6;
        },
        qzstack::kWaitMs))
        << b << "\n" << t.s.agentdLog();
    EXPECT_EQ(b.unsent, 5) << b;
    std::string log = t.s.agentdLog();
    EXPECT_NE(log.find("the AgentX master is away"), std::string::npos) << log;
    EXPECT_NE(log.find("5 notifications were not sent meanwhile"), std::string::npos) << log;
}

// The master stopped for 10 s while five events happen: once it is back
// they arrive in order, with their numbers and the times they happened,
// and the log's table lists them.
TEST(AgentdEventLog, MasterAwayTenSecondsFiveEventsReplayedInOrder)
{
    TrapStack t;
    ASSERT_TRUE(t.ok) << t.s.agentdLog();
    ASSERT_TRUE(t.inject(1));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.seen().size() == 1; }, qzstack::kWaitMs)) << t.s.traps();
    EXPECT_EQ(t.seen()[0].sequence, 1);
    double away = qzstack::nowMs();
    ASSERT_EQ(qzstack::stopPid(t.s.snmpd, SIGTERM), 0);
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(t.inject(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(qzstack::waitFor([&] { return t.metric("qz_event_log_last_sequence") == 6; }, qzstack::kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds((long)std::max(0.0, 10000 - (qzstack::nowMs() - away))));
    time_t backAt = time(nullptr);
    double t0 = qzstack::nowMs();
    ASSERT_TRUE(t.s.startSnmpd());
    ASSERT_TRUE(qzstack::waitFor([&] { return t.seen().size() == 6; }, qzstack::kWaitMs)) << t.s.traps();
    double ms = qzstack::nowMs() - t0;
    printf("the five notifications arrived %.0f ms after the master was started again\n", ms);
    RecordProperty("replay_ms", (int)ms);
    std::vector<TrapStack::Seen> seen = t.seen();
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ(seen[i].sequence, (long)i + 1) << "in order, with their numbers";
    // Each carries its original time: what the table says, before the
    // master came back.
    for (size_t i = 1; i < seen.size(); i++) {
        std::string cellOid = std::string(qzstack::kRoot) + ".4.9.1.2." + std::to_string(seen[i].sequence);
        std::vector<qzstack::Varbind> v = qzstack::parseWalk(t.s.tool("snmpget", {"-Ox", cellOid}).out);
        ASSERT_EQ(v.size(), 1u);
        std::string hex;
        for (unsigned char c : v[0].text) {
            char b[4];
            snprintf(b, sizeof b, "%02X ", c);
            hex += b;
        }
        EXPECT_EQ(seen[i].time.substr(0, 24), hex.substr(0, 24)) << i;
        ASSERT_EQ(v[0].text.size(), 11u);
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        const unsigned char* d = reinterpret_cast<const unsigned char*>(v[0].text.data());
        tm.tm_year = (d[0] << 8 | d[1]) - 1900;
        tm.tm_mon = d[2] - 1;
        tm.tm_mday = d[3];
        tm.tm_hour = d[4];
        tm.tm_min = d[5];
        tm.tm_sec = d[6];
        tm.tm_isdst = -1;
        EXPECT_LT(mktime(&tm), backAt) << "the time the event happened, not of the replay";
    }
    EXPECT_EQ(t.metric("qz_event_log_replayed_total"), 5);
    EXPECT_EQ(t.logScalar(qzLogReplayed), 5);
    // The table, as an operator reads it.
    qzstack::RunResult table = t.s.tool("snmptable", {"-Cf", "|", "-Cb", "QZ-OBJECTS-MIB::qzEventLogTable"}, "public", true);
    EXPECT_EQ(table.status, 0) << table.out;
    size_t rows = 0;
    std::istringstream in(table.out);
    for (std::string l; std::getline(in, l);)
        rows += l.find("|114|0|0|Drive 9") != std::string::npos;
    EXPECT_EQ(rows, 6u) << table.out;
    qzstack::RunResult vars = t.s.tool("snmptable", {"-Cf", "|", "-Cb", "QZ-OBJECTS-MIB::qzEventLogVarTable"}, "public", true);
    EXPECT_NE(vars.out.find("pdID|QZ-OBJECTS-MIB::qzTrapPdID|9"), std::string::npos) << vars.out;
    EXPECT_NE(t.s.agentdLog().find("replaying 5"), std::string::npos) << t.s.agentdLog();
}

// A restarted daemon keeps its table and goes on with the next number.
TEST(AgentdEventLog, RestartKeepsTheTableAndTheNumbersGoOn)
{
    TrapStack t;
    ASSERT_TRUE(t.ok) << t.s.agentdLog();
    ASSERT_TRUE(t.inject(3));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.seen().size() == 3; }, qzstack::kWaitMs)) << t.s.traps();
    ASSERT_EQ(qzstack::stopPid(t.s.agentd, SIGTERM, qzstack::kWaitMs), 0);
    ASSERT_TRUE(t.s.startAgentd()) << t.s.agentdLog();
    qzstack::RunResult walk = t.s.tool("snmpwalk", {std::string(qzstack::kRoot) + ".4.9.1.3"});
    std::vector<qzstack::Varbind> codes = qzstack::parseWalk(walk.out);
    ASSERT_EQ(codes.size(), 3u) << walk.out;
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(codes[i].oid, std::string(qzstack::kRoot) + ".4.9.1.3." + std::to_string(i + 1));
    EXPECT_EQ(t.logScalar(qzLogLastSequence), 3);
    ASSERT_TRUE(t.inject(1));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.seen().size() == 4; }, qzstack::kWaitMs)) << t.s.traps();
    EXPECT_EQ(t.seen()[3].sequence, 4);
    // qzhost reads the log while the daemon runs.
    qzstack::RunResult text = qzstack::run({QZ_BIN_DIR "/qzhost", "events", "--event-log", t.s.eventLog()}, {});
    EXPECT_EQ(text.status, 0) << text.out;
    std::istringstream lines(text.out);
    std::string line;
    for (int i = 1; i <= 4; i++) {
        ASSERT_TRUE((bool)std::getline(lines, line)) << text.out;
        EXPECT_EQ(line.compare(0, std::to_string(i).size() + 1, std::to_string(i) + " "), 0) << line;
        EXPECT_NE(line.find("info controller 0 code 114: Drive 9 (enclosure 1, slot 1) state changed ; atAdpNumber=0 pdID=9 "),
                  std::string::npos)
            << line;
    }
    qzstack::RunResult json =
        qzstack::run({QZ_BIN_DIR "/qzhost", "--json", "events", "--since", "2", "--event-log", t.s.eventLog()}, {});
    ASSERT_EQ(json.status, 0) << json.out;
    nlohmann::json doc = nlohmann::json::parse(json.out);
    ASSERT_EQ(doc["events"].size(), 2u) << json.out;
    EXPECT_EQ(doc["events"][0]["sequence"], 3);
    EXPECT_EQ(doc["last_sequence"], 4);
    EXPECT_EQ(doc["events"][1]["variables"][1]["name"], "pdID");
    EXPECT_EQ(doc["events"][1]["variables"][1]["value"], 9);
    qzstack::RunResult none = qzstack::run({QZ_BIN_DIR "/qzhost", "events", "--event-log", t.s.dir + "/none.db"}, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no event log at"), std::string::npos) << none.out;
}

// kill -9 in the middle of a burst loses at most what was still queued
// (the trap queue and one batch being written), and no number that left
// the daemon is given again.
TEST(AgentdEventLog, KillDuringABurstLosesAtMostTheQueueAndReusesNoNumber)
{
    TrapStack t;
    ASSERT_TRUE(t.ok) << t.s.agentdLog();
    ASSERT_TRUE(t.inject(kBurst / 4));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.metric("qz_event_log_last_sequence") > kBurst / 10; }, qzstack::kWaitMs));
    double generated = t.metric("qz_events_total"), dropped = t.metric("qz_traps_dropped_total");
    kill(t.s.agentd, SIGKILL);
    waitpid(t.s.agentd, nullptr, 0);
    t.s.agentd = -1;
    long sentBefore = 0;
    for (const TrapStack::Seen& x : t.seen())
        sentBefore = std::max(sentBefore, x.sequence);
    // The master has let go of the killed daemon's tables (it may still be
    // reading what that one sent): a new one could not register them before.
    ASSERT_TRUE(qzstack::waitFor([&] { return t.s.registeredTables() == 0; }, qzstack::kWaitMs));
    ASSERT_TRUE(t.s.startAgentd()) << t.s.agentdLog();
    long last = t.logScalar(qzLogLastSequence);
    printf("before kill -9: %.0f generated, %.0f dropped; logged: %ld; highest sent: %ld\n", generated, dropped, last,
           sentBefore);
    EXPECT_GE(last, sentBefore) << "a number that left the daemon was not on disk";
    EXPECT_LE(generated - dropped - (double)last, 256 + 512) << "lost more than the queue and a batch";
    size_t before = t.seen().size();
    ASSERT_TRUE(t.inject(1));
    ASSERT_TRUE(qzstack::waitFor([&] { return t.seen().size() > before; }, qzstack::kWaitMs)) << t.s.traps();
    EXPECT_EQ(t.seen().back().sequence, last + 1);
}

// A log file that is not a database is moved aside and a new one started;
// a second daemon on the same file refuses to start.
TEST(AgentdEventLog, CorruptFileMovedAsideAndASecondDaemonRefused)
{
    Stack s;
    qzstack::writeFile(s.eventLog(), std::string(4096, 'x'));
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    std::string log = s.agentdLog();
    EXPECT_NE(log.find("is not a database or is corrupt"), std::string::npos) << log;
    size_t at = log.find("moved aside to ");
    ASSERT_NE(at, std::string::npos) << log;
    std::string aside = log.substr(at + strlen("moved aside to "));
    aside = aside.substr(0, aside.find(';'));
    EXPECT_EQ(qzstack::readFile(aside), std::string(4096, 'x')) << aside;
    qzstack::RunResult second = qzstack::run({QZ_BIN_DIR "/qzagentd", "--agentx", "unix:" + s.dir + "/agentx.sock",
                                              "--event-log", s.eventLog()},
                                             s.env, 15000);
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("is in use by another qzagentd (pid " + std::to_string(s.agentd) + ")"),
              std::string::npos)
        << second.out;
    EXPECT_TRUE(s.tablesAnswer()) << "the first one goes on";
}

}  // namespace
