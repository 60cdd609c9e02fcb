// Start-up with none, one or both storage libraries; its log messages; the
// server and version objects; shutdown without events.
#include <string.h>

#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// One controller numbered 0 in each library, so only the library part of an id can tell the two
// apart. The versions differ (7.21 and 9.1) so that a reported version shows which library it came
// from.
const char kTwoLibraries[] = R"({
  "libraries": {
    "libkovanaqz": {"version": {"major": "7", "minor": "21"}, "controllers": [{"number": 0}]},
    "libkovanaqz-2": {"version": {"major": "9", "minor": "1"}, "controllers": [{"number": 0}]}
  }})";

// The messages handed to the log facility (detail lines left out), with or
// without the lines of failed storage commands.
std::vector<std::string> messages(const std::string& path, bool failedCommands = false)
{
    // Indented detail lines are dropped in both modes. For the rest, the prefix test is compared
    // with the flag, so one call returns either the "storage command " lines or the other
    // messages, not a mix. A test that expects an empty result therefore says nothing about failed
    // commands unless it also asks for them.
    std::vector<std::string> out;
    for (const std::string& l : qztest::readLines(path))
        if (l.compare(0, 2, "  ") != 0 && (l.compare(0, 16, "storage command ") == 0) == failedCommands)
            out.push_back(l);
    return out;
}

std::string text(CBaseHolder& h, int index, const char* name)
{
    // Filled beforehand so that a getter which answers 1 without writing shows up as "untouched"
    // instead of passing for an empty value.
    char buf[512] = "untouched";
    EXPECT_EQ(h.getValueByIndex(index, const_cast<char*>(name), buf), 1) << name;
    return buf;
}

void expectOnlyDescriptiveObjects()
{
    EXPECT_EQ(aCServerInfoHolder.getNoOfInstance(), 1);
    EXPECT_EQ(gCVersionInfoHolder.getNoOfInstance(), 1);
    for (CBaseHolder* h : {&gCAdapterHolder, &gCBBUHolder, &gCDeviceHolder, &gVDHolder, &gSpanHolder, &gArrayHolder,
                           &gSpareHolder, &gEnclosureHolder, &gEncFanInfoHolder, &gCEncSlotHolder, &gCEncPSHolder,
                           &gCEncTSHolder, &gCEncAlarmInfoHolder, &gCEncSIMInfoHolder, &gCNodeInfoHolder,
                           &gCEndNodeInfoHolder, &gCPhyInfoHolder, &gCTopoDevInfoHolder})
        EXPECT_EQ(h->getNoOfInstance(), 0);
}

}  // namespace

// Nothing is preloaded here, so both loads fail, yet start-up still answers true.
TEST(Startup, NeitherLibraryLogsEveryLoadFailureAndPublishesOnlyTheDescriptiveObjects)
{
    std::string log = qztest::captureLog();
    EXPECT_TRUE(InitializeDll("2.3.0", "1.01"));
    // The whole vector is compared, so order and number count too: both load failures come first,
    // then both missing entries. An additional message would fail the test.
    EXPECT_EQ(messages(log), (std::vector<std::string>{"cannot load libkovanaqz.so file",
                                                       "cannot load libkovanaqz-2.so file",
                                                       "gpProcessLibCommandQZ is NULL",
                                                       "gpProcessLibCommandQZ2 is NULL"}));
    expectOnlyDescriptiveObjects();
    // Major and minor are joined by a dot, so two empty parts leave just the dot.
    EXPECT_EQ(text(aCServerInfoHolder, 0, "m_szKovanaVersion"), ".");
    EXPECT_EQ(gpProcessLibCommand, &GenericProcessLibCommand);
    EXPECT_EQ(gCtrlList.count, 0);
}

TEST(Startup, OnlyTheFirstLibrary)
{
    qztest::preloadStorage(true, false);
    qztest::loadFixture(kTwoLibraries);
    // Capturing has to begin before InitializeDll, since the messages compared below are written
    // during that call.
    std::string log = qztest::captureLog();
    InitializeDll("1", "1");
    EXPECT_EQ(messages(log), (std::vector<std::string>{"cannot load libkovanaqz-2.so file",
                                                       "gpProcessLibCommandQZ2 is NULL"}));
    EXPECT_NE(gKovanaDllQZ, nullptr);
    EXPECT_EQ(gKovanaDllQZ2, nullptr);
    EXPECT_EQ(text(aCServerInfoHolder, 0, "m_szKovanaVersion"), "7.21");
    EXPECT_EQ(gCtrlList.count, 1);
    // The library number, counted from 1, sits in the top byte of the id: library 1, controller 0
    // gives 0x01000000, as the failed-command lines further down print it.
    EXPECT_EQ(gCtrlList.ctrlId[0], KV_MAKE_CTRL_ID(1, 0));
}

