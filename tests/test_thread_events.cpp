// Events under load: agent threads read and write holders while the
// simulator floods events and the plug-in refreshes, then shutdown. Every
// delivered event makes exactly one trap; nothing races or deadlocks.
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "CEventInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Guards gSeenRates, which the trap callback fills while the test thread polls its size. The trap
// counter is atomic and needs no lock.
std::mutex gSeenMutex;
// A multiset, because a plain set would merge a rate that trapped twice and hide the duplicate.
std::multiset<int> gSeenRates;
std::atomic<int> gTraps{0};

// Counts every trap, whatever its code, but records the rate only for code 40 with two variables,
// the kind injectRate causes. The total may therefore be larger than the number of recorded rates.
int onTrap(CEventInfo* e)
{
    gTraps++;
    if (e->m_nEventCode == 40 && e->m_nTotalVar == 2) {
        std::lock_guard<std::mutex> g(gSeenMutex);
        gSeenRates.insert(e->m_pTrapVars[0].nValue);
    }
    return 0;
}

void injectRate(U32 ctrlId, int rate, U16 locale)
{
    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    e.ctrlId = ctrlId;
    e.evtDetail.code = 40;
    e.evtDetail.cl.locale = locale;
    e.evtDetail.args.rate = (U32)rate;
    kvsim_inject_event(&e, sizeof e);
}

void readHolders()
{
    static const char* const kHolders[] = {"Adapter", "DeviceHolder", "VirtualDevHolder", "ArrayHolder", "BBUHolder",
                                           "EnclosureHolder", "TopoDevInfo"};
    for (const char* name : kHolders) {
        CBaseHolder* h = getObjectHolderByName_c(const_cast<char*>(name));
        int n = h->getNoOfInstance();
        // Goes one index past the end on purpose, and the count may also change under a refresh
        // between two reads. Every holder is asked for all four fields whether it has them or not.
        // The results are ignored: the point is the concurrent access.
        for (int i = 0; i <= n; i++) {
            int v;
            char text[512];
            float f;
            h->getValueByIndex(i, const_cast<char*>("m_npdState"), v);
            h->getValueByIndex(i, const_cast<char*>("m_nAdapterID"), v);
            h->getValueByIndex(i, const_cast<char*>("m_szProductName"), text);
            h->getValueByIndex(i, const_cast<char*>("m_nOperationProgress"), f);
        }
    }
}

}  // namespace

TEST(EventStress, FloodWhileAgentsReadAndWriteThenShutdown)
{
    qztest::preloadStorage();
    ASSERT_TRUE(InitializeDll("1.0", "1.0"));
    // The flood uses the first two entries of the controller list, so the host must have at least
    // two.
    ASSERT_GT(gCtrlList.count, 1);
    qztest::releaseStorage();
    ASSERT_EQ(startEventProcessing(onTrap, 1), 0u);

    std::atomic<bool> stopAgents{false}, stopFlood{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&] {
            while (!stopAgents)
                readHolders();
        });
    threads.emplace_back([&] {
        CBaseHolder* adapters = getObjectHolderByName_c(const_cast<char*>("Adapter"));
        for (int i = 0; !stopAgents; i++) {
            // Alternates between 30 and 31, so that each write asks for a different value from the
            // one before.
            adapters->setValueByIndex(0, const_cast<char*>("m_nRebuildRate"), 30 + i % 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::atomic<int> injected{0};
    std::vector<std::thread> flood;
    const U32 ctrls[] = {gCtrlList.ctrlId[0], gCtrlList.ctrlId[1]};
    const U16 locales[] = {0x0002, 0x0008, 0x0020, 0x0004, 0x0001};
    for (int t = 0; t < 2; t++)
        flood.emplace_back([&, t] {
            for (int i = 0; !stopFlood; i++) {
                // The rate doubles as a serial number: thread 0 sends 0, 1, 2 and thread 1 sends
                // 1000000, 1000001 and so on. With the pauses below, thread 0 stays far under a
                // million, so no rate is sent twice. For t = 1 and i = 7 the rate is 1000007 with
                // locale 0x0020.
                injectRate(ctrls[t], t * 1000000 + i, locales[i % 5]);
                injected++;
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 50 == 0 ? 20 : 2));
            }
        });

    // Two and a half seconds of it, and longer on a slow machine until
    // enough events have made traps.
    auto start = std::chrono::steady_clock::now();
    auto seenRates = [] {
        std::lock_guard<std::mutex> g(gSeenMutex);
        return gSeenRates.size();
    };
    // Runs for 2.5 seconds at least, then on until more than 200 rates were seen, but 30 seconds
    // at most. The final check asks for only 100.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500) ||
           (seenRates() <= 200 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The readers and the writer are joined before the shutdown. Only the flood threads run on
    // into it.
    stopAgents = true;
    for (std::thread& t : threads)
        t.join();
    // Shutdown while events keep coming: unloading the storage libraries
    // ends their delivery.
    readyForUnload();
    // Checked while the flood is still injecting, so no registration may be left even with events
    // arriving.
    EXPECT_EQ(kvsim_registration_count(), 0);
    stopFlood = true;
    for (std::thread& t : flood)
        t.join();
    // Both totals compared below must have stopped moving, so delivery has to be idle first.
    ASSERT_EQ(kvsim_events_wait_idle(10000), 0);

    EXPECT_GT(injected.load(), 100);
    EXPECT_EQ((unsigned)gTraps.load(), kvsim_events_delivered());
    std::lock_guard<std::mutex> g(gSeenMutex);
    EXPECT_GT(gSeenRates.size(), 100u);
    // As every injected rate is unique, a count above 1 can only be one event that trapped twice.
    for (int r : gSeenRates)
        ASSERT_EQ(gSeenRates.count(r), 1u) << "rate " << r << " trapped more than once";
}
