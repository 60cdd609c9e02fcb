// The drive collection pass: running numbers across controllers, skipped
// controllers, failures of each command, the result, and drive lists whose
// count does not fit the buffer.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CDataCollector.h"
#include "CDevice.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

char* nm(const char* n) { return const_cast<char*>(n); }

int intAt(int i, const char* name)
{
    int v = -12345;
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(i, nm(name), v), 1) << name;
    return v;
}

std::string textAt(int i, const char* name)
{
    char buf[512] = "untouched";
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(i, nm(name), buf), 1) << name;
    return buf;
}

std::vector<int> column(const char* name)
{
    std::vector<int> v;
    for (int i = 0; i < gCDeviceHolder.getNoOfInstance(); i++)
        v.push_back(intAt(i, name));
    return v;
}

// The references of the logged commands `command` for one controller.
std::vector<unsigned> refsOf(unsigned command, unsigned ctrlId)
{
    std::vector<unsigned> v;
    for (const kvsim_log_entry& e : qztest::commandLog())
        if (e.command == command && e.ctrl_id == ctrlId)
            v.push_back((unsigned)e.ref);
    return v;
}

const U32 kFirst = KV_MAKE_CTRL_ID(1, 0);
const U32 kSecond = KV_MAKE_CTRL_ID(2, 0);

// Two controllers: the first with a disk, a non-disk device and a disk;
// the second with two disks, one of them not in an enclosure.
const char kTwoControllers[] = R"({"libraries": {
  "libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 8}, "drives": [
    {"deviceId": 4, "enclDeviceId": 7},
    {"deviceId": 5, "scsiDevType": 13},
    {"deviceId": 6, "enclDeviceId": 7}]}]},
  "libkovanaqz-2": {"controllers": [{"number": 0, "info": {"maxPds": 8}, "drives": [
    {"deviceId": 0, "enclDeviceId": 9},
    {"deviceId": 1}]}]}}})";

using qztest::start;

// A stand-in controller object answering only "m_nSupported".
class FakeAdapter : public CBaseObj {
public:
    explicit FakeAdapter(int supported) : m_supported(supported) {}
    int getValueByName(char* name, int& val) override
    {
        if (name && strcmp(name, "m_nSupported") == 0) {
            val = m_supported;
            return 1;
        }
        return -1;
    }
    int getValueByName(char*, char*) override { return -1; }
    using CBaseObj::getValueByName;
    int m_supported;
};

int collectAgain()
{
    SyncForRead();
    int st = GetDeviceInfo();
    ReleaseSyncForRead();
    return st;
}

}  // namespace

TEST(DeviceCollection, RunningNumbersAcrossControllersSkipTheDroppedEntry)
{
    start(kTwoControllers);
    EXPECT_EQ(column("m_nDevIndex"), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(column("m_nphysDevID"), (std::vector<int>{4, 6, 0, 1}));
    EXPECT_EQ(column("m_nadpID"), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(column("m_nenclDeviceId"), (std::vector<int>{7, 7, 9, -1}));
    // The non-disk entry is read, then dropped before its allowed operations.
    EXPECT_EQ(refsOf(KV_GET_PD_INFO, kFirst), (std::vector<unsigned>{4, 5, 6}));
    EXPECT_EQ(refsOf(KV_GET_PD_ALLOWED_OPS, kFirst), (std::vector<unsigned>{4, 6}));

    // A second pass rebuilds from scratch: same objects, numbers from 0.
    EXPECT_EQ(collectAgain(), 0);
    EXPECT_EQ(column("m_nDevIndex"), (std::vector<int>{0, 2, 3, 4}));
}

TEST(DeviceCollection, UnsupportedControllerIsNotQueriedAndUsesNoNumbers)
{
    start(kTwoControllers);
    SyncForRead();
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new FakeAdapter(0));
    gCAdapterHolder.insertObj(new FakeAdapter(1));
    ReleaseSyncForRead();
    kvsim_log_clear();

    EXPECT_EQ(collectAgain(), 0);
    EXPECT_EQ(column("m_nDevIndex"), (std::vector<int>{0, 1}));
    EXPECT_EQ(column("m_nadpID"), (std::vector<int>{1, 1}));
    EXPECT_EQ(kvsim_log_count_of(KV_GET_CTRL_INFO, kFirst), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_GET_PD_LIST, kFirst), 0);

    // Only unsupported controllers: nothing published, nothing issued.
    SyncForRead();
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new FakeAdapter(0));
    gCAdapterHolder.insertObj(new FakeAdapter(0));
    ReleaseSyncForRead();
    kvsim_log_clear();
    EXPECT_EQ(collectAgain(), 0);
    EXPECT_EQ(gCDeviceHolder.getNoOfInstance(), 0);
    EXPECT_EQ(kvsim_log_count(), 0);
}

