// The battery backup unit: attributes against the simulator's records, the
// detail layouts by battery type, the status words, partial failures, the
// placeholder battery, the refresh on read and the bounds of its texts.
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "CBBU.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "kovanaqz/kovana.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Reads through getValue and requires the answer 1. If the look-up leaves the output alone, -7777
// comes back, which cannot be mistaken for -1, the value an unfilled integer attribute has, so the
// caller's comparison fails too.
int intAt(int index, const char* name)
{
    int v = -7777;
    EXPECT_EQ(gCBBUHolder.getValue(index, const_cast<char*>(name), v), 1) << name;
    return v;
}

// The text counterpart of intAt: an output left alone comes back as "untouched", distinct from the
// default "N/A". The return value is a std::string, so the local buffer is copied before it goes
// away.
std::string textAt(int index, const char* name)
{
    char buf[512] = "untouched";
    EXPECT_EQ(gCBBUHolder.getValue(index, const_cast<char*>(name), buf), 1) << name;
    return buf;
}

// Runs one collection between SyncForRead and ReleaseSyncForRead and hands back GetBBUInfo's
// result, so a test can check the status as well as the objects left in gCBBUHolder.
int collectBatteries()
{
    SyncForRead();
    int r = GetBBUInfo();
    ReleaseSyncForRead();
    return r;
}

using qztest::start;

// One controller of the first library with the battery object given.
std::string withBattery(const std::string& battery, const std::string& info = "{}")
{
    // An empty battery string leaves the "battery" key out altogether, which is how the
    // placeholder test gets a controller whose status command fails. Controller number 2 in the
    // first library is what KV_MAKE_CTRL_ID(1, 2) matches in the command log.
    return R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 2, "info": )" + info +
           (battery.empty() ? std::string() : R"(, "battery": )" + battery) + "}]}}}";
}

// Several values test a conversion. The current 0xfff6 is a signed 16-bit -10, and nextLearnTime
// 0xfffffffe reads as -2, while runTimeToEmpty 65535 has to stay positive. The resv1 bytes are the
// letters A to H rather than zeros, so a batteryFRU read that ran past its 8 characters would show
// them.
const char kFullBattery[] = R"({
  "status": {"batteryType": 2, "voltage": 4012, "current": "0xfff6", "temperature": 29,
             "fwStatus": {"packMissing": true, "chargeActive": true},
             "detail": {"gasGuageStatus": "0x00e0", "chargerStatus": 3, "relativeStateOfCharge": 96}},
  "capacity": {"relativeStateOfCharge": 96, "absoluteStateOfCharge": 92, "remainingCapacity": 1380,
               "fullChargeCapacity": 1440, "runTimeToEmpty": 65535, "averageTimeToEmpty": 601,
               "averageTimeToFull": 18, "cycleCount": 14, "maxError": 2,
               "remainingCapacityAlarm": 144, "reminingTimeAlarm": 10},
  "design": {"designCapacity": 1500, "designVoltage": 0, "serialNumber": 1234,
             "mfgName": "KVPOWER", "deviceName": "KBU08"},
  "properties": {"autoLearnPeriod": 2419200, "nextLearnTime": "0xfffffffe"},
  "fru": {"batteryFRU": "KV10823A", "resv1": "41 42 43 44 45 46 47 48"}
})";

// A name the catalog lists for the battery class.
std::vector<QzAttrInfo> batteryAttrs()
{
    // Finds the class by its holder name and copies its attribute list. With no such holder the
    // result is empty, so a caller that loops over it has to check for that first.
    for (size_t i = 0; i < kQzHolderCount; i++)
        if (strcmp(kQzHolders[i].holderName, "BBUHolder") == 0)
            return std::vector<QzAttrInfo>(kQzHolders[i].attrs, kQzHolders[i].attrs + kQzHolders[i].attrCount);
    return {};
}

}  // namespace

