// qzagentd under storage faults, injected from outside through the
// simulator's control interface (a library preloaded into the daemon): a
// controller that stops answering for one refresh and comes back, a command
// that hangs during a refresh while a SET arrives, a write that hangs, and
// the bounds of a shutdown.
#include <limits.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QzCatalog.h"
#include "qzstack.h"

using qzstack::Stack;
using qzstack::Varbind;

namespace {

const std::string kRoot = qzstack::kRoot;

// A stack whose qzagentd takes simulator commands (see simctl_preload.cpp).
struct FaultStack : Stack {
    FaultStack()
    {
        ctl = dir + "/simctl";
        mkdir(ctl.c_str(), 0700);
        agentdOnlyEnv = {std::string("LD_PRELOAD=") + QZ_SIMCTL_LIB, "QZ_SIMCTL=" + ctl, "QZ_OBJECTS_LOG=stderr"};
        // The preloaded library comes before the address sanitizer's runtime.
        const char* asan = getenv("ASAN_OPTIONS");
        agentdOnlyEnv.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                "verify_asan_link_order=0");
    }
    // Hands lines to the simulator inside qzagentd; true once applied.
    bool sim(const std::string& lines)
    {
        qzstack::writeFile(ctl + "/cmd.tmp", lines + "\n");
        rename((ctl + "/cmd.tmp").c_str(), (ctl + "/cmd").c_str());
        return qzstack::waitFor([&] { return access((ctl + "/cmd").c_str(), F_OK) != 0; }, qzstack::kWaitMs);
    }
    std::string ctl;
};

std::string column(const char* holder, const char* attr) { return qzstack::columnOid(holder, attr); }

// A column as row index -> value.
std::map<std::string, long> walkColumn(Stack& s, const std::string& col)
{
    std::map<std::string, long> rows;
    for (const Varbind& b : qzstack::parseWalk(s.tool("snmpbulkwalk", {"-Cr50", col}).out))
        if (b.oid.compare(0, col.size() + 1, col + ".") == 0)
            rows[b.oid.substr(col.size() + 1)] = b.number;
    return rows;
}

// The value of the series of `metric` with exactly `labels`; NAN if none.
double series(const std::string& page, const std::string& metric, const std::string& labels)
{
    std::string head = metric + (labels.empty() ? " " : "{" + labels + "} ");
    size_t p = page.find("\n" + head);
    return p == std::string::npos ? NAN : strtod(page.c_str() + p + 1 + head.size(), nullptr);
}

double metric(Stack& s, const std::string& name, const std::string& labels)
{
    std::string page;
    return s.metricsPage(&page) ? series(page, name, labels) : NAN;
}

const char kFirstController[] = "01000000";

}  // namespace

