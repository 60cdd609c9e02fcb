// Collection off the read lock and publication by swap: readers never wait
// for a collection's commands, never see a holder half rebuilt, and an
// agent that holds the read lock may collect and write texts without a
// deadlock; one battery re-read at a time.
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CEventInfo.h"
#include "qzread.h"

using namespace qztest;

namespace {

const int kDrives = 8;

// One controller with kDrives drives, all with the media error count 0,
// and a battery.
std::string host()
{
    std::string drives;
    for (int i = 0; i < kDrives; i++)
        drives += std::string(i ? "," : "") + R"({"deviceId": )" + std::to_string(i) +
                  R"(, "fwState": 24, "mediaErrCount": 0})";
    return R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 16}, "drives": [)" + drives +
           R"(], "battery": {"status": {"voltage": 4000}}}]}}})";
}

// An event that sets every drive's media error count to `generation`: the
// number tells which collection a drive object comes from.
void injectGeneration(int generation)
{
    std::string drives;
    for (int i = 0; i < kDrives; i++)
        drives += std::string(i ? "," : "") + R"({"deviceId": )" + std::to_string(i) +
                  R"(, "mediaErrCount": )" + std::to_string(generation) + "}";
    std::string ev = R"({"at_ms": 0, "library": 1, "controller": 0, "code": 114, "class": 0, "locale": "0x0002",
        "change": {"drives": [)" + drives + "]}}";
    ASSERT_EQ(kvsim_inject_event_json(ev.c_str()), 0) << kvsim_last_error();
}

char* name(const char* n) { return const_cast<char*>(n); }

// The drive objects' generations, read in one hold of the read lock with
// the unlocked operations; empty when the holder is not whole. One
// collection reads the drives in order, so an event can only make later
// drives newer than earlier ones.
std::vector<int> generationsUnderHold()
{
    CBaseHolder* h = holder("DeviceHolder");
    int n = h->getNoOfInstance();
    std::vector<int> g;
    if (n != kDrives)
        return g;
    for (int i = 0; i < n; i++) {
        int v = -3;
        if (h->getValue(i, name("m_nmediaErrCount"), v) != 1 || (i && v < g.back()))
            return {};
        g.push_back(v);
    }
    return g;
}

// The same generations, with every object the same when read again later
// in the hold; -1 otherwise.
int generationUnderHold()
{
    std::vector<CBaseObj*> objs;
    for (int i = 0; i < gCDeviceHolder.getNoOfInstance(); i++)
        objs.push_back(gCDeviceHolder.objectAt(i));
    std::vector<int> g = generationsUnderHold();
    std::this_thread::yield();
    for (int i = 0; i < (int)objs.size(); i++)
        if (gCDeviceHolder.objectAt(i) != objs[(size_t)i])
            return -1;
    if (g.empty() || generationsUnderHold() != g)
        return -1;
    return g.back();
}

int noTrap(CEventInfo*) { return 0; }