TEST(Battery, EveryAttributeFromTheFourRecordsAndTheFruRecord)
{
    start(withBattery(kFullBattery));
    ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 1);
    // Every expected value differs from the default -1, so an attribute that was never filled
    // cannot pass.
    const struct {
        const char* name;
        int value;
    } ints[] = {
        {"m_nAdapterID", 0},          {"m_nbbuID", 0},
        {"m_nbatteryType", 2},        {"m_nnextLearnTime", -2},
        {"m_nabsStateOfCharge", 92},  {"m_nfullChargeCapacity", 1440},
        {"m_naverageEmptyTime", 601}, {"m_ncycleCount", 14},
        {"m_nvoltage", 4012},         {"m_nautoLearnPeriod", 2419200},
        {"m_nrelStateOfCharge", 96},  {"m_ncapacityRemain", 1380},
        {"m_nrunTimeToEmpty", 65535}, {"m_navgTimeToFull", 18},
        {"m_nerrorMargin", 2},        {"m_ntemperature", 29},
        {"m_nchargerStatus", 3},      {"m_nRemainingCapAlarm", 144},
        {"m_nRemainingTimeAlarm", 10}, {"m_nCurrent", -10},
        {"m_nGasGaugeStatus", 0xe0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(intAt(0, c.name), c.value) << c.name;
    // The serial number and the two design values are numbers in the record but are published as
    // texts. In the status text only packMissing brings a trailing space, so the text ends right
    // after chargeActive.
    const struct {
        const char* name;
        const char* value;
    } texts[] = {
        {"m_szmfgName", "KVPOWER"},
        {"m_szdeviceName", "KBU08"},
        {"m_szserialNumber", "1234"},
        {"m_szfirmwareStatus", "packMissing chargeActive"},
        {"m_szBbuFRU", "KV10823A"},  // the full 8 characters, nothing of the bytes after them
        {"m_szdesignVoltage", "0"},
        {"m_szdesignCapacity", "1500"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(textAt(0, c.name), c.value) << c.name;
    // The catalog lists exactly these attributes.
    EXPECT_EQ(batteryAttrs().size(), sizeof ints / sizeof ints[0] + sizeof texts / sizeof texts[0]);

    // Lenient: any other name answers 1 and leaves the output alone.
    int v = 55;
    char buf[16] = "keep";
    // These miss in different ways: a name not in the class, a text name asked for as an integer,
    // an empty name and one that differs only in case. All share v, which is checked once after
    // the null name.
    for (const char* name : {"m_nSupported", "m_szfirmwareStatus", "", "m_nbbuid"})
        EXPECT_EQ(gCBBUHolder.getValue(0, const_cast<char*>(name), v), 1) << name;
    for (const char* name : {"m_nCurrent", "m_szBbuFRU ", ""})
        EXPECT_EQ(gCBBUHolder.getValue(0, const_cast<char*>(name), buf), 1) << name;
    EXPECT_EQ(gCBBUHolder.getValue(0, nullptr, v), 1);
    EXPECT_EQ(gCBBUHolder.getValue(0, nullptr, buf), 1);
    EXPECT_EQ(v, 55);
    EXPECT_STREQ(buf, "keep");
    float f = 1.5f;
    // Float reads and writes are not lenient: they answer -1 even for a name that exists as an
    // integer.
    EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), f), -1);
    EXPECT_EQ(gCBBUHolder.setValueByIndex(0, const_cast<char*>("m_nvoltage"), 1), -1);
}

TEST(Battery, SendsTheFiveCommandsInOrderWithTheFirmwareInput)
{
    start(withBattery(kFullBattery));
    // Starting up has already collected once, so the log is emptied to leave just the commands of
    // the collection below.
    kvsim_log_clear();
    EXPECT_EQ(collectBatteries(), 0);
    std::vector<kvsim_log_entry> log = qztest::commandLog();
    ASSERT_EQ(log.size(), 5u);
    const struct {
        unsigned command, size;
    } expected[] = {
        {KV_GET_BBU_STATUS, 64},      {KV_GET_BBU_CAPACITY_INFO, 48}, {KV_GET_BBU_DESIGN_INFO, 64},
        {KV_GET_BBU_PROPERTIES, 32}, {KV_DCMD_PASSTHRU, (unsigned)sizeof(KV_DCMD_INPUT_T)},
    };
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(log[i].command, expected[i].command) << i;
        EXPECT_EQ(log[i].data_size, expected[i].size) << i;
        EXPECT_EQ(log[i].ctrl_id, KV_MAKE_CTRL_ID(1, 2)) << i;
        EXPECT_EQ(log[i].ref, 0u) << i;
        EXPECT_EQ(log[i].param, 0u) << i;
    }
    // Index 4 is the fifth command, the pass-through. Its logged bytes are copied into a real
    // structure after the size check, so the fields can be compared by name.
    std::vector<unsigned char> sent = qztest::loggedData(4);
    ASSERT_EQ(sent.size(), sizeof(KV_DCMD_INPUT_T));
    KV_DCMD_INPUT_T in;
    memcpy(&in, sent.data(), sizeof in);
    EXPECT_EQ(in.dataTransferLength, 32u);
    EXPECT_EQ(in.opCode, 0x010E0302u);
    EXPECT_EQ(in.controlCode, 0u);
    EXPECT_EQ(in.flags, 2);
    const unsigned char zero[12] = {0};
    EXPECT_EQ(memcmp(in.mbox.b, zero, sizeof zero), 0);
    // The buffer address differs from run to run, so the test can only ask that one was given.
    EXPECT_TRUE(in.pData != nullptr);
}