TEST(Startup, OnlyTheSecondLibraryGivesTheEmptyVersion)
{
    qztest::preloadStorage(false, true);
    qztest::loadFixture(kTwoLibraries);
    std::string log = qztest::captureLog();
    InitializeDll("1", "1");
    EXPECT_EQ(messages(log), (std::vector<std::string>{"cannot load libkovanaqz.so file",
                                                       "gpProcessLibCommandQZ is NULL"}));
    // The fixture gives the second library version 9.1, but the server object takes its version
    // from the first library alone and so stays without one.
    EXPECT_EQ(text(aCServerInfoHolder, 0, "m_szKovanaVersion"), ".");
    EXPECT_EQ(gCtrlList.count, 1);
    // The controller moves up to list position 0 but keeps library number 2 in its id, so position
    // and library must not be confused.
    EXPECT_EQ(gCtrlList.ctrlId[0], KV_MAKE_CTRL_ID(2, 0));
    // The version command is never sent to the second library.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL), 0);
}

TEST(Startup, BothLibrariesLogNothing)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoLibraries);
    std::string log = qztest::captureLog();
    InitializeDll("1", "1");
    EXPECT_TRUE(messages(log).empty());
    EXPECT_EQ(gCtrlList.count, 2);
}

TEST(Startup, ALibraryWithoutItsEntryIsLoggedAndNotUsed)
{
    // Loaded before start-up under the first library's file name, so that InitializeDll obtains a
    // handle for it but finds no entry function. Without this library in place the test would only
    // repeat the case of a failed load.
    ASSERT_NE(dlopen(QZ_NOSYM_STORAGE_DIR "/libkovanaqz.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    qztest::preloadStorage(false, true);
    qztest::loadFixture(kTwoLibraries);
    std::string log = qztest::captureLog();
    InitializeDll("1", "1");
    EXPECT_NE(gKovanaDllQZ, nullptr);
    EXPECT_EQ(gpProcessLibCommandQZ, nullptr);
    // No "cannot load" line appears, because the load itself succeeded; only the entry lookup
    // failed.
    EXPECT_EQ(messages(log), (std::vector<std::string>{"gpProcessLibCommandQZ is NULL",
                                                       "error occured as handle is null"}));
    EXPECT_EQ(gCtrlList.count, 1);
}

TEST(Startup, LogIsSilentWithoutTheSetting)
{
    // Must come before InitializeDll, whose messages would otherwise be written. The two write
    // functions still answer true when logging is off, so callers can't use their result to learn
    // whether a line was written.
    unsetenv("QZ_OBJECTS_LOG");
    testing::internal::CaptureStderr();
    InitializeDll("1", "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(writeLog(const_cast<char*>("x")));
    EXPECT_TRUE(writeLog1(const_cast<char*>("x"), 3));
}

// A storage command that fails in a collection is logged with its command,
// controller and status, and counted for the collector that sent it.
TEST(Startup, AFailedCommandIsLoggedAndCountedForItsCollector)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoLibraries);
    std::string log = qztest::captureLog();
    InitializeDll("1", "1");
    // Checked right after start-up to give a zero baseline, so the counts below come from the
    // rules set in this test.
    for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
        EXPECT_EQ(qzCollectorFailures(c), 0u) << kQzCollectors[c].symbol;
    // Set only after start-up, and for the second library's controller alone, so the device
    // collector meets exactly one failing list command.
    kvsim_fail(KV_GET_PD_LIST, KV_MAKE_CTRL_ID(2, 0), KVSIM_ANY_REF, 0, 0x35, 0);
    GetDeviceInfo();
    GetCtrlInfo();
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_PD), 1u);
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_CTRL), 0u);
    // Valid indexes run from 0 to QZ_COLLECTOR_COUNT - 1; one step outside at either end answers
    // 0.
    EXPECT_EQ(qzCollectorFailures(-1), 0u);
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_COUNT), 0u);
    // The controllers have no battery: its status fails, as expected, and is
    // said but not counted.
    EXPECT_EQ(messages(log, true), (std::vector<std::string>{
                                       "storage command 0x0500 for controller 0x01000000 failed: status 0x3",
                                       "storage command 0x0500 for controller 0x02000000 failed: status 0x3",
                                       "storage command 0x0104 for controller 0x02000000 failed: status 0x35"}));
    // Inside one run (the refresh's), each collector counts its own.
    kvsim_clear_rules();
    // With the old rule cleared, only the controller information command is made to fail, once for
    // each of the two controllers.
    kvsim_fail(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x2, 0);
    qzRunCollection(qzCollectInStartUpOrder);
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_CTRL), 2u);
    // Counts carry over between runs: the 1 from the failed drive list above plus 2 for the
    // controllers makes 3.
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_PD), 3u);  // it reads the controller information too
    EXPECT_EQ(qzCollectorFailures(QZ_COLLECTOR_VD), 0u);
}

