// Battery refresh on read from several agent threads at once: readers that
// find the data stale refresh one at a time, and every read sees a whole
// battery object.
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CDataCollector.h"
#include "qztest.h"
#include "sasObjects.h"

TEST(BatteryRefreshThreads, ConcurrentStaleReadsRefreshUnderTheLockAndAlwaysSeeAWholeObject)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [
        {"number": 0, "battery": {"status": {"voltage": 4000}, "fru": {"batteryFRU": "FRU1"}}},
        {"number": 1, "battery": {"status": {"voltage": 4100}}}]}}})");
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 2);
    kvsim_log_clear();

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Keeps making the data stale so that readers keep refreshing; stale
    // from the start, so that the first reads refresh however fast they are.
    __atomic_store_n(&gStartTime, (time_t)1, __ATOMIC_RELAXED);
    std::thread ager([&] {
        while (!stop)
            __atomic_store_n(&gStartTime, (time_t)1, __ATOMIC_RELAXED);
    });
    // Stale from the first read on, however late the ager starts.
    __atomic_store_n(&gStartTime, (time_t)1, __ATOMIC_RELAXED);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 150; i++) {
                int index = (t + i) % 2, v = 0;
                if (gCBBUHolder.getValueByIndex(index, const_cast<char*>("m_nvoltage"), v) != 1 ||
                    v != (index ? 4100 : 4000))
                    bad++;
                char fru[512] = "";
                if (gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_szBbuFRU"), fru) != 1 ||
                    strcmp(fru, "FRU1") != 0)
                    bad++;
            }
        });
    for (std::thread& r : readers)
        r.join();
    stop = true;
    ager.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(kvsim_log_count_of(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL), 0);
    EXPECT_EQ(gCBBUHolder.getNoOfInstance(), 2);
    readyForUnload();
}