TEST(DeviceCollection, NoControllerGivesAnEmptyHolder)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": []}}})");
    EXPECT_EQ(gCDeviceHolder.getNoOfInstance(), 0);
    EXPECT_EQ(collectAgain(), 0);
}

TEST(DeviceCollection, ControllerRecordUnreadableSendsAHeaderSizedListAndPublishesNothing)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoControllers);
    // The library writes its record and then fails: the record is not used.
    kvsim_fail(KV_GET_CTRL_INFO, kFirst, KVSIM_ANY_REF, 0, 0x31, 1);
    InitializeDll("1.0", "1.0");
    EXPECT_EQ(column("m_nDevIndex"), (std::vector<int>{0, 1}));
    EXPECT_EQ(column("m_nadpID"), (std::vector<int>{1, 1}));
    bool headerOnly = false;
    for (const kvsim_log_entry& e : qztest::commandLog())
        if (e.command == KV_GET_PD_LIST && e.ctrl_id == kFirst)
            headerOnly = e.data_size == 8;
    EXPECT_TRUE(headerOnly);
    EXPECT_TRUE(refsOf(KV_GET_PD_INFO, kFirst).empty());
}

TEST(DeviceCollection, DriveListUnreadablePublishesNothingForThatController)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoControllers);
    kvsim_fail(KV_GET_PD_LIST, kSecond, KVSIM_ANY_REF, 0, 0x32, 1);
    InitializeDll("1.0", "1.0");
    EXPECT_EQ(column("m_nphysDevID"), (std::vector<int>{4, 6}));
    EXPECT_TRUE(refsOf(KV_GET_PD_INFO, kSecond).empty());
}

TEST(DeviceCollection, DriveRecordUnreadablePublishesTheListValuesAndDefaults)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0,
      "info": {"maxPds": 4, "adapterOperations": "0x1040000"}, "drives": [
        {"deviceId": 4, "enclDeviceId": 7, "connectedPortNumbers": "0x21", "pathInfo": {"count": 1, "sasAddr": ["0x5"]},
         "progress": {"active": {"rbld": true}, "rbld": 100}, "fwState": 24, "pdType": {"inVD": true}, "intf": 2},
        {"deviceId": 6, "fwState": 24}]}]}}})");
    // The failed read still writes the record first: it must not be used.
    kvsim_fail(KV_GET_PD_INFO, kFirst, KVSIM_REF_PD(4), 0, 0x33, 1);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 2);
    EXPECT_EQ(intAt(0, "m_nDevIndex"), 0);
    EXPECT_EQ(intAt(0, "m_nadpID"), 0);
    EXPECT_EQ(intAt(0, "m_nphysDevID"), 4);
    EXPECT_EQ(intAt(0, "m_nenclDeviceId"), 7);
    for (const char* n : {"m_npdState", "m_nDevSeq", "m_nOperationType", "m_nDiskType", "m_nPartnerDevId"})
        EXPECT_EQ(intAt(0, n), -1) << n;
    for (const char* n : {"m_szpdSupportFlags", "m_szsasAddr", "m_szoperationProgress", "m_szDevOpSupport"})
        EXPECT_EQ(textAt(0, n), "N/A") << n;
    EXPECT_EQ(textAt(0, "m_nconnectedAdapterPort"), "");
    float f = 0;
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(0, nm("m_nOperationProgress"), f), 1);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(refsOf(KV_GET_PD_ALLOWED_OPS, kFirst), (std::vector<unsigned>{6}));
    // The next drive is filled as usual.
    EXPECT_EQ(intAt(1, "m_nDevIndex"), 1);
    EXPECT_EQ(intAt(1, "m_npdState"), 24);
}

