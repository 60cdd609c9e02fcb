// The refresh thread: which collectors an event calls for and in what order,
// one refresh per burst, the C++ handler entry, and shutdown while the
// thread waits, refreshes, or has only just been started.
//
// The collectors are replaced by this file's own (the executable's
// definitions take the place of the plug-in's), which record each run.
#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CEventInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

std::mutex gRunsMutex;
std::vector<std::string> gRuns;
std::atomic<int> gCollectDelayMs{0};
std::atomic<bool> gCollecting{false};

int collected(const char* name)
{
    gCollecting = true;
    if (int ms = gCollectDelayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    {
        std::lock_guard<std::mutex> g(gRunsMutex);
        gRuns.push_back(name);
    }
    gCollecting = false;
    return 0;
}

std::vector<std::string> takeRuns()
{
    std::lock_guard<std::mutex> g(gRunsMutex);
    std::vector<std::string> r;
    r.swap(gRuns);
    return r;
}

std::atomic<int> gTraps{0};
int countTrap(CEventInfo*)
{
    gTraps++;
    return 0;
}

int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// pthread_join returns once the thread has left user code, but the kernel
// lists it under /proc a moment longer, until it is reaped: wait for that.
int threadsSettleAt(int expected)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int n = threadCount();
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = threadCount();
    }
    return n;
}

// One event of the given code and locale on the first library's controller.
void inject(U32 code, U16 locale, U32 rate = 0)
{
    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    e.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    e.evtDetail.code = code;
    e.evtDetail.cl.locale = locale;
    e.evtDetail.args.rate = rate;
    ASSERT_EQ(kvsim_inject_event(&e, sizeof e), 0);
}

// Bounds are generous: a loaded machine may be slow, a passing test is not.
template <class F>
bool waitFor(F cond, int ms = 20000)
{
    for (int i = 0; i < ms / 5; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// Threads of the process once the simulator's delivery thread (and any
// thread a sanitizer adds) exists, before the refresh thread is started.
int baseThreads()
{
    inject(5, 0);  // nobody registered: dropped, but the thread now runs
    EXPECT_EQ(kvsim_events_wait_idle(20000), 0);
    return threadCount();
}

const std::vector<std::string> kAll = {"ctrl", "pd", "vd", "array", "encl", "bbu", "topo"};

class EventRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        qztest::preloadStorage();
        qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]}}})");
        InitializeDll("1.0", "1.0");
        takeRuns();
        gTraps = 0;
    }
    // Shutdown once, whether a test did it or not, so that the refresh
    // thread is gone before the process ends.
    void TearDown() override
    {
        kvsim_events_detach();
        if (!unloaded)
            readyForUnload();
    }
    void shutdown()
    {
        kvsim_events_detach();
        readyForUnload();
        unloaded = true;
    }
    bool unloaded = false;

    // Waits for the refresh after events that made `traps` traps in total
    // until it has run at least `runs` collectors, then a moment for any
    // that should not follow.
    std::vector<std::string> refreshAfter(int traps, size_t runs)
    {
        EXPECT_TRUE(waitFor([&] { return gTraps.load() >= traps; }));
        EXPECT_EQ(kvsim_events_wait_idle(20000), 0);
        waitFor([&] { return takeRunsPeek().size() >= runs; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return takeRuns();
    }
    std::vector<std::string> refreshAfter(int traps, const std::vector<std::string>& expected)
    {
        return refreshAfter(traps, expected.size());
    }
    static std::vector<std::string> takeRunsPeek()
    {
        std::lock_guard<std::mutex> g(gRunsMutex);
        return gRuns;
    }
};

}  // namespace

extern "C" {
int GetCtrlInfo() { return collected("ctrl"); }
int GetDeviceInfo() { return collected("pd"); }
int GetVDInfo() { return collected("vd"); }
int GetArrayAndSpareInfo() { return collected("array"); }
int GetEnclosureInfo() { return collected("encl"); }
int GetBBUInfo() { return collected("bbu"); }
int GetTopologyInfo() { return collected("topo"); }
}