TEST(Battery, DetailLayoutByBatteryType)
{
    start(withBattery(kFullBattery));
    // Expected result by type: type 1 gives the gas gauge only, type 2 gives both words, and types
    // 0 and 3 give neither, so both stay at -1.
    const struct {
        int type;
        int gasGauge, charger;
    } cases[] = {{0, -1, -1}, {1, 0x1234, -1}, {2, 0x1234, 0x0506}, {3, -1, -1}};
    for (const auto& c : cases) {
        // Both layouts share the gas gauge word; chargerStatus is bytes 4-5.
        qztest::loadFixture(withBattery(R"({"status": {"batteryType": )" + std::to_string(c.type) +
                                        R"(, "detail": {"gasGuageStatus": "0x1234"}}})"));
        // The same detail bytes are sent for every type, so batteryType alone decides what is
        // published. For type 1 the 0x0506 is present in the record and still must not appear as
        // the charger status.
        VX_BBU_STATUS st;
        memset(&st, 0, sizeof st);
        st.batteryType = (U8)c.type;
        st.detail.bbu.gasGuageStatus = 0x1234;
        st.detail.bbu.chargerStatus = 0x0506;
        // The rule of the previous case is dropped before the new one is set, so each collection
        // sees the record built in this round.
        kvsim_clear_rules();
        kvsim_override(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &st, sizeof st, 0);
        collectBatteries();
        ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 1);
        EXPECT_EQ(intAt(0, "m_nbatteryType"), c.type);
        EXPECT_EQ(intAt(0, "m_nGasGaugeStatus"), c.gasGauge) << c.type;
        EXPECT_EQ(intAt(0, "m_nchargerStatus"), c.charger) << c.type;
    }
}

TEST(Battery, StatusWordsInTheirOrderWithBitNineBeforeBitEight)
{
    start(withBattery(kFullBattery));
    // Only the first three words carry a trailing space; the later ones run together. This text
    // has 117 characters, and either remaining word adds 17, making 134, which is over the limit
    // of 127.
    const std::string firstEight =
        "packMissing voltageLow temperatureHigh chargeActivedischargeActivelearnCycleRequestedlearnCycleActive"
        "learnCycleFailed";
    // The 0x2FE case shows that the cut depends on length and not on the number of words: bits 1
    // to 7 give 105 characters and bit 9 adds 17, so all 122 fit. In 0x300 both high bits are set
    // and the word of bit 9 comes first.
    const struct {
        U32 fwStatus;
        std::string text;
    } cases[] = {
        {0, "N/A"},
        {0x003, "packMissing voltageLow "},
        {0x004, "temperatureHigh "},
        {0x018, "chargeActivedischargeActive"},
        {0x0E0, "learnCycleRequestedlearnCycleActivelearnCycleFailed"},
        {0x100, "learnCycleTimeout"},
        {0x300, "i2cErrorsDetectedlearnCycleTimeout"},
        {0xFFFFFC00, "N/A"},  // bits 10 to 31 have no word
        // All ten words make 151 characters: cut after the last whole word.
        {0x3FF, firstEight},
        {0xFFFFFFFF, firstEight},
        {0x2FE, "voltageLow temperatureHigh chargeActivedischargeActivelearnCycleRequestedlearnCycleActive"
                "learnCycleFailedi2cErrorsDetected"},
    };
    for (const auto& c : cases) {
        VX_BBU_STATUS st;
        memset(&st, 0, sizeof st);
        st.batteryType = 2;
        st.fwStatus.w = c.fwStatus;
        kvsim_clear_rules();
        kvsim_override(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &st, sizeof st, 0);
        collectBatteries();
        ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 1);
        EXPECT_EQ(textAt(0, "m_szfirmwareStatus"), c.text) << std::hex << c.fwStatus;
    }
    // Checks the expected text itself: the eight words have to fit the limit, or the two cut cases
    // would prove nothing.
    EXPECT_LE(firstEight.size(), 127u);
}