TEST(DeviceCollection, AllowedOperationsUnreadableKeepsNotAvailable)
{
    qztest::preloadStorage();
    qztest::loadFixture(kTwoControllers);
    kvsim_fail(KV_GET_PD_ALLOWED_OPS, kSecond, KVSIM_REF_PD(0), 0, 0x34, 1);
    InitializeDll("1.0", "1.0");
    EXPECT_EQ(textAt(2, "m_szDevOpSupport"), "N/A");
    EXPECT_EQ(textAt(2, "m_szpdSupportFlags"),
              "Forced_PD_GUID(0) inVD(0) isGlobalSpare(0) isSpare(0) isForeign(0) intf(0) ");
    EXPECT_EQ(textAt(3, "m_szDevOpSupport"), "FWDownloadAllowed ");
}

TEST(DeviceCollection, ResultIsTheStatusOfTheLastCommand)
{
    start(kTwoControllers);
    // The last command of the pass is the allowed-operations read of the
    // second controller's last drive.
    kvsim_fail(KV_GET_PD_ALLOWED_OPS, kSecond, KVSIM_REF_PD(1), 0, 0x35, 0);
    EXPECT_EQ(collectAgain(), 0x35);
    kvsim_clear_rules();
    kvsim_fail(KV_GET_PD_INFO, kFirst, KVSIM_REF_PD(4), 0, 0x36, 0);
    EXPECT_EQ(collectAgain(), 0);
    // An unknown device answers the simulator's invalid-device status.
    kvsim_clear_rules();
    const U8 list[] = {8, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0xFF, 0xFF};
    kvsim_override(KV_GET_PD_LIST, kSecond, KVSIM_ANY_REF, 0, list, sizeof list, 0);
    EXPECT_EQ(collectAgain(), (int)KVSIM_ST_INVALID_DEVICE);
    EXPECT_EQ(column("m_nphysDevID"), (std::vector<int>{4, 6, 99}));
}