TEST(EventRefreshSet, EachLocaleCallsForTheCollectorsItsEventsCanChange)
{
    const struct {
        U16 locale;
        U16 set;
    } cases[] = {
        {0x0002, 0x01 | 0x08 | 0x10 | 0x20 | 0x02 | 0x40},  // drive: all but the battery
        {0x0001, 0x01 | 0x08 | 0x10 | 0x20},                // virtual drive
        {0x0040, 0x01 | 0x08 | 0x10 | 0x20},                // configuration
        {0x0008, 0x01 | 0x04 | 0x10},                       // battery (and the cache policy it governs)
        {0x0004, 0x02},                                     // enclosure
        {0x0020, 0x01},                                     // controller
        {0x0028, 0x01 | 0x04 | 0x10},                       // battery and controller: both
        {0x000A, 0x7F},                                     // drive and battery: everything
        {0x0000, 0x7F},                                     // no kind named
        {0x0010, 0x7F},                                     // a kind without a rule
        {0x8020, 0x7F},
        {0xFFFF, 0x7F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzRefreshSetOf(c.locale), c.set) << std::hex << c.locale;
}

TEST(StartUp, RunsEveryCollectorInStartUpOrder)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]}}})");
    InitializeDll("1.0", "1.0");
    EXPECT_EQ(takeRuns(), (std::vector<std::string>{"ctrl", "encl", "bbu", "pd", "vd", "array", "topo"}));
    readyForUnload();
}

TEST_F(EventRefresh, ABurstOfTenEventsMakesOneRefresh)
{
    ASSERT_EQ(startEventProcessing(countTrap, 0), 0u);
    for (int i = 0; i < 10; i++)
        inject(114, 0x0002);
    const std::vector<std::string> drive = {"ctrl", "pd", "vd", "array", "encl", "topo"};
    EXPECT_EQ(refreshAfter(10, drive), drive);
    // Nothing more follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(takeRuns().empty());
}

TEST_F(EventRefresh, EachRefreshRunsWhatItsEventsCallForInTheFixedOrder)
{
    ASSERT_EQ(startEventProcessing(countTrap, 0), 0u);
    inject(114, 0x0002);
    inject(5, 0x0008);  // no trap, still refreshes
    EXPECT_EQ(refreshAfter(1, kAll), kAll);
    // The set starts empty again.
    inject(328, 0x0004);
    const std::vector<std::string> encl = {"encl"};
    EXPECT_EQ(refreshAfter(2, encl), encl);
    inject(40, 0x0008);
    const std::vector<std::string> bbu = {"ctrl", "vd", "bbu"};
    EXPECT_EQ(refreshAfter(3, bbu), bbu);
}

TEST_F(EventRefresh, HandlerObjectReceivesEachTrapOnceWithIndexZero)
{
    struct Handler : CZEV_EventHandler {
        std::atomic<int> calls{0};
        std::atomic<int> index{-1}, code{-1};
        int handleEvent(CEventInfo* e) override
        {
            calls++;
            index = e->m_nDLLIndex;
            code = e->m_nEventCode;
            return 5;
        }
    } h;
    gDLLIndex = 6;
    ASSERT_EQ(startEventProcessing_CPP(&h), 0u);
    inject(114, 0x0002);
    ASSERT_TRUE(waitFor([&] { return h.calls.load() > 0; }));
    EXPECT_EQ(kvsim_events_wait_idle(20000), 0);
    EXPECT_EQ(h.calls.load(), 1);
    EXPECT_EQ(h.index.load(), 0);
    EXPECT_EQ(h.code.load(), 114);
    shutdown();
}

TEST_F(EventRefresh, ShutdownWhileWaitingEndsTheThread)
{
    int base = baseThreads();
    ASSERT_EQ(startEventProcessing(countTrap, 0), 0u);
    inject(114, 0x0002);
    // The whole refresh (six collectors): the thread waits again.
    EXPECT_EQ(refreshAfter(1, 6).size(), 6u);
    kvsim_events_detach();
    EXPECT_EQ(threadCount(), base + 1);
    shutdown();
    EXPECT_EQ(threadsSettleAt(base), base);
    EXPECT_FALSE(g_ThreadRunning);
}

TEST_F(EventRefresh, ShutdownWhileRefreshingWaitsForThatRefreshAndTheThreadsEnd)
{
    int base = baseThreads();
    ASSERT_EQ(startEventProcessing(countTrap, 0), 0u);
    gCollectDelayMs = 150;
    inject(114, 0x0002);
    ASSERT_TRUE(waitFor([] { return gCollecting.load(); }));
    kvsim_events_detach();
    auto t0 = std::chrono::steady_clock::now();
    shutdown();
    auto took = std::chrono::steady_clock::now() - t0;
    // The refresh that was under way finished: six collectors of 150 ms.
    EXPECT_EQ(takeRuns().size(), 6u);
    EXPECT_FALSE(gCollecting.load());
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_EQ(threadsSettleAt(base), base);
}

TEST_F(EventRefresh, ShutdownRightAfterStartEndsTheThread)
{
    int base = baseThreads();
    ASSERT_EQ(startEventProcessing(countTrap, 0), 0u);
    kvsim_events_detach();
    shutdown();
    EXPECT_EQ(threadsSettleAt(base), base);
    EXPECT_TRUE(takeRuns().empty());
}
