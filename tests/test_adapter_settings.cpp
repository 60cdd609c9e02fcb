// Writable controller settings: bounds, the read-modify-write and its
// sequence number, refusals that send nothing more than the read, results
// passed through, and the value seen after the next collection.
#include <string.h>

#include <string>
#include <vector>

#include <stdio.h>
#include <sys/wait.h>

#include "CAdapter.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// The holder calls take char*, so constness is cast away. The callee must not write through the
// pointer, because string literals are read-only.
char* name(const char* n) { return const_cast<char*>(n); }

// Looks the holder up by name at each use and dereferences the result unchecked, so the name must
// be one that is registered.
CBaseHolder& adapters() { return *getObjectHolderByName_c(name("Adapter")); }

// Two controllers, one on each library; every property distinct so that a
// stray change shows.
const char kHost[] = R"({"libraries": {
  "libkovanaqz": {"controllers": [{"number": 4,
    "info": {"adapterOperations": {"abortCCOnError": true}},
    "properties": {"seqNum": 4660, "predFailPollInterval": 300, "intThrottleCount": 16, "intThrottleTimeUs": 50,
      "rebuildRate": 30, "patrolReadRate": 31, "bgiRate": 32, "ccRate": 33, "reconRate": 34,
      "cacheFlushInterval": 4, "spinupDriveCount": 2, "spinupDelay": 12, "clusterEnable": 1, "coercionMode": 1,
      "alarmEnable": 1, "disableAutoRebuild": 1, "disableBatteryWarning": 1, "eccBucketSize": 15,
      "eccBucketLeakRate": 1440, "restoreHotSpareOnInsertion": 1, "exposeEnclosureDevices": 1,
      "maintainPdFailHistory": 1, "disallowHostRequestReordering": 1, "abortCCOnError": 0, "loadBalanceMode": 2,
      "disableAutoDetectBackplane": 3, "snapVDSpace": 4, "OnOffProperties": "0x5AA5", "autoSnapVDSpace": 5,
      "viewSpace": 6, "spinDownTime": 30}}]},
  "libkovanaqz-2": {"controllers": [{"number": 7, "properties": {"seqNum": 99, "rebuildRate": 20}}]}}})";

// The controller numbers 4 and 7 differ from the list positions 0 and 1, so code that confuses a
// number with a position fails here.
const U32 kFirst = KV_MAKE_CTRL_ID(1, 4);
const U32 kSecond = KV_MAKE_CTRL_ID(2, 7);

// Brings up the two-controller host. The fixture must be loaded before InitializeDll, which
// collects the controllers counted here, and the log is cleared last so that tests count just
// their own commands. A failed ASSERT leaves this helper but not the calling test.
void start()
{
    qztest::preloadStorage();
    qztest::loadFixture(kHost);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(adapters().getNoOfInstance(), 2);
    kvsim_log_clear();
}

// Where a writable attribute lives in the property record: its byte offset and its width in bytes.
struct Field {
    const char* attr;
    size_t offset;
    unsigned width;
};

const Field kFields[] = {
    {"m_nPredFailPollInterval", 2, 2}, {"m_nIntThrottleCount", 4, 2}, {"m_nIntThrottleTimeUs", 6, 2},
    {"m_nRebuildRate", 8, 1},          {"m_nPatrolReadRate", 9, 1},   {"m_nBgiRate", 10, 1},
    {"m_nCcRate", 11, 1},              {"m_nReconstructionRate", 12, 1}, {"m_nSpinupDriveCount", 14, 1},
    {"m_nSpinupDelay", 15, 1},         {"m_nAlarmState", 18, 1},      {"m_nAbortCCOnError", 28, 1},
};

// Finds the entry by exact name, or returns null, which the caller has to check before using the
// offset.
const Field* fieldOf(const char* attr)
{
    for (const Field& f : kFields)
        if (strcmp(f.attr, attr) == 0)
            return &f;
    return nullptr;
}

// The value is a plain int so that it can hold numbers the field itself cannot, such as 65536 for
// a two-byte field or -1.
struct Case {
    const char* attr;
    int value;
    bool accepted;
};