// Drive lists whose count does not match the buffer sized from maxPds.
TEST(DeviceCollection, ListCountBeyondTheBufferPublishesOnlyWhatFits)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [
      {"number": 0, "info": {"maxPds": 2}, "drives": [{"deviceId": 1}, {"deviceId": 2}, {"deviceId": 3}]},
      {"number": 1, "info": {"maxPds": 0}, "drives": [{"deviceId": 1}]},
      {"number": 2, "info": {"maxPds": 3}, "drives": [{"deviceId": 1}, {"deviceId": 2}]}]}}})");
    const U32 c0 = KV_MAKE_CTRL_ID(1, 0), c1 = KV_MAKE_CTRL_ID(1, 1), c2 = KV_MAKE_CTRL_ID(1, 2);

    // Controller 0: a header claiming a huge count with two entries; the
    // buffer of 8 + 2 x 24 bytes holds two.
    std::vector<U8> hostile(8 + 24 * 2, 0);
    U32 size = 0xFFFFFFF8u, count = 0xFFFFFFFFu;
    memcpy(&hostile[0], &size, 4);
    memcpy(&hostile[4], &count, 4);
    hostile[8] = 2;
    hostile[8 + 2] = 0xFF, hostile[8 + 3] = 0xFF;
    hostile[32] = 3;
    hostile[32 + 2] = 0xFF, hostile[32 + 3] = 0xFF;
    kvsim_override(KV_GET_PD_LIST, c0, KVSIM_ANY_REF, 0, hostile.data(), (unsigned)hostile.size(), 0);
    // Controller 1 has room for no entry whatever the count says.
    U8 header[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
    kvsim_override(KV_GET_PD_LIST, c1, KVSIM_ANY_REF, 0, header, sizeof header, 0);
    InitializeDll("1.0", "1.0");

    EXPECT_EQ(refsOf(KV_GET_PD_INFO, c0), (std::vector<unsigned>{2, 3}));
    EXPECT_TRUE(refsOf(KV_GET_PD_INFO, c1).empty());
    // Controller 2: the simulator reports its two drives in a three-entry
    // buffer; the count, not the buffer, ends the list.
    EXPECT_EQ(refsOf(KV_GET_PD_INFO, c2), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(column("m_nDevIndex"), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(column("m_nphysDevID"), (std::vector<int>{2, 3, 1, 2}));
    EXPECT_EQ(column("m_nadpID"), (std::vector<int>{0, 0, 2, 2}));

    // Without an override the simulator itself reports three drives for a
    // two-entry buffer: the same two are published.
    kvsim_clear_rules();
    kvsim_log_clear();
    EXPECT_EQ(collectAgain(), 0);
    EXPECT_EQ(refsOf(KV_GET_PD_INFO, c0), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(gCDeviceHolder.getNoOfInstance(), 4);
}

// A controller claiming room for more drives than it can have (65535): the
// list is read for 2048 entries (the slots of 32 enclosures of 64), so a
// hostile maxPds costs 49 KB, not 1.5 MB; a count beyond that publishes the
// first 2048 and no more, and a small maxPds is sent as it stands.
TEST(DeviceCollection, MaximumDriveCountIsCutToWhatAControllerCanHave)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [
      {"number": 0, "info": {"maxPds": 65535}, "drives": [{"deviceId": 1}, {"deviceId": 2}]},
      {"number": 1, "info": {"maxPds": 2049}},
      {"number": 2, "info": {"maxPds": 2047}, "drives": [{"deviceId": 5}]}]}}})");
    const U32 c1 = KV_MAKE_CTRL_ID(1, 1);
    // Controller 1 answers a full list of 3000 entries, ids 0 to 2999.
    const U32 entries = 3000;
    std::vector<U8> list(8 + 24 * entries, 0);
    memcpy(&list[4], &entries, 4);
    for (U32 i = 0; i < entries; i++) {
        U16 id = (U16)i;
        memcpy(&list[8 + 24 * i], &id, 2);
    }
    kvsim_override(KV_GET_PD_LIST, c1, KVSIM_ANY_REF, 0, list.data(), (unsigned)list.size(), 0);
    InitializeDll("1.0", "1.0");

    std::vector<unsigned> sizes;
    for (const kvsim_log_entry& e : qztest::commandLog())
        if (e.command == KV_GET_PD_LIST)
            sizes.push_back(e.data_size);
    EXPECT_EQ(sizes, (std::vector<unsigned>{8 + 24 * 2048, 8 + 24 * 2048, 8 + 24 * 2047}));

    std::vector<int> adapters = column("m_nadpID");
    ASSERT_EQ(adapters.size(), 2u + 2048u + 1u);
    EXPECT_EQ(std::count(adapters.begin(), adapters.end(), 1), 2048);
    EXPECT_EQ(refsOf(KV_GET_PD_INFO, c1).size(), 2048u);
    EXPECT_EQ(intAt(2 + 2047, "m_nphysDevID"), 2047);
    EXPECT_EQ(intAt(2 + 2047, "m_nDevIndex"), 2049);
    EXPECT_EQ(intAt(2 + 2048, "m_nphysDevID"), 5);
}

TEST(DeviceCollection, FixtureRefusesUnknownDriveFields)
{
    EXPECT_EQ(kvsim_load_fixture_json(R"({"libraries": {"libkovanaqz": {"controllers": [
      {"number": 0, "drives": [{"deviceId": 1, "fwstate": 3}]}]}}})"),
              -1);
    EXPECT_NE(std::string(kvsim_last_error()).find("drives[0].fwstate"), std::string::npos) << kvsim_last_error();
    EXPECT_EQ(kvsim_load_fixture_json(R"({"libraries": {"libkovanaqz": {"controllers": [
      {"number": 0, "drives": [{"deviceId": 1, "intf": 16}]}]}}})"),
              -1);
    EXPECT_EQ(kvsim_load_fixture_json(R"({"libraries": {"libkovanaqz": {"controllers": [
      {"number": 0, "drives": [{"deviceId": 1, "pathInfo": {"sasAddr": [1, 2, 3]}}]}]}}})"),
              -1);
}