TEST(Battery, AFailedLaterCommandLeavesOnlyItsAttributesAtTheirDefaults)
{
    start(withBattery(kFullBattery));
    // Each row names a command to fail, the attributes that come from its reply and the result of
    // the collection. A failure in the middle gives 0, because the status of a later command that
    // succeeds replaces it.
    const struct {
        unsigned command;
        std::vector<const char*> ints, texts;
        int result;
    } cases[] = {
        {KV_GET_BBU_CAPACITY_INFO,
         {"m_nrelStateOfCharge", "m_nabsStateOfCharge", "m_ncapacityRemain", "m_nfullChargeCapacity",
          "m_nrunTimeToEmpty", "m_naverageEmptyTime", "m_navgTimeToFull", "m_ncycleCount", "m_nerrorMargin",
          "m_nRemainingCapAlarm", "m_nRemainingTimeAlarm"},
         {},
         0},
        {KV_GET_BBU_DESIGN_INFO,
         {},
         {"m_szmfgName", "m_szdeviceName", "m_szserialNumber", "m_szdesignVoltage", "m_szdesignCapacity"},
         0},
        {KV_GET_BBU_PROPERTIES, {"m_nnextLearnTime", "m_nautoLearnPeriod"}, {}, 0},
        {KV_DCMD_PASSTHRU, {}, {"m_szBbuFRU"}, 0x21},  // the last command's status is the result
    };
    for (const auto& c : cases) {
        // Removes the failure set for the previous row, so that exactly one command fails in each
        // collection.
        kvsim_clear_rules();
        kvsim_fail(c.command, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x21, 1);
        EXPECT_EQ(collectBatteries(), c.result) << c.command;
        ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 1);
        for (const char* n : c.ints)
            EXPECT_EQ(intAt(0, n), -1) << n;
        for (const char* n : c.texts)
            EXPECT_EQ(textAt(0, n), "N/A") << n;
        // The rest is filled as usual.
        EXPECT_EQ(intAt(0, "m_nvoltage"), 4012);
        EXPECT_EQ(textAt(0, "m_szfirmwareStatus"), "packMissing chargeActive");
        // The FRU command is sent last, so a filled FRU text shows that the collection went on
        // after the failed command.
        if (c.command != KV_DCMD_PASSTHRU) {
            EXPECT_EQ(textAt(0, "m_szBbuFRU"), "KV10823A");
        }
        if (c.command != KV_GET_BBU_CAPACITY_INFO) {
            EXPECT_EQ(intAt(0, "m_ncycleCount"), 14);
        }
    }
}

TEST(Battery, WithoutStatusAPlaceholderOnlyWhenTheControllerSaysABatteryIsFitted)
{
    // Bit 0 of hwPresent says whether a battery is fitted: 1 has only that bit set, and 0xfffffffe
    // has every bit except that one. The third row says fitted, but the failing command keeps that
    // answer from arriving.
    const struct {
        const char* what;
        const char* info;
        bool failInfo;
        int objects;
    } cases[] = {
        {"battery fitted", R"({"hwPresent": 1})", false, 1},
        {"no battery fitted", R"({"hwPresent": "0xfffffffe"})", false, 0},
        {"controller information fails too", R"({"hwPresent": 1})", true, 0},
    };
    start(withBattery(""));
    std::vector<QzAttrInfo> attrs = batteryAttrs();
    // An empty list would let the loop over the attributes below pass without checking anything.
    ASSERT_FALSE(attrs.empty());
    for (const auto& c : cases) {
        qztest::loadFixture(withBattery("", c.info));
        kvsim_clear_rules();
        if (c.failInfo)
            kvsim_fail(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x31, 0);
        kvsim_log_clear();
        int r = collectBatteries();
        // The result is that of the controller information command. The failed status command
        // before it does not show: the first two rows return 0.
        EXPECT_EQ(r, c.failInfo ? 0x31 : 0) << c.what;
        // Without a status the other battery commands are not tried; the controller information is
        // asked for once instead.
        EXPECT_EQ(kvsim_log_count_of(KV_GET_BBU_CAPACITY_INFO, KVSIM_ANY_CTRL), 0) << c.what;
        EXPECT_EQ(kvsim_log_count_of(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL), 1) << c.what;
        ASSERT_EQ(gCBBUHolder.getNoOfInstance(), c.objects) << c.what;
        if (c.objects == 0)
            continue;
        // The placeholder holds nothing but defaults. Even m_nAdapterID and m_nbbuID are -1, so it
        // cannot be matched to its controller by number.
        for (const QzAttrInfo& a : attrs) {
            if (a.kind == QZ_KIND_INT)
                EXPECT_EQ(intAt(0, a.name), -1) << a.name;
            else
                EXPECT_EQ(textAt(0, a.name), "N/A") << a.name;
        }
        // The controller information record as sent: 2048 zeroed bytes.
        std::vector<kvsim_log_entry> log = qztest::commandLog();
        // Two commands in all: the battery status, then the controller information at index 1.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].data_size, 2048u);
    }
}