// Writes each value through the holder and judges it by the command log: a refused value leaves
// the read alone, an accepted one leaves the read followed by the set.
TEST(AdapterSettings, EachSettingAtAndBeyondItsBounds)
{
    // The limits come in four groups: 65535 for the two-byte fields, 100 for the rates, 255 for
    // the spin-up bytes, and 0 or 1 for the switches. The last entry is the most negative int,
    // which must not pass as a small number after narrowing.
    const Case cases[] = {
        {"m_nPredFailPollInterval", 0, true},   {"m_nPredFailPollInterval", 65535, true},
        {"m_nPredFailPollInterval", 65536, false}, {"m_nPredFailPollInterval", -1, false},
        {"m_nIntThrottleCount", 65535, true},   {"m_nIntThrottleCount", 65536, false},
        {"m_nIntThrottleTimeUs", 65535, true},  {"m_nIntThrottleTimeUs", -1, false},
        {"m_nPatrolReadRate", 100, true},       {"m_nPatrolReadRate", 101, false},
        {"m_nBgiRate", 0, true},                {"m_nBgiRate", 101, false},
        {"m_nSpinupDelay", 255, true},          {"m_nSpinupDelay", 256, false},
        {"m_nSpinupDriveCount", 255, true},     {"m_nSpinupDriveCount", -1, false},
        {"m_nRebuildRate", 100, true},          {"m_nRebuildRate", 101, false},
        {"m_nRebuildRate", -1, false},          {"m_nCcRate", 100, true},
        {"m_nCcRate", 101, false},              {"m_nReconstructionRate", 100, true},
        {"m_nReconstructionRate", 101, false},  {"m_nAlarmState", 0, true},
        {"m_nAlarmState", 1, true},             {"m_nAlarmState", 2, false},
        {"m_nAbortCCOnError", 1, true},         {"m_nAbortCCOnError", 2, false},
        {"m_nAbortCCOnError", -1, false},       {"m_nRebuildRate", (int)0x80000000, false},
    };
    start();
    // The host is not reloaded between cases, so accepted values pile up in the model. That is why
    // the sent record is compared with a fresh read below and not with the values in kHost.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " = " + std::to_string(c.value));
        // Puts the read at log index 0 and the set at index 1 for this case.
        kvsim_log_clear();
        int rc = adapters().setValueByIndex(0, name(c.attr), c.value);
        // Taken before the test's own read further down, which would otherwise add to the count.
        auto log = qztest::commandLog();
        if (!c.accepted) {
            EXPECT_EQ(rc, -1);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].command, (unsigned)KV_GET_CTRL_PROPERTIES);
            continue;
        }
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].command, (unsigned)KV_GET_CTRL_PROPERTIES);
        EXPECT_EQ(log[1].command, (unsigned)KV_SET_CTRL_PROPERTIES);
        // The set record is the read one but for this field, in its width.
        std::vector<unsigned char> sent = qztest::loggedData(1);
        ASSERT_EQ(sent.size(), sizeof(VX_CTRL_PROP));
        // Reads the record straight from the simulator, bypassing the adapter object, which still
        // holds the values from its last collection.
        VX_CTRL_PROP now;
        KV_LIB_CMD_PARAM_T rec;
        memset(&rec, 0, sizeof rec);
        rec.cmdType = KV_CMD_TYPE_CTRL;
        rec.cmd = KV_CMD_OF(KV_GET_CTRL_PROPERTIES);
        rec.ctrlId = kFirst;
        rec.pData = &now;
        rec.dataSize = sizeof now;
        ASSERT_EQ(kvsim_process(1, &rec), 0u);
        EXPECT_EQ(memcmp(&now, sent.data(), sizeof now), 0);  // applied as sent
        const Field* f = fieldOf(c.attr);
        ASSERT_NE(f, nullptr);
        // Must start at zero, since the copy fills just the field's one or two low bytes. For
        // 65535 in a two-byte field the result is 0x0000FFFF.
        U32 got = 0;
        memcpy(&got, sent.data() + f->offset, f->width);
        // Compares at full width, so a value cut down to fit the field would not match.
        EXPECT_EQ(got, (U32)c.value);
    }
}

// Changes one two-byte field and compares the whole set record, byte by byte, with what the
// controller held before. This guards the fields that a caller never named.
TEST(AdapterSettings, SetRecordEqualsTheReadRecordButForOneFieldAndCarriesTheSequenceNumber)
{
    start();
    // The two bytes differ, so both byte order and a one-byte write would show.
    ASSERT_EQ(adapters().setValueByIndex(0, name("m_nIntThrottleTimeUs"), 0xABCD), 0);
    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 2u);
    // Both commands must agree in library, controller and size; they differ in the reference,
    // which is checked separately.
    for (const kvsim_log_entry& e : log) {
        EXPECT_EQ(e.lib, 1);
        EXPECT_EQ(e.ctrl_id, kFirst);
        EXPECT_EQ(e.data_size, 64u);
        EXPECT_EQ(e.param, 0u);
    }
    // The read carries no sequence number; the set carries the one that the read returned.
    EXPECT_EQ(log[0].ref, 0u);
    EXPECT_EQ(log[1].ref, 4660u);  // seqNum in the first two bytes, the rest zero
    // The log keeps the buffer as it was passed in, so this shows that the read starts from a
    // zeroed record.
    for (unsigned char b : qztest::loggedData(0))
        ASSERT_EQ(b, 0);

    // What the read returned, from the model before the change.
    qztest::loadFixture(kHost);
    VX_CTRL_PROP before;
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_CTRL;
    rec.cmd = KV_CMD_OF(KV_GET_CTRL_PROPERTIES);
    rec.ctrlId = kFirst;
    rec.pData = &before;
    rec.dataSize = sizeof before;
    ASSERT_EQ(kvsim_process(1, &rec), 0u);
    // Index 1 is still the set: reloading the fixture does not disturb the log, and the read just
    // made comes after it.
    std::vector<unsigned char> sent = qztest::loggedData(1);
    ASSERT_EQ(sent.size(), sizeof before);
    const unsigned char* b = (const unsigned char*)&before;
    // 0xABCD is stored low byte first, so byte 6 holds 0xCD and byte 7 holds 0xAB. The remaining
    // bytes, sequence number included, must equal the earlier record.
    for (size_t i = 0; i < sizeof before; i++) {
        if (i == 6)
            EXPECT_EQ(sent[i], 0xCD);
        else if (i == 7)
            EXPECT_EQ(sent[i], 0xAB);
        else
            EXPECT_EQ(sent[i], b[i]) << "byte " << i;
    }
}

