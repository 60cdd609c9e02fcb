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

size_t holderIndex(const char* name)
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (strcmp(kQzHolders[k].holderName, name) == 0)
            return k;
    ADD_FAILURE() << name;
    return 0;
}

std::string column(const char* holder, const char* attr)
{
    size_t k = holderIndex(holder);
    const QzHolderInfo& h = kQzHolders[k];
    for (size_t i = 0; i < h.attrCount; i++)
        if (strcmp(h.attrs[i].name, attr) == 0)
            return kRoot + ".1." + std::to_string(k + 1) + ".1." + std::to_string(i + 2);
    ADD_FAILURE() << attr;
    return "";
}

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
    EXPECT_EQ(walkColumn(s, column("Adapter", "m_nAdapterID")).size(), 1u);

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
    EXPECT_EQ(walkColumn(s, column("Adapter", "m_nAdapterID")).size(), 2u);

    std::string log = s.agentdLog();
    EXPECT_NE(log.find("storage command 0x0100 for controller 0x01000000 failed: status 0x7"), std::string::npos) << log;
    EXPECT_NE(log.find("collection of Adapter incomplete"), std::string::npos) << log;
    EXPECT_NE(log.find("collection of Adapter complete again"), std::string::npos) << log;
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
    std::string rate = column("Adapter", "m_nRebuildRate") + ".1";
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
// master's time, the master keeps the sub-agent, and SIGTERM ends it.
TEST(AgentdFaults, AHangingWriteIsAnsweredCommitFailedAndTheLoopGoesOn)
{
    FaultStack s;
    ASSERT_TRUE(s.start({"", {}, false})) << s.agentdLog();
    ASSERT_TRUE(s.sim("latency 0102 60000"));
    std::string rate = column("Adapter", "m_nRebuildRate") + ".1";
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