TEST(Battery, NumbersByControllerPositionAndSkipsAnUnsupportedController)
{
    // Three controllers at positions 0, 1 and 2. The last one has number 0 in its own library, so
    // its expected ID of 2 can only come from its position in the whole list.
    const char fixture[] = R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0, "battery": {"status": {"voltage": 1}}},
                                      {"number": 1, "battery": {"status": {"voltage": 2}}}]},
      "libkovanaqz-2": {"controllers": [{"number": 0, "battery": {"status": {"voltage": 3}}}]}}})";
    start(fixture);
    // Replaces the published adapters with a single unsupported one at position 0, under the lock.
    // Positions 1 and 2 then have no adapter object, and their batteries are still collected.
    SyncForRead();
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new qztest::UnsupportedController());
    ReleaseSyncForRead();
    kvsim_log_clear();
    collectBatteries();
    // The unsupported controller is passed over before any status command goes to it.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_BBU_STATUS, KV_MAKE_CTRL_ID(1, 0)), 0);
    ASSERT_EQ(gCBBUHolder.getNoOfInstance(), 2);
    // Skipping leaves a gap in the IDs but not in the holder: index 0 holds battery 1 and index 1
    // holds battery 2.
    EXPECT_EQ(intAt(0, "m_nbbuID"), 1);
    EXPECT_EQ(intAt(0, "m_nAdapterID"), 1);
    EXPECT_EQ(intAt(0, "m_nvoltage"), 2);
    EXPECT_EQ(intAt(1, "m_nbbuID"), 2);
    EXPECT_EQ(intAt(1, "m_nAdapterID"), 2);
    EXPECT_EQ(intAt(1, "m_nvoltage"), 3);
}

TEST(Battery, AnEmptyControllerListLeavesTheHolderEmpty)
{
    // The start-up steps are done one by one here: storage first, then the fixture, then
    // InitializeDll, which finds no controller in it.
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": []}}})");
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(gCtrlList.count, 0);
    // Set back to zero so that the last check can only pass if this collection sets the time.
    gStartTime = 0;
    EXPECT_EQ(collectBatteries(), 0);
    EXPECT_EQ(gCBBUHolder.getNoOfInstance(), 0);
    EXPECT_NE(gStartTime, 0);  // the collector sets the refresh time when it was never set
}