// The merged controller list as host tools see it: in list order, cut to
// the room given, the full count answered.
TEST(Startup, ControllerIdsFollowTheMergedListAndTheRoomGiven)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoLibraries);
    InitializeDll("1", "1");
    unsigned ids[QZ_MAX_CTRL] = {};
    ASSERT_EQ(qzControllerIds(ids, QZ_MAX_CTRL), (int)gCtrlList.count);
    ASSERT_GE(gCtrlList.count, 2u);
    for (unsigned i = 0; i < gCtrlList.count; i++)
        EXPECT_EQ(ids[i], gCtrlList.ctrlId[i]) << i;
    // The second element is a guard: with room for one id, a write past the room would change it.
    unsigned one[2] = {0, 0xdeadbeef};
    EXPECT_EQ(qzControllerIds(one, 1), (int)gCtrlList.count);
    EXPECT_EQ(one[0], gCtrlList.ctrlId[0]);
    EXPECT_EQ(one[1], 0xdeadbeefu);
    // Null is accepted together with a room of 0, which lets a caller ask for the count before
    // allocating.
    EXPECT_EQ(qzControllerIds(nullptr, 0), (int)gCtrlList.count);
}

TEST(Startup, VersionObjectCarriesTheArgumentsCutToTheirFields)
{
    InitializeDll("2.3.0", "1.01");
    EXPECT_EQ(text(gCVersionInfoHolder, 0, "m_szAgentModuleVersion"), "2.3.0");
    EXPECT_EQ(text(gCVersionInfoHolder, 0, "m_szMibVersion"), "1.01");
    EXPECT_EQ(text(gCVersionInfoHolder, 0, "m_szAgentModuleName"), "zev_vxdsnmpagent");
    EXPECT_EQ(text(gCVersionInfoHolder, 0, "m_szReleaseDate"), "03rd Nov 2009");

    std::string longText(40, 'v');
    // Called directly after start-up, this adds a second version object and a second server object
    // rather than replacing the first ones, hence index 1 below. The 40 characters are cut to 23,
    // and a null version becomes an empty string.
    collectData(longText.c_str(), nullptr);
    EXPECT_EQ(gCVersionInfoHolder.getNoOfInstance(), 2);
    EXPECT_EQ(text(gCVersionInfoHolder, 1, "m_szAgentModuleVersion"), std::string(23, 'v'));
    EXPECT_EQ(text(gCVersionInfoHolder, 1, "m_szMibVersion"), "");
    EXPECT_EQ(aCServerInfoHolder.getNoOfInstance(), 2);
}

TEST(Startup, AControllerListFailureRunsNoCollector)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoLibraries);
    // The first library refuses its list but still writes it.
    kvsim_fail(KV_GET_CTRL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 1, 0x21, 1);
    EXPECT_TRUE(InitializeDll("1", "1"));
    // Both controllers are in the merged list despite the refusal, so an empty list can't be the
    // reason that no collector ran.
    EXPECT_EQ(gCtrlList.count, 2);
    for (const kvsim_log_entry& e : qztest::commandLog())
        EXPECT_EQ(e.command >> 8, (unsigned)KV_CMD_TYPE_LIB) << std::hex << e.command;
    EXPECT_EQ(gCVersionInfoHolder.getNoOfInstance(), 1);
}

TEST(Startup, EventProcessingBeforeStartUpIsRefused)
{
    // A marker different from the 3 passed below, so a refused call that stored its index anyway
    // would be noticed.
    gDLLIndex = 7;
    EXPECT_EQ(startEventProcessing(nullptr, 3), 0x8002u);
    EXPECT_EQ(gDLLIndex, 7);
}

TEST(Startup, ShutdownWithoutEventsReturnsAndUnloadsTheLibraries)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoLibraries);
    InitializeDll("1", "1");
    // Event processing was not started, so this call must return without waiting for it, and it
    // clears both library handles.
    readyForUnload();
    EXPECT_EQ(gKovanaDllQZ, nullptr);
    EXPECT_EQ(gKovanaDllQZ2, nullptr);
    // Holders keep their objects until the library itself is unloaded.
    EXPECT_EQ(aCServerInfoHolder.getNoOfInstance(), 1);
}