template <class F>
bool waitFor(F cond, int ms = 10000)
{
    for (int i = 0; i < ms / 2 && !cond(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return cond();
}

}  // namespace

TEST(PublishThreads, ReadersHoldersWritersBatteryReReadsAndRefreshesAtOnce)
{
    start(host());
    ASSERT_EQ(count("DeviceHolder"), kDrives);
    ASSERT_EQ(startEventProcessing(noTrap, 0), 0u);
    kvsim_set_latency(KVSIM_ALL_COMMANDS, 1);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, backwards{0}, badText{0}, badRead{0}, holds{0};

    std::vector<std::thread> threads;
    // Agent threads holding the read lock across several reads, and writing
    // texts under it. What they see never goes back to an older collection.
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&] {
            std::vector<int> last(kDrives, 0);
            while (!stop) {
                SyncForRead();
                int g = generationUnderHold();
                std::vector<int> now = generationsUnderHold();
                CBaseHolder* h = holder("DeviceHolder");
                if (h->setValueByIndex(0, name("m_szAnything"), name("x")) != -1 ||
                    h->setValueByIndex(kDrives, name("m_szAnything"), name("x")) != 0)
                    badText++;
                ReleaseSyncForRead();
                holds++;
                if (g < 0 || now.empty()) {
                    torn++;
                    continue;
                }
                for (int i = 0; i < kDrives; i++)
                    if (now[(size_t)i] < last[(size_t)i])
                        backwards++;
                last = now;
            }
        });
    // An agent thread that collects the drives itself while it holds the lock.
    threads.emplace_back([&] {
        while (!stop) {
            SyncForRead();
            GetDeviceInfo();
            if (generationUnderHold() < 0)
                torn++;
            ReleaseSyncForRead();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // An agent thread that calls the collector without the lock.
    threads.emplace_back([&] {
        while (!stop) {
            GetDeviceInfo();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Locked single reads.
    threads.emplace_back([&] {
        while (!stop) {
            int v = -1;
            for (int i = 0; i < kDrives; i++)
                if (holder("DeviceHolder")->getValueByIndex(i, name("m_nmediaErrCount"), v) != 1)
                    badRead++;
        }
    });
    // Battery reads that keep finding the data stale.
    threads.emplace_back([&] {
        while (!stop) {
            __atomic_store_n(&gStartTime, (time_t)1, __ATOMIC_RELAXED);
            int v = 0;
            if (holder("BBUHolder")->getValueByIndex(0, name("m_nvoltage"), v) != 1 || v != 4000)
                badRead++;
        }
    });

    const int kGenerations = 3;
    for (int g = 1; g <= kGenerations; g++) {
        injectGeneration(g);
        ASSERT_EQ(kvsim_events_wait_idle(10000), 0);
        // Until readers have seen this generation published.
        EXPECT_TRUE(waitFor([&] {
            SyncForRead();
            int now = generationUnderHold();
            ReleaseSyncForRead();
            return now == g;
        })) << g;
    }
    // The refresh thread's runs have published alongside (only they walk
    // the topology after start-up).
    EXPECT_TRUE(waitFor([] { return kvsim_log_count_of(KV_GET_TOPOLOGY, KVSIM_ANY_CTRL) >= 2; }));
    stop = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_GT(holds.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(badText.load(), 0);
    EXPECT_EQ(badRead.load(), 0);
    EXPECT_EQ(count("BBUHolder"), 1);
    kvsim_events_detach();
    readyForUnload();
}

TEST(PublishThreads, ReadsAnswerWhileACollectionWaitsForItsCommands)
{
    start(host());
    kvsim_set_latency(KV_GET_PD_INFO, 100);  // the drives take 0.8 s
    CBaseObj* before = gCDeviceHolder.objectAt(0);
    std::atomic<bool> done{false};
    std::thread collector([&] {
        GetDeviceInfo();
        done = true;
    });
    // The drive list has been read: the drive commands are under way.
    ASSERT_TRUE(waitFor([] { return kvsim_log_count_of(KV_GET_PD_LIST, KVSIM_ANY_CTRL) > 1; }));
    int v = -1;
    EXPECT_EQ(holder("DeviceHolder")->getValueByIndex(kDrives - 1, name("m_nmediaErrCount"), v), 1);
    EXPECT_EQ(v, 0);
    char text[512] = "";
    EXPECT_EQ(holder("DeviceHolder")->getValueByIndex(0, name("m_szsasAddr"), text), 1);
    SyncForRead();
    EXPECT_EQ(gCDeviceHolder.objectAt(0), before);  // the old objects, whole
    EXPECT_EQ(generationUnderHold(), 0);
    ReleaseSyncForRead();
    EXPECT_FALSE(done.load());
    collector.join();
    EXPECT_NE(gCDeviceHolder.objectAt(0), before);
    EXPECT_EQ(count("DeviceHolder"), kDrives);
}

TEST(PublishThreads, AnAgentHoldingTheReadLockCollectsEverythingAndWritesTexts)
{
    start(host());
    kvsim_log_clear();
    SyncForRead();
    EXPECT_EQ(GetCtrlInfo(), 0);
    EXPECT_EQ(GetEnclosureInfo(), 0);
    EXPECT_EQ(GetBBUInfo(), 0);
    EXPECT_EQ(GetDeviceInfo(), 0);
    EXPECT_EQ(GetVDInfo(), 0);
    EXPECT_EQ(GetArrayAndSpareInfo(), 0);
    EXPECT_EQ(GetTopologyInfo(), 0);
    // Published under this hold, visible to the unlocked reads at once.
    EXPECT_EQ(gCAdapterHolder.getNoOfInstance(), 1);
    EXPECT_EQ(gCDeviceHolder.getNoOfInstance(), kDrives);
    EXPECT_EQ(gCBBUHolder.getNoOfInstance(), 1);
    CBaseHolder* holders[] = {&gCAdapterHolder, &gCDeviceHolder, &gCBBUHolder, &gVDHolder};
    for (CBaseHolder* h : holders) {
        int n = h->getNoOfInstance();
        const struct {
            int index, result;
        } cases[] = {{0, n > 0 ? -1 : 0}, {n - 1, n > 0 ? -1 : 0}, {n, 0}, {-1, 0}, {1 << 30, 0}};
        for (const auto& c : cases) {
            EXPECT_EQ(h->setValueByIndex(c.index, name("m_szSerialNo"), name("x")), c.result) << c.index;
            EXPECT_EQ(h->setValueByIndex(c.index, nullptr, nullptr), c.result) << c.index;
        }
    }
    ReleaseSyncForRead();
    EXPECT_GT(kvsim_log_count_of(KV_GET_PD_INFO, KVSIM_ANY_CTRL), 0);
    EXPECT_EQ(readInt("DeviceHolder", 0, "m_nmediaErrCount"), 0);
}

TEST(PublishThreads, OneBatteryReReadAtATimeAndOtherStaleReadersDoNotWait)
{
    start(host());
    kvsim_set_latency(KV_GET_BBU_DESIGN_INFO, 500);
    kvsim_log_clear();
    __atomic_store_n(&gStartTime, (time_t)1, __ATOMIC_RELAXED);
    std::atomic<bool> done{false};
    std::thread first([&] {
        int v = 0;
        EXPECT_EQ(holder("BBUHolder")->getValueByIndex(0, name("m_nvoltage"), v), 1);
        EXPECT_EQ(v, 4000);
        done = true;
    });
    // The first reader's re-read has reached the slow command.
    ASSERT_TRUE(waitFor([] { return kvsim_log_count_of(KV_GET_BBU_CAPACITY_INFO, KVSIM_ANY_CTRL) > 0; }));
    int v = 0;
    EXPECT_EQ(holder("BBUHolder")->getValueByIndex(0, name("m_nvoltage"), v), 1);
    EXPECT_EQ(v, 4000);
    EXPECT_FALSE(done.load());
    first.join();
    EXPECT_EQ(kvsim_log_count_of(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL), 1);
    EXPECT_GT(__atomic_load_n(&gStartTime, __ATOMIC_RELAXED), (time_t)1);
    // Fresh now: no further re-read.
    EXPECT_EQ(holder("BBUHolder")->getValueByIndex(0, name("m_nvoltage"), v), 1);
    EXPECT_EQ(kvsim_log_count_of(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL), 1);
}

// A refresh publishes its whole run at once. Each event (its locale calls
// for the controllers and the drives among others) adds a drive and raises
// the controller's count of present drives with it; the refresh that
// follows reads the drives slowly. A reader holding the read lock sees the
// controller's count equal to the drives published beside it, always: never
// the new count with the old run's drives, nor the reverse.
TEST(PublishThreads, AReaderNeverSeesTheControllersCountsWithTheDrivesOfAnotherRun)
{
    const int kFirst = 4, kEvents = 4;
    std::string drives;
    for (int i = 0; i < kFirst; i++)
        drives += std::string(i ? "," : "") + R"({"deviceId": )" + std::to_string(i) + R"(, "fwState": 24})";
    start(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 64, "pdPresentCount": )" +
          std::to_string(kFirst) + R"(}, "drives": [)" + drives + "]}]}}}");
    static char present[] = "m_nPdPresentCount";
    ASSERT_EQ(readInt("Adapter", 0, present), kFirst);
    ASSERT_EQ(count("DeviceHolder"), kFirst);
    ASSERT_EQ(startEventProcessing(noTrap, 0), 0u);
    kvsim_set_latency(KV_GET_PD_INFO, 25);

    std::atomic<bool> stop{false};
    std::atomic<int> holds{0}, mixed{0};
    std::atomic<int> seen{kFirst};
    std::string firstMixed;
    std::thread reader([&] {
        while (!stop) {
            SyncForRead();
            int ctrl = -1;
            gCAdapterHolder.getValue(0, present, ctrl);
            std::this_thread::yield();
            int pds = gCDeviceHolder.getNoOfInstance();
            ReleaseSyncForRead();
            holds++;
            if (ctrl != pds && mixed++ == 0)
                firstMixed = "count " + std::to_string(ctrl) + " with " + std::to_string(pds) + " drives";
            if (ctrl == pds)
                seen = pds;
            // Room for the refresh thread to take the lock too.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int g = 1; g <= kEvents; g++) {
        int n = kFirst + g;
        std::string ev = R"({"at_ms": 0, "library": 1, "controller": 0, "code": 114, "class": 0, "locale": "0x0002",
            "change": {"info": {"pdPresentCount": )" + std::to_string(n) + R"(}, "drives": [{"deviceId": )" +
                         std::to_string(n - 1) + R"(, "fwState": 24}]}})";
        ASSERT_EQ(kvsim_inject_event_json(ev.c_str()), 0) << kvsim_last_error();
        ASSERT_EQ(kvsim_events_wait_idle(10000), 0);
        EXPECT_TRUE(waitFor([&] { return seen.load() == n; }, 20000)) << n;
    }
    stop = true;
    reader.join();
    EXPECT_GT(holds.load(), 100);
    EXPECT_EQ(mixed.load(), 0) << "first: " << firstMixed;
    kvsim_events_detach();
    readyForUnload();
}