// All commands of the first controller fail for one refresh: its objects go
// (the plug-in publishes what answered), the failure is counted and said,
// and with the faults gone the controller is back within the retry delay,
// without any event.
TEST(AgentdFaults, AControllerFailingForOneRefreshIsBackWithinTheRetryDelay)
{
    FaultStack s;
    // No events during the test: the recovery is the daemon's own doing.
    std::string fixture = s.dir + "/host.json";
    std::string def = qzstack::readFile(QZ_FIXTURE_DIR "/default.json");
    size_t t = def.find("\"timeline\"");
    ASSERT_NE(t, std::string::npos);
    // The default host with an empty timeline.
    qzstack::RunResult py = qzstack::run({"/usr/bin/python3", "-c",
                                          "import json,sys; d=json.load(open(sys.argv[1])); d['timeline']=[]; "
                                          "json.dump(d, open(sys.argv[2], 'w'))",
                                          QZ_FIXTURE_DIR "/default.json", fixture},
                                         {});
    ASSERT_EQ(py.status, 0) << py.out;
    ASSERT_TRUE(s.start({fixture, {"--refresh-interval", "2"}, true})) << s.agentdLog();
    const std::string adapters = "holder=\"Adapter\"";
    ASSERT_EQ(metric(s, "qz_objects", adapters), 2);
    // Rows by identity: the drives as controller.device id, the controllers
    // by number.
    const std::string ids = column("DeviceHolder", "m_nphysDevID");
    std::map<std::string, long> drives = walkColumn(s, ids), secondDrives;
    for (const auto& d : drives)
        if (d.first.compare(0, 2, "1.") == 0)
            secondDrives.insert(d);
    ASSERT_FALSE(secondDrives.empty());
    ASSERT_LT(secondDrives.size(), drives.size());
    EXPECT_EQ(secondDrives.count("1.3"), 1u);
    EXPECT_EQ(metric(s, "qz_collection_errors_total", adapters), 0);
    double before = metric(s, "qz_collection_timestamp_seconds", adapters);
    EXPECT_GT(before, 1.0e9);
    EXPECT_EQ(metric(s, "qz_storage_library_loaded", "library=\"libkovanaqz.so\""), 1);
    EXPECT_EQ(metric(s, "qz_storage_library_loaded", "library=\"libkovanaqz-2.so\""), 1);

    ASSERT_TRUE(s.sim(std::string("fail all ") + kFirstController + " 7"));
    ASSERT_TRUE(qzstack::waitFor([&] { return metric(s, "qz_collection_errors_total", adapters) > 0; },
                                 qzstack::kWaitMs))
        << s.agentdLog();
    ASSERT_TRUE(qzstack::waitFor([&] { return metric(s, "qz_objects", adapters) == 1; }, qzstack::kWaitMs));
    // The other controller's rows keep their indexes while the first is away.
    EXPECT_EQ(walkColumn(s, column("Adapter", "m_nAdapterID")), (std::map<std::string, long>{{"1", 1}}));
    EXPECT_EQ(walkColumn(s, ids), secondDrives);

    ASSERT_TRUE(s.sim("clear"));
    double t0 = qzstack::nowMs();
    ASSERT_TRUE(qzstack::waitFor([&] { return metric(s, "qz_objects", adapters) == 2; }, qzstack::kWaitMs))
        << s.agentdLog();
    double recovered = qzstack::nowMs() - t0;
    printf("the controller was back %.0f ms after its faults ended\n", recovered);
    RecordProperty("recovery_ms", (int)recovered);
    // The first retry comes 5 s after the failed run; allow for a loaded machine.
    EXPECT_LT(recovered, 15000);
    EXPECT_GT(metric(s, "qz_collection_timestamp_seconds", adapters), before);
    EXPECT_EQ(walkColumn(s, column("Adapter", "m_nAdapterID")), (std::map<std::string, long>{{"0", 0}, {"1", 1}}));
    // And every row is where it was before once it is back.
    EXPECT_TRUE(qzstack::waitFor([&] { return walkColumn(s, ids) == drives; }, qzstack::kWaitMs));

    std::string log = s.agentdLog();
    EXPECT_NE(log.find("storage command 0x0100 for controller 0x01000000 failed: status 0x7"), std::string::npos) << log;
    EXPECT_NE(log.find("collection of Adapter incomplete"), std::string::npos) << log;
    EXPECT_NE(log.find("collection of Adapter complete again"), std::string::npos) << log;
}

// Rows come in index order whatever the order of the objects in their
// holder, and of two objects with one identity (bad library data) the first
// is served, the other not, and that is said once.
TEST(AgentdFaults, RowsWalkInIndexOrderAndASecondObjectWithTheSameIdentityIsNotServed)
{
    nlohmann::json d = nlohmann::json::parse(qzstack::readFile(QZ_FIXTURE_DIR "/default.json"));
    nlohmann::json& list = d["libraries"]["libkovanaqz"]["controllers"][0]["drives"];
    std::reverse(list.begin(), list.end());
    // Falling device ids now, the enclosure's own entry (not a disk) first;
    // the first disk listed takes the device id of the second.
    ASSERT_GE(list.size(), 3u);
    ASSERT_TRUE(list[0].contains("scsiDevType"));
    long twin = list[2]["deviceId"].get<long>();
    list[1]["deviceId"] = twin;
    d["timeline"] = nlohmann::json::array();
    FaultStack s;
    std::string fixture = s.dir + "/host.json";
    qzstack::writeFile(fixture, d.dump());
    ASSERT_TRUE(s.start({fixture, {}, true})) << s.agentdLog();

    // A GETNEXT walk (not bulk) of the drives' device ids.
    const std::string ids = column("DeviceHolder", "m_nphysDevID");
    std::vector<Varbind> walk = qzstack::parseWalk(s.tool("snmpwalk", {ids}).out);
    std::vector<std::pair<unsigned long, unsigned long>> got;
    for (const Varbind& b : walk) {
        ASSERT_EQ(b.oid.compare(0, ids.size() + 1, ids + "."), 0) << b.oid;
        unsigned long ctrl = 0, dev = 0;
        ASSERT_EQ(sscanf(b.oid.c_str() + ids.size() + 1, "%lu.%lu", &ctrl, &dev), 2) << b.oid;
        EXPECT_EQ((long)dev, b.number) << b.oid;
        got.push_back({ctrl, dev});
    }
    ASSERT_GT(got.size(), 10u);
    for (size_t i = 1; i < got.size(); i++)
        EXPECT_LT(got[i - 1], got[i]) << "row " << i << " of the walk";
    // One drive fewer than the plug-in publishes: the twin is not served.
    EXPECT_EQ((double)got.size() + 1, metric(s, "qz_objects", "holder=\"DeviceHolder\""));
    // The row of that identity is the first object's: the lowest running
    // number of the controller's drives.
    std::map<std::string, long> numbers = walkColumn(s, column("DeviceHolder", "m_nDevIndex"));
    long lowest = LONG_MAX;
    for (const auto& n : numbers)
        if (n.first.compare(0, 2, "0.") == 0)
            lowest = std::min(lowest, n.second);
    EXPECT_EQ(numbers["0." + std::to_string(twin)], lowest) << "the served twin is the first drive listed";
    std::string log = s.agentdLog();
    std::string said = "qzDeviceTable: 1 object(s) with the identity of another object not served (first: index 0." +
                       std::to_string(twin) + ")";
    size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    // Said once, not at every request or run.
    s.tool("snmpwalk", {ids});
    EXPECT_EQ(s.agentdLog().find(said, at + 1), std::string::npos);
}

