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

}  // namespace