TEST(BatteryBounds, RecordTextsWithoutTerminatorAreCutToTheirFields)
{
    start(withBattery(R"({"status": {}, "fru": {"batteryFRU": "ABCDEFGH", "resv1": "49 4a 4b 4c 4d 4e 4f 50"}})"));
    EXPECT_EQ(textAt(0, "m_szBbuFRU"), "ABCDEFGH");

    VX_BBU_DESIGN_INFO d;
    memset(&d, 'Z', sizeof d);  // every byte set: no terminator anywhere
    // Each name fills its field to the last byte and other nonzero bytes follow, so the length has
    // to come from the field size. An overrun would add letters to the expected text.
    memcpy(d.mfgName, "MMMMMMMMMMMM", 12);
    memcpy(d.deviceName, "DDDDDDDD", 8);
    // The highest 16-bit value must be printed as unsigned: 65535, not -1.
    d.serialNumber = 0xFFFF;
    d.designVoltage = 65535;
    d.designCapacity = 0;
    kvsim_override(KV_GET_BBU_DESIGN_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &d, sizeof d, 0);
    collectBatteries();
    EXPECT_EQ(textAt(0, "m_szmfgName"), "MMMMMMMMMMMM");
    EXPECT_EQ(textAt(0, "m_szdeviceName"), "DDDDDDDD");
    EXPECT_EQ(textAt(0, "m_szserialNumber"), "65535");
    EXPECT_EQ(textAt(0, "m_szdesignVoltage"), "65535");
    EXPECT_EQ(textAt(0, "m_szdesignCapacity"), "0");
}

// ---- refresh on read -----------------------------------------------------------
namespace {

// The fixtures of the refresh tests have one controller, and a collection sends it one status
// command, so this count is the number of refreshes.
int statusCommands() { return kvsim_log_count_of(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL); }

// Sets the last refresh `age` seconds back and reads, retrying when the
// clock ticked during the read so that the age is exact.
template <class Read>
void readAtAge(int age, Read read)
{
    for (;;) {
        // Emptied in every round, so the count seen afterwards belongs to the last round alone.
        kvsim_log_clear();
        time_t now = time(nullptr);
        gStartTime = now - age;
        read();
        if (time(nullptr) == now)
            return;
    }
}

}  // namespace

TEST(BatteryRefresh, AnIntegerReadRecollectsAfterMoreThanThirtySecondsOnly)
{
    start(withBattery(R"({"status": {"voltage": 100}})"));
    // The fixture changes behind the published object; only a refresh shows it.
    qztest::loadFixture(withBattery(R"({"status": {"voltage": 200}})"));
    int v = 0;
    // Exactly 30 seconds is still fresh: no command is sent and the old voltage of 100 is
    // returned.
    readAtAge(30, [&] { EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), v), 1); });
    EXPECT_EQ(statusCommands(), 0);
    EXPECT_EQ(v, 100);

    // Taken before the read, so the later check fails if gStartTime still holds the backdated
    // value, 31 seconds earlier.
    time_t before = time(nullptr);
    readAtAge(31, [&] { EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), v), 1); });
    EXPECT_EQ(statusCommands(), 1);
    EXPECT_EQ(v, 200);
    EXPECT_GE(gStartTime, before);  // the refresh time moves to the read

    // Right after a refresh the next read does not refresh again.
    kvsim_log_clear();
    // The refresh has just moved gStartTime, so the age is close to zero and the published value
    // is used.
    EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), v), 1);
    EXPECT_EQ(statusCommands(), 0);
}

TEST(BatteryRefresh, TextReadsUnlockedReadsAndTheCountNeverRecollect)
{
    start(withBattery(R"({"status": {"voltage": 100}})"));
    char buf[512];
    int v = 0;
    // An hour is far past the 30-second limit, so an integer read by index of m_nvoltage would
    // collect here. None of the four reads below may do so.
    readAtAge(3600, [&] {
        EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_szfirmwareStatus"), buf), 1);
        EXPECT_EQ(gCBBUHolder.getValue(0, const_cast<char*>("m_nvoltage"), v), 1);
        // Read last into v, so the 1 checked at the end is the number of batteries and no longer
        // the voltage of 100.
        EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nTotalObjectsCount"), v), 1);
        float f;
        // The result is left unchecked; the read is here only to show that asking for a float
        // sends no command.
        gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), f);
    });
    EXPECT_EQ(statusCommands(), 0);
    EXPECT_EQ(v, 1);
}

TEST(BatteryRefresh, TheFirstReadAfterStartUpOnlySetsTheClock)
{
    start(withBattery(R"({"status": {"voltage": 100}})"));
    // Zero means that no refresh time was ever set. Counted from zero the age would be far over 30
    // seconds, yet the read must only store the current time and return the published value.
    gStartTime = 0;
    kvsim_log_clear();
    int v = 0;
    EXPECT_EQ(gCBBUHolder.getValueByIndex(0, const_cast<char*>("m_nvoltage"), v), 1);
    EXPECT_EQ(statusCommands(), 0);
    EXPECT_NE(gStartTime, 0);
}