// A list command hangs during a refresh: a SET is still answered (its
// re-collection waits off the loop), GETs go on, and SIGTERM ends the
// daemon within 5 s, saying what it did not wait for.
TEST(AgentdFaults, ACommandHangingDuringARefreshBlocksNeitherSetsNorGetsNorTheStop)
{
    FaultStack s;
    ASSERT_TRUE(s.start({"", {"--refresh-interval", "1"}, true})) << s.agentdLog();
    ASSERT_TRUE(s.sim("latency 0104 60000"));
    // The next refresh enters the drive list and stays there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string rate = column("Adapter", "m_nRebuildRate") + ".0";
    double t0 = qzstack::nowMs();
    qzstack::RunResult r = s.tool("snmpset", {rate, "i", "33"}, "private");
    EXPECT_EQ(r.status, 0) << r.out;
    printf("SET answered in %.0f ms\n", qzstack::nowMs() - t0);
    for (int i = 0; i < 5; i++) {
        std::vector<Varbind> v = qzstack::parseWalk(s.tool("snmpget", {rate}).out);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].type, "INTEGER");
    }
    std::string page;
    EXPECT_TRUE(s.metricsPage(&page));
    EXPECT_FALSE(walkColumn(s, column("DeviceHolder", "m_npdState")).empty());

    t0 = qzstack::nowMs();
    int status = qzstack::stopPid(s.agentd, SIGTERM, qzstack::kWaitMs);
    double took = qzstack::nowMs() - t0;
    printf("qzagentd ended %.0f ms after SIGTERM with a command hanging (status %d)\n", took, status);
    RecordProperty("stop_hung_ms", (int)took);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(status, 1);
    EXPECT_NE(s.agentdLog().find("without waiting for the re-collection in GetDeviceInfo"), std::string::npos)
        << s.agentdLog();
}

