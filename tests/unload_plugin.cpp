// Shutdown followed by unloading the plug-in, as an agent does: the plug-in
// is loaded by path (this program does not link it), and the storage
// libraries are held only by the plug-in, so that shutdown really unloads
// them. Whenever shutdown is called, nothing may run in the plug-in's code
// once it is gone.
#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CEventInfo.h"
#include "kovanaqz/kovana.h"
#include "qztest.h"

namespace {

const char kPluginPath[] = QZ_LIB_DIR "/libsas_qz_objects.so.1";

std::atomic<int> gTraps{0};
int countTrap(CEventInfo*)
{
    gTraps++;
    return 0;
}

struct Plugin {
    void* handle = nullptr;
    bool (*InitializeDll)(const char*, const char*) = nullptr;
    void (*readyForUnload)() = nullptr;
    unsigned long (*startEventProcessing)(int (*)(CEventInfo*), int) = nullptr;
};

void inject(U32 code)
{
    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    e.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    e.evtDetail.code = code;
    e.evtDetail.cl.locale = 0x0020;  // controller: one collector
    kvsim_inject_event(&e, sizeof e);
}

template <class F>
bool waitFor(F cond, int ms = 20000)
{
    for (int i = 0; i < ms / 5 && !cond(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cond();
}

class UnloadPlugin : public ::testing::Test {
protected:
    Plugin p;

    void SetUp() override
    {
        void* first = dlopen(QZ_STORAGE_DIR "/libkovanaqz.so", RTLD_NOW | RTLD_GLOBAL);
        void* second = dlopen(QZ_STORAGE_DIR "/libkovanaqz-2.so", RTLD_NOW | RTLD_GLOBAL);
        ASSERT_TRUE(first && second) << dlerror();
        qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]},
                                              "libkovanaqz-2": {"controllers": [{"number": 1}]}}})");
        p.handle = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(p.handle, nullptr) << dlerror();
        p.InitializeDll = (decltype(p.InitializeDll))dlsym(p.handle, "InitializeDll");
        p.readyForUnload = (decltype(p.readyForUnload))dlsym(p.handle, "readyForUnload");
        p.startEventProcessing = (decltype(p.startEventProcessing))dlsym(p.handle, "startEventProcessing");
        ASSERT_TRUE(p.InitializeDll && p.readyForUnload && p.startEventProcessing);
        ASSERT_TRUE(p.InitializeDll("1.0", "1.0"));
        // From here on only the plug-in holds the storage libraries.
        dlclose(first);
        dlclose(second);
        ASSERT_EQ(p.startEventProcessing(countTrap, 0), 0u);
        ASSERT_EQ(kvsim_registration_count(), 1);
    }

    // Unloads the plug-in, then keeps events coming for a while.
    void unloadAndKeepDelivering()
    {
        EXPECT_EQ(kvsim_registration_count(), 0) << "unloading the storage libraries ends the registration";
        ASSERT_EQ(dlclose(p.handle), 0);
        EXPECT_EQ(dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the plug-in is unmapped";
        unsigned delivered = kvsim_events_delivered();
        for (int i = 0; i < 20; i++) {
            inject(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(kvsim_events_wait_idle(20000), 0);
        EXPECT_EQ(kvsim_events_delivered(), delivered);
    }
};

}  // namespace

TEST_F(UnloadPlugin, ShutdownWhileTheThreadWaits)
{
    inject(40);
    ASSERT_TRUE(waitFor([] { return gTraps.load() == 1; }));
    // Let the refresh after it finish: the thread waits again.
    ASSERT_TRUE(waitFor([] { return kvsim_log_count_of(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL) >= 4; }));
    p.readyForUnload();
    unloadAndKeepDelivering();
}

TEST_F(UnloadPlugin, ShutdownWhileTheThreadRefreshes)
{
    kvsim_log_clear();
    kvsim_set_latency(KV_GET_CTRL_INFO, 1000);
    inject(40);
    ASSERT_TRUE(waitFor([] { return gTraps.load() == 1; }));
    // The refresh reads the two controllers, a second each: once the first
    // read is logged, the second is under way inside the storage library.
    ASSERT_TRUE(waitFor([] { return kvsim_log_count_of(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL) >= 1; }));
    auto t0 = std::chrono::steady_clock::now();
    p.readyForUnload();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(kvsim_log_count_of(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL), 2) << "the refresh under way ran to its end";
    kvsim_set_latency(KV_GET_CTRL_INFO, 0);
    unloadAndKeepDelivering();
}

TEST_F(UnloadPlugin, ShutdownRightAfterStart)
{
    p.readyForUnload();
    unloadAndKeepDelivering();
}

TEST_F(UnloadPlugin, ShutdownRightAfterABurst)
{
    for (int i = 0; i < 50; i++)
        inject(40);
    p.readyForUnload();
    unloadAndKeepDelivering();
}