// The names cover attributes that can be read but not set, a writable name in the wrong case, and
// one with a letter added. The match must therefore be exact, and the refusal comes after the
// record was read.
TEST(AdapterSettings, NamesThatAreNotWritableAreRefusedAfterTheRead)
{
    start();
    for (const char* n : {"m_nCacheFlushInteval", "m_nSeqNumber", "m_nrebuildRate", "m_szProductName", "",
                          "m_nRebuildRateX"}) {
        kvsim_log_clear();
        EXPECT_EQ(adapters().setValueByIndex(0, name(n), 1), -1) << n;
        EXPECT_EQ(kvsim_log_count(), 1) << n;
        EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, KVSIM_ANY_CTRL), 0) << n;
    }
    // The cast holds because the objects in this holder are CAdapter. It gives access to
    // SetCtrlInfo, so that a null name can be passed directly.
    CAdapter* a = static_cast<CAdapter*>(adapters().objectAt(0));
    kvsim_log_clear();
    EXPECT_EQ(a->SetCtrlInfo(nullptr, 1), -1);
    // Even a null name costs the one read before it is refused.
    EXPECT_EQ(kvsim_log_count(), 1);
}

// The first controller reports the ability in its information record and the second does not, so
// the same valid value 1 is written to one and refused for the other.
TEST(AdapterSettings, AbortOnErrorNeedsTheControllersSupport)
{
    start();
    // The second controller does not report support.
    EXPECT_EQ(adapters().setValueByIndex(1, name("m_nAbortCCOnError"), 1), -1);
    // The refusal must come before the set, not from the controller's answer to it.
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, KVSIM_ANY_CTRL), 0);
    EXPECT_EQ(adapters().setValueByIndex(0, name("m_nAbortCCOnError"), 1), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, kFirst), 1);
}

// Makes the read fail once and the set fail twice, and expects the library's status back unchanged
// as the return value.
TEST(AdapterSettings, LibraryFailuresArePassedThrough)
{
    start();
    kvsim_fail(KV_GET_CTRL_PROPERTIES, kFirst, KVSIM_ANY_REF, 1, 0x8013, 0);
    EXPECT_EQ(adapters().setValueByIndex(0, name("m_nRebuildRate"), 50), 0x8013);
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, KVSIM_ANY_CTRL), 0);

    // The failure set up for the read was used up by the write above, so this write gets past the
    // read and fails at the set.
    kvsim_fail(KV_SET_CTRL_PROPERTIES, kFirst, KVSIM_ANY_REF, 1, 1, 0);
    EXPECT_EQ(adapters().setValueByIndex(0, name("m_nRebuildRate"), 50), 1);
    // As an int this status is -1, the same value as a refusal. The count of sets below is what
    // tells the two apart.
    kvsim_fail(KV_SET_CTRL_PROPERTIES, kFirst, KVSIM_ANY_REF, 1, 0xFFFFFFFF, 0);
    EXPECT_EQ(adapters().setValueByIndex(0, name("m_nRebuildRate"), 50), -1);  // the status word as it is
    // Both failed sets were sent; the write whose read failed never reached this step.
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, kFirst), 2);
}