// The write itself hangs: the SET is answered commitFailed within the
// master's time, the master keeps the sub-agent, a scrape does not wait for
// the write (it gives the holders as the last scrape read them, and says
// so), and SIGTERM ends it.
TEST(AgentdFaults, AHangingWriteIsAnsweredCommitFailedAndTheLoopGoesOn)
{
    FaultStack s;
    ASSERT_TRUE(s.start({"", {}, true})) << s.agentdLog();
    EXPECT_EQ(metric(s, "qz_holders_stale", ""), 0);
    ASSERT_TRUE(s.sim("latency 0102 60000"));
    std::string rate = column("Adapter", "m_nRebuildRate") + ".0";
    double t0 = qzstack::nowMs();
    qzstack::RunResult r = s.tool("snmpset", {"-r", "0", rate, "i", "34"}, "private");
    double took = qzstack::nowMs() - t0;
    EXPECT_NE(r.out.find("commitFailed"), std::string::npos) << r.out;
    EXPECT_LT(took, 3000);
    // The agent loop still answers: the master keeps the tables registered
    // (a read of them gets an error while the write holds the holders) and
    // answers for itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(s.tool("snmpget", {".1.3.6.1.2.1.1.3.0"}).out.find("Timeticks"), std::string::npos);
    EXPECT_EQ(s.registeredTables(), Stack::tableCount());
    qzstack::RunResult get = s.tool("snmpget", {"-r", "0", rate});
    EXPECT_NE(get.out.find("genErr"), std::string::npos) << get.out;
    for (int i = 0; i < 3; i++) {
        std::string page;
        t0 = qzstack::nowMs();
        ASSERT_TRUE(s.metricsPage(&page)) << "scrape " << i;
        EXPECT_LT(qzstack::nowMs() - t0, 2000) << "scrape " << i;
        EXPECT_EQ(series(page, "qz_holders_stale", ""), 1) << page.substr(0, 400);
        EXPECT_EQ(series(page, "qz_objects", "holder=\"Adapter\""), 2);
    }

    t0 = qzstack::nowMs();
    int status = qzstack::stopPid(s.agentd, SIGTERM, qzstack::kWaitMs);
    took = qzstack::nowMs() - t0;
    printf("qzagentd ended %.0f ms after SIGTERM with a write hanging (status %d)\n", took, status);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(status, 1);
    EXPECT_NE(s.agentdLog().find("a write to a controller"), std::string::npos) << s.agentdLog();
}

// With nothing hanging, SIGTERM ends qzagentd with status 0, 20 times in a
// row, at moments with and without events under way.
TEST(AgentdFaults, SigtermEndsTheDaemonQuicklyEveryTime)
{
    Stack s;
    s.snmpPort = qzstack::freePort(SOCK_DGRAM);
    s.trapPort = qzstack::freePort(SOCK_DGRAM);
    ASSERT_TRUE(s.startTrapd());
    ASSERT_TRUE(s.startSnmpd());
    std::vector<double> times;
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(s.startAgentd()) << s.agentdLog();
        // The default host's timeline fails a drive 3 s after the start:
        // some tries stop during that refresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * (i % 8)));
        double t0 = qzstack::nowMs();
        int status = qzstack::stopPid(s.agentd, SIGTERM, qzstack::kWaitMs);
        times.push_back(qzstack::nowMs() - t0);
        EXPECT_EQ(status, 0) << "try " << i << ": " << s.agentdLog();
        // A generous bound; the figures are printed.
        EXPECT_LT(times.back(), 3000) << "try " << i;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    printf("SIGTERM to exit over %zu tries: min %.0f ms, median %.0f ms, max %.0f ms\n", sorted.size(), sorted.front(),
           sorted[sorted.size() / 2], sorted.back());
    RecordProperty("sigterm_max_ms", (int)sorted.back());
}

// Which storage libraries the plug-in loaded, and why one was not, is said
// at start and exported.
TEST(AgentdFaults, StorageLibrariesNotLoadedAreSaidAndExported)
{
    const struct {
        const char* first;  // what libkovanaqz.so is in the directory, or null
        const char* reason;
    } cases[] = {
        {nullptr, "storage library libkovanaqz.so not loaded: libkovanaqz.so: cannot open shared object file"},
        {QZ_NOSYM_STORAGE_DIR "/libkovanaqz.so", "storage library libkovanaqz.so not loaded: it has no entry ProcessLibCommandQZ"},
    };
    for (const auto& c : cases) {
        Stack s;
        std::string libs = s.dir + "/storage";
        mkdir(libs.c_str(), 0700);
        ASSERT_EQ(symlink(QZ_STORAGE_DIR "/libkovanaqz-2.so", (libs + "/libkovanaqz-2.so").c_str()), 0);
        if (c.first) {
            ASSERT_EQ(symlink(c.first, (libs + "/libkovanaqz.so").c_str()), 0);
        }
        ASSERT_TRUE(s.start({"", {"--storage-libs", libs}, true})) << s.agentdLog();
        std::string log = s.agentdLog();
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("storage library libkovanaqz-2.so loaded"), std::string::npos) << log;
        EXPECT_EQ(metric(s, "qz_storage_library_loaded", "library=\"libkovanaqz.so\""), 0);
        EXPECT_EQ(metric(s, "qz_storage_library_loaded", "library=\"libkovanaqz-2.so\""), 1);
        // The other library's controller is served.
        EXPECT_EQ(metric(s, "qz_objects", "holder=\"Adapter\""), 1);
    }
}