// Position 1 in the holder must lead to library 2 and controller number 7, with that controller's
// own sequence number.
TEST(AdapterSettings, AWriteReachesTheControllerAtItsListPositionAndShowsAfterCollection)
{
    start();
    EXPECT_EQ(adapters().setValueByIndex(1, name("m_nRebuildRate"), 77), 0);
    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].lib, 2);
    EXPECT_EQ(log[1].lib, 2);
    EXPECT_EQ(log[1].ctrl_id, kSecond);
    EXPECT_EQ(log[1].ref, 99u);

    int v = 0;
    // The getter reports success as 1, while the setter reports it as 0.
    ASSERT_EQ(adapters().getValueByIndex(1, name("m_nRebuildRate"), v), 1);
    EXPECT_EQ(v, 20);  // the object keeps what it was collected with
    // Collects again between the paired sync calls. The write changed the controller and not the
    // object, so 77 appears after this step.
    SyncForRead();
    GetCtrlInfo();
    ReleaseSyncForRead();
    ASSERT_EQ(adapters().getValueByIndex(1, name("m_nRebuildRate"), v), 1);
    EXPECT_EQ(v, 77);
    // The other controller keeps its 30, so the write did not spill over.
    ASSERT_EQ(adapters().getValueByIndex(0, name("m_nRebuildRate"), v), 1);
    EXPECT_EQ(v, 30);

    // A position the holder does not have: 0 and nothing sent.
    kvsim_log_clear();
    // A missing position returns 0, which is also the success value, so the empty log is the real
    // evidence that nothing was written.
    EXPECT_EQ(adapters().setValueByIndex(2, name("m_nRebuildRate"), 10), 0);
    EXPECT_EQ(adapters().setValueByIndex(-1, name("m_nRebuildRate"), 10), 0);
    EXPECT_EQ(kvsim_log_count(), 0);
}

// Uses an adapter object outside the holder to drive the checks made before the read. With a bad
// position or a supported value of 0 not even the read is sent.
TEST(AdapterSettings, ObjectsThatNameNoControllerSendNothing)
{
    start();
    CAdapter loose;  // as constructed: supported -1, position -1
    EXPECT_EQ(loose.setValueByName(name("m_nRebuildRate"), 10), -1);
    loose.m_nAdapterID = 255;
    EXPECT_EQ(loose.setValueByName(name("m_nRebuildRate"), 10), -1);
    loose.m_nAdapterID = 2;  // one past the list
    EXPECT_EQ(loose.setValueByName(name("m_nRebuildRate"), 10), -1);
    EXPECT_EQ(kvsim_log_count(), 0);

    // An object whose controller is not supported.
    loose.m_nAdapterID = 0;
    // The position is now valid, so the refusal comes from this flag alone.
    loose.m_nSupported = 0;
    EXPECT_EQ(loose.setValueByName(name("m_nRebuildRate"), 10), -1);
    EXPECT_EQ(kvsim_log_count(), 0);
    // A default-constructed object at a real position passes.
    loose.m_nSupported = -1;
    EXPECT_EQ(loose.setValueByName(name("m_nRebuildRate"), 10), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, kFirst), 1);
}

// Cuts the adapter table out of the host program's output and looks there for the catalog's
// attribute names, so that a name printed in another holder's table does not count.
TEST(AdapterHost, ShowsEveryControllerAttributeOfTheDefaultHost)
{
    qztest::HostRun r = qztest::runQzhost("");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t at = r.out.find("== Adapter (CAdapter): ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Searches from the start of the adapter table; if the next heading is absent, the table runs
    // to the end of the output.
    size_t end = r.out.find("== BBUHolder", at);
    std::string table = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (size_t k = 0; k < kQzHolderCount; k++) {
        if (strcmp(kQzHolders[k].holderName, "Adapter") != 0)
            continue;
        // A fixed count, so adding or removing a catalog attribute means changing this number too.
        ASSERT_EQ(kQzHolders[k].attrCount, 121u);
        // The newline before and the space after make the match a whole name at the start of a
        // line, not part of a longer one.
        for (size_t i = 0; i < kQzHolders[k].attrCount; i++)
            EXPECT_NE(table.find(std::string("\n") + kQzHolders[k].attrs[i].name + " "), std::string::npos)
                << kQzHolders[k].attrs[i].name;
    }
    EXPECT_NE(table.find("Kovana QZ-8400 SAS RAID"), std::string::npos);
}

// Runs the host program once with an accepted value and once with a refused one, checking exit
// status, result text and the value after collection.
TEST(AdapterHost, SetChangesTheRateSeenAfterCollection)
{
    qztest::HostRun r = qztest::runQzhost("set Adapter 0 m_nRebuildRate 30");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Adapter[0].m_nRebuildRate = 30: result 0 (written)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("before: 60\nafter collection: 30"), std::string::npos) << r.out;

    r = qztest::runQzhost("set Adapter 1 m_nRebuildRate 101");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("result -1 (refused"), std::string::npos) << r.out;
    // This 30 is the second adapter's own rate, unrelated to the 30 written to the first adapter
    // above.
    EXPECT_NE(r.out.find("after collection: 30"), std::string::npos) << r.out;
}

}  // namespace
