// Enclosures and their elements: attributes, element kinds, numbering across
// enclosures and controllers, failed commands, the drive-id text and the
// bounds of hostile list and status records.
#include <string.h>

#include <string>
#include <vector>

#include "CDataCollector.h"
#include "CEnclosureInfo.h"
#include "kovanaqz/kovana.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Loads JSON fixtures into a simulated controller library and checks what enclosure collection
// publishes. start() leaves the global holders filled, and the tests read them back by position
// and attribute name. Tests that change the simulator afterwards call collectEnclosures() to run
// the collection again. The bounds tests go one level lower and replace the raw list and status
// replies with hand-built records. Holders, simulator rules and the command log are shared global
// state, so a test clears the log or the rules before it counts commands or installs new replies.
int intAt(CBaseHolder& h, int index, const char* name)
{
    // The odd start value exposes a getter that returns 1 without storing anything. The check
    // below is not fatal, so after a failed lookup the caller compares against -7777.
    int v = -7777;
    EXPECT_EQ(h.getValueByIndex(index, const_cast<char*>(name), v), 1) << name << " at " << index;
    return v;
}

// The buffer starts with a known text, so a getter that reports success without writing shows up
// as "untouched" in the caller's comparison.
std::string textAt(CBaseHolder& h, int index, const char* name)
{
    char buf[512] = "untouched";
    EXPECT_EQ(h.getValueByIndex(index, const_cast<char*>(name), buf), 1) << name << " at " << index;
    return buf;
}

// Re-runs the collector as the refresh thread does, under the read lock.
void collectEnclosures()
{
    SyncForRead();
    // Zero is expected even where a test makes a list or status command fail: such a failure costs
    // one controller or one enclosure, not the whole run.
    EXPECT_EQ(GetEnclosureInfo(), 0);
    ReleaseSyncForRead();
}

using qztest::start;

int countOf(unsigned command) { return kvsim_log_count_of(command, KVSIM_ANY_CTRL); }

// The order is fans, slots, power supplies, sensors, alarms, SIMs. Expected counts are matched to
// it by position, so a change here must be repeated in the counts array of the attribute test.
std::vector<CBaseHolder*> elementHolders()
{
    return {&gEncFanInfoHolder, &gCEncSlotHolder, &gCEncPSHolder, &gCEncTSHolder, &gCEncAlarmInfoHolder,
            &gCEncSIMInfoHolder};
}

// The enclosure sits on the second library's controller, so that its
// controller position is 1.
const char kOneEnclosure[] = R"({"libraries": {
  "libkovanaqz": {"controllers": [{"number": 0}]},
  "libkovanaqz-2": {"controllers": [{"number": 5, "enclosures": [{
    "deviceId": 252, "index": 3, "isFault": 1, "slotOffset": 2, "type": 7,
    "slots": [{"pdId": 3, "status": 4}, {"pdId": 4}, {"pdId": 255}, {"pdId": "0xffff"},
              {"pdId": 10, "status": "0xffffffff"}],
    "pdCount": 3,
    "power_supplies": [{"status": 2}],
    "fans": [{"status": 0}, {"status": 5}],
    "temp_sensors": [{"ses": "01 7f 00 0f", "temperature": 45, "status": 0}],
    "alarms": [{"status": 1}],
    "sims": [{"status": 3}, {"status": 6}]
  }]}]}}})";

}  // namespace

TEST(Enclosures, EveryAttributeOfAnEnclosureAndOfEachElementKind)
{
    start(kOneEnclosure);
    // The adapter value is the controller's position across both libraries, 1, not its number 5,
    // and the enclosure id is a running position, 0, not the fixture's index 3. Slot 1 has no
    // status in the fixture and reads as code 0 plus one. Slot 4 has 0xffffffff, which wraps to 0
    // when one is added.
    const struct {
        CBaseHolder* holder;
        int index;
        const char* name;
        int value;
    } cases[] = {
        {&gEnclosureHolder, 0, "m_nAdpID", 1},
        {&gEnclosureHolder, 0, "m_nencloserID", 0},
        {&gEnclosureHolder, 0, "m_ndeviceId", 252},
        {&gEnclosureHolder, 0, "m_nencloserIndex", 3},
        {&gEnclosureHolder, 0, "m_nslotCount", 5},
        {&gEnclosureHolder, 0, "m_npsCount", 1},
        {&gEnclosureHolder, 0, "m_nfanCount", 2},
        {&gEnclosureHolder, 0, "m_ntempSensorCount", 1},
        {&gEnclosureHolder, 0, "m_nalarmCount", 1},
        {&gEnclosureHolder, 0, "m_nSIMCount", 2},
        {&gEnclosureHolder, 0, "m_nisFault", 1},
        {&gEnclosureHolder, 0, "m_npdCount", 3},
        // Status values are the library's code plus one.
        {&gCEncSlotHolder, 0, "m_nSlotStatus", 5},
        {&gCEncSlotHolder, 1, "m_nSlotStatus", 1},
        {&gCEncSlotHolder, 4, "m_nSlotStatus", 0},
        {&gCEncSlotHolder, 4, "m_nSlotID", 4},
        {&gCEncPSHolder, 0, "m_nPSID", 0},
        {&gCEncPSHolder, 0, "m_nPSStatus", 3},
        {&gEncFanInfoHolder, 1, "m_nfanID", 1},
        {&gEncFanInfoHolder, 0, "m_nfanStatus", 1},
        {&gEncFanInfoHolder, 1, "m_nfanStatus", 6},
        {&gCEncTSHolder, 0, "m_nTSID", 0},
        {&gCEncTSHolder, 0, "m_nTemp", 45},
        {&gCEncTSHolder, 0, "m_nTSStatus", 1},
        {&gCEncAlarmInfoHolder, 0, "m_nAlarmID", 0},
        {&gCEncAlarmInfoHolder, 0, "m_nAlarmStatus", 2},
        {&gCEncSIMInfoHolder, 1, "m_nSIMID", 1},
        {&gCEncSIMInfoHolder, 0, "m_nSIMStatus", 4},
        {&gCEncSIMInfoHolder, 1, "m_nSIMStatus", 7},
    };
    // Naming the attribute in the message matters, because one shared line does the comparison for
    // the whole table.
    for (const auto& c : cases)
        EXPECT_EQ(intAt(*c.holder, c.index, c.name), c.value) << c.name << " at " << c.index;
    // Drive ids 3, 4 and 10; 0x00FF and 0xFFFF mark empty slots.
    EXPECT_EQ(textAt(gEnclosureHolder, 0, "m_szpdIds"), "3 4 10 ");

    // Same order as elementHolders(): 2 fans, 5 slots, then one each of power supply, sensor and
    // alarm, and 2 SIMs. Slots without a drive still count as slots.
    const int counts[] = {2, 5, 1, 1, 1, 2};
    std::vector<CBaseHolder*> holders = elementHolders();
    for (size_t k = 0; k < holders.size(); k++) {
        // Fatal, because the loop below reads instances up to this count.
        ASSERT_EQ(holders[k]->getNoOfInstance(), counts[k]) << k;
        for (int i = 0; i < counts[k]; i++) {
            EXPECT_EQ(intAt(*holders[k], i, "m_nAdpID"), 1);
            EXPECT_EQ(intAt(*holders[k], i, "m_nencloserID"), 0);
        }
        // No element class has a text attribute.
        char buf[512] = "untouched";
        // Even names that are valid for the integer getter are refused by the text getter, and a
        // refusal must leave the caller's buffer as it was.
        for (const char* name : {"m_szpdIds", "m_nAdpID", "m_nencloserID", ""})
            EXPECT_EQ(holders[k]->getValueByIndex(0, const_cast<char*>(name), buf), -1) << name;
        EXPECT_STREQ(buf, "untouched");
    }

    // Strict names: the base field's own name is not an attribute here.
    int v = 99;
    // Near misses must fail: another spelling, a difference in case only, a text attribute asked
    // for as an integer, and an attribute of an element class.
    for (const char* name : {"m_nAdapterID", "m_nadpID", "m_szpdIds", "m_nTemp"})
        EXPECT_EQ(gEnclosureHolder.getValueByIndex(0, const_cast<char*>(name), v), -1) << name;
    // A null name is refused like an unknown one instead of being dereferenced.
    EXPECT_EQ(gEnclosureHolder.getValueByIndex(0, nullptr, v), -1);
    EXPECT_EQ(gCEncTSHolder.getValueByIndex(0, const_cast<char*>("m_nSlotID"), v), -1);
    // One check covers the refused integer lookups above: none of them may write to the output.
    EXPECT_EQ(v, 99);
    float f = 2.5f;
    // The name is valid here, so it is the float type that is refused.
    EXPECT_EQ(gEnclosureHolder.getValueByIndex(0, const_cast<char*>("m_nAdpID"), f), -1);
    // Attributes are read-only through this interface; the next line confirms that the refused
    // write left the value at 1.
    EXPECT_EQ(gEnclosureHolder.setValueByIndex(0, const_cast<char*>("m_nisFault"), 0), -1);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nisFault"), 1);
}

TEST(Enclosures, SendsTheListAndStatusCommandsAsTheLibraryExpects)
{
    start(kOneEnclosure);
    std::vector<kvsim_log_entry> log = qztest::commandLog();
    // Start-up sends other commands too, so the enclosure commands are picked out, keeping their
    // order.
    std::vector<kvsim_log_entry> ours;
    for (const kvsim_log_entry& e : log)
        if (e.command == KV_GET_ENCL_LIST || e.command == KV_GET_ENCL_STATUS)
            ours.push_back(e);
    // Two lists and one status: the first controller has no enclosure and so gets no status
    // command.
    ASSERT_EQ(ours.size(), 3u);
    // One list per controller, a status for the enclosure by its device id.
    EXPECT_EQ(ours[0].command, (unsigned)KV_GET_ENCL_LIST);
    // The id combines the library's position, counted from 1, with the controller's number inside
    // that library; the second controller is therefore (2, 5).
    EXPECT_EQ(ours[0].ctrl_id, KV_MAKE_CTRL_ID(1, 0));
    EXPECT_EQ(ours[0].data_size, 4616u);
    EXPECT_EQ(ours[0].ref, 0u);
    EXPECT_EQ(ours[1].command, (unsigned)KV_GET_ENCL_LIST);
    EXPECT_EQ(ours[1].ctrl_id, KV_MAKE_CTRL_ID(2, 5));
    EXPECT_EQ(ours[2].command, (unsigned)KV_GET_ENCL_STATUS);
    EXPECT_EQ(ours[2].ctrl_id, KV_MAKE_CTRL_ID(2, 5));
    // The status command addresses the enclosure by device id 252, not by its index 3 or its
    // running position 0.
    EXPECT_EQ(ours[2].ref, 252u);
    EXPECT_EQ(ours[2].data_size, 1024u);
    EXPECT_EQ(ours[2].param, 0u);
}

TEST(Enclosures, NumbersRunAcrossEnclosuresAndControllersAndRestartEachRun)
{
    // Both controllers carry number 0 in different libraries, so only their positions tell them
    // apart. The first enclosure has no slots and the third no fans, which shows that each element
    // kind keeps its own running number.
    const char fixture[] = R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0, "enclosures": [
          {"deviceId": 10, "isFault": 2, "fans": [{"status": 0}, {"status": 0}]}]}]},
      "libkovanaqz-2": {"controllers": [{"number": 0, "enclosures": [
          {"deviceId": 20, "isFault": 0, "fans": [{"status": 0}, {"status": 0}], "slots": [{}, {}]},
          {"deviceId": 21, "slots": [{}]}]}]}}})";
    start(fixture);
    // The second pass repeats the same checks after a new collection. Counters that were not
    // reset, or holders that were not emptied, would give ids starting at 3 or six enclosures
    // instead of three.
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(gEnclosureHolder.getNoOfInstance(), 3);
        const int adp[] = {0, 1, 1}, dev[] = {10, 20, 21};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(intAt(gEnclosureHolder, i, "m_nencloserID"), i);
            EXPECT_EQ(intAt(gEnclosureHolder, i, "m_nAdpID"), adp[i]);
            EXPECT_EQ(intAt(gEnclosureHolder, i, "m_ndeviceId"), dev[i]);
        }
        EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nisFault"), 0);  // only 1 means faulty
        ASSERT_EQ(gEncFanInfoHolder.getNoOfInstance(), 4);
        // Fan ids do not restart for each enclosure: fans 0 and 1 belong to enclosure 0, fans 2
        // and 3 to enclosure 1.
        const int fanEnclosure[] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(intAt(gEncFanInfoHolder, i, "m_nfanID"), i);
            EXPECT_EQ(intAt(gEncFanInfoHolder, i, "m_nencloserID"), fanEnclosure[i]);
        }
        ASSERT_EQ(gCEncSlotHolder.getNoOfInstance(), 3);
        // Enclosure 0 has no slots, so slot 0 already belongs to enclosure 1.
        const int slotEnclosure[] = {1, 1, 2};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(intAt(gCEncSlotHolder, i, "m_nSlotID"), i);
            EXPECT_EQ(intAt(gCEncSlotHolder, i, "m_nencloserID"), slotEnclosure[i]);
        }
        collectEnclosures();
    }
}

TEST(Enclosures, AFailedStatusKeepsTheEnclosureWithoutElementsAndAFailedListSkipsTheController)
{
    const char fixture[] = R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0, "enclosures": [{"deviceId": 7, "fans": [{}]}]},
                                      {"number": 1, "enclosures": [
          {"deviceId": 30, "fans": [{}, {}], "slots": [{}]},
          {"deviceId": 31, "fans": [{}, {}]}]}]}}})";
    // The first collection runs without failures and fills the holders. The rules come afterwards,
    // so the new run also has to remove what the first one published.
    start(fixture);
    kvsim_fail(KV_GET_ENCL_LIST, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, 0x0C, 0);
    // The reference limits the failure to enclosure 30; enclosure 31 on the same controller still
    // gets its status. The final 1 has the reply written although the command fails.
    kvsim_fail(KV_GET_ENCL_STATUS, KVSIM_ANY_CTRL, KVSIM_REF_ENCL(30), 0, 0x0D, 1);
    // Drops the commands of the first collection, so that the count at the end covers the new run
    // alone.
    kvsim_log_clear();
    collectEnclosures();

    // Enclosure 7 is gone with its controller's list. Numbering starts at 0 with enclosure 30,
    // while the adapter value stays at the controller's real position, 1.
    ASSERT_EQ(gEnclosureHolder.getNoOfInstance(), 2);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_ndeviceId"), 30);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nencloserID"), 0);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nfanCount"), 2);  // from the list record
    EXPECT_EQ(intAt(gEnclosureHolder, 1, "m_nencloserID"), 1);
    EXPECT_EQ(intAt(gEnclosureHolder, 1, "m_nAdpID"), 1);
    // Even with the status written before the failure, nothing of it is used.
    EXPECT_EQ(gCEncSlotHolder.getNoOfInstance(), 0);
    // The two fans left are those of enclosure 31. They are numbered from 0, because the fans of
    // enclosure 30 were not published and used up no ids.
    ASSERT_EQ(gEncFanInfoHolder.getNoOfInstance(), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(intAt(gEncFanInfoHolder, i, "m_nfanID"), i);
        EXPECT_EQ(intAt(gEncFanInfoHolder, i, "m_nencloserID"), 1);
    }
    // One failed and one answered status; the controller without a list is not asked for any.
    EXPECT_EQ(countOf(KV_GET_ENCL_STATUS), 2);
}

TEST(Enclosures, AnEmptyListSendsNoStatusAndHeaderCountsOutrankTheListRecord)
{
    // The counts 5 and 0 contradict the arrays of two fans and three power supplies on purpose, so
    // that the two sources can be told apart.
    const char fixture[] = R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0},
          {"number": 1, "enclosures": [{"deviceId": 9, "fanCount": 5, "psCount": 0,
                                        "fans": [{"status": 1}, {"status": 2}], "power_supplies": [{}, {}, {}]}]}]}}})";
    start(fixture);
    EXPECT_EQ(countOf(KV_GET_ENCL_LIST), 2);
    EXPECT_EQ(countOf(KV_GET_ENCL_STATUS), 1);
    // The count attributes repeat the list record, while the number of element objects follows the
    // status reply: the enclosure says 5 fans, yet 2 fan objects exist.
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nfanCount"), 5);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_npsCount"), 0);
    EXPECT_EQ(gEncFanInfoHolder.getNoOfInstance(), 2);
    EXPECT_EQ(gCEncPSHolder.getNoOfInstance(), 3);
    EXPECT_EQ(intAt(gEncFanInfoHolder, 1, "m_nfanStatus"), 3);
}

TEST(Enclosures, AnUnsupportedControllerIsSkippedWithoutAnyCommand)
{
    const char fixture[] = R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0, "enclosures": [{"deviceId": 1}]},
                                      {"number": 1, "enclosures": [{"deviceId": 2}]}]}}})";
    start(fixture);
    // The controller holder is changed under the same lock that collectEnclosures() takes.
    SyncForRead();
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new qztest::UnsupportedController());  // the second controller has no object: processed
    ReleaseSyncForRead();
    kvsim_log_clear();
    collectEnclosures();
    // The unsupported controller gets no list command at all, while a position without a
    // controller object is still asked.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_ENCL_LIST, KV_MAKE_CTRL_ID(1, 0)), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_GET_ENCL_LIST, KV_MAKE_CTRL_ID(1, 1)), 1);
    ASSERT_EQ(gEnclosureHolder.getNoOfInstance(), 1);
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_ndeviceId"), 2);
    // Skipping the first controller does not shift the second one, which keeps position 1.
    EXPECT_EQ(intAt(gEnclosureHolder, 0, "m_nAdpID"), 1);
}

// ---- hostile records ---------------------------------------------------------
namespace {

// It has no enclosures of its own, so what the bounds tests see comes from the replies they
// install.
const char kOneController[] = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]}}})";

// Drive ids must be set to 0xFFFF after the zeroing, because 0 is a valid drive id and a zeroed
// record would list drive 0 for its scanned slots.
VX_ENCL_LIST emptyList()
{
    VX_ENCL_LIST l;
    memset(&l, 0, sizeof l);
    for (VX_ENCL_INFO& e : l.encl)
        for (U16& id : e.pdId)
            id = 0xFFFF;
    return l;
}

// Replies with the complete record whatever its count field claims, so a wrong count never comes
// with more data.
void answerList(const VX_ENCL_LIST& l)
{
    kvsim_override(KV_GET_ENCL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &l, sizeof l, 0);
}

void answerStatus(const std::vector<U8>& bytes)
{
    kvsim_override(KV_GET_ENCL_STATUS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, bytes.data(), (unsigned)bytes.size(), 0);
}

// Builds a status reply: seven 32-bit header words, then 8-byte entries up to the end of the
// buffer. Word 0 stays zero and the counts fill words 1 to 6 in the order slots, power supplies,
// fans, sensors, alarms, SIMs, so at most six may be passed. Entries are written regardless of the
// counts, which lets a test claim more than the buffer holds.
std::vector<U8> statusBuffer(std::initializer_list<U32> counts, U32 fill)
{
    std::vector<U8> b(KV_ENCL_STATUS_BUF_SIZE);
    U32 head[7] = {0};
    size_t i = 1;
    for (U32 c : counts)
        head[i++] = c;
    memcpy(b.data(), head, sizeof head);
    // Stops before an entry that would not fit whole. With 1024 bytes, 28 for the header and 124
    // entries of 8 make 1020, and the last 4 bytes stay zero.
    for (size_t at = sizeof head; at + 8 <= b.size(); at += 8) {
        // The third byte is what a sensor publishes as its temperature, so each entry read as a
        // sensor gives 30.
        U8 ses[4] = {0, 0, 30, 0};
        memcpy(&b[at], ses, 4);
        memcpy(&b[at + 4], &fill, 4);
    }
    return b;
}

}  // namespace

TEST(EnclosureBounds, DriveIdScanStaysInsideTheSlotsAndTheText)
{
    start(kOneController);
    struct Case {
        const char* what;
        U8 slotOffset, slotCount;
        std::vector<std::pair<int, U16>> ids;  // slot, id
        std::string expected;
    };
    std::vector<std::pair<int, U16>> full;
    for (int j = 0; j < 64; j++)
        full.push_back({j, 60000});
    std::string cut;
    for (int j = 0; j < 21; j++)  // 21 x "60000 " = 126 characters, the 22nd does not fit whole
        cut += "60000 ";
    // In the second case offset 2 and count 3 scan slots 2, 3 and 4: id 6, an empty slot, and id
    // 0, giving "6 0 ", while the ids in slots 1 and 5 lie outside. In the third, 60 + 8 would
    // reach slot 67 but the scan ends at slot 63. An offset of 200 starts past the slots and
    // yields an empty text.
    const Case cases[] = {
        {"no drives", 0, 12, {}, ""},
        {"only the scanned slots", 2, 3, {{1, 5}, {2, 6}, {4, 0}, {5, 7}}, "6 0 "},
        {"slots 60 to 63 of 60 + 8", 60, 8, {{59, 1}, {60, 60}, {63, 63}}, "60 63 "},
        {"offset beyond the slots", 200, 100, {{0, 1}}, ""},
        {"a full enclosure is cut at a whole id", 0, 64, full, cut},
    };
    for (const Case& c : cases) {
        VX_ENCL_LIST l = emptyList();
        // A second record is announced so that the memory after the first one's slots holds known
        // values that would show up in the text.
        l.count = 2;
        l.encl[0].slotOffset = c.slotOffset;
        l.encl[0].slotCount = c.slotCount;
        for (const auto& p : c.ids)
            l.encl[0].pdId[p.first] = p.second;
        // What an overrun would read next: the next record's leading bytes.
        l.encl[1].deviceId = 4321;
        l.encl[1].index = 0x11;
        // Removes the reply of the previous case, so the new list is the one in force.
        kvsim_clear_rules();
        answerList(l);
        collectEnclosures();
        ASSERT_EQ(gEnclosureHolder.getNoOfInstance(), 2) << c.what;
        EXPECT_EQ(textAt(gEnclosureHolder, 0, "m_szpdIds"), c.expected) << c.what;
    }
}

TEST(EnclosureBounds, AListCountBeyondItsRoomPublishesTheRecordsItHolds)
{
    start(kOneController);
    // 33 is one more than the record's room. 0xFFFFFFFF would become -1 as a signed number, and a
    // signed loop limit would then publish nothing instead of 32 enclosures.
    for (U32 count : {33u, 0xFFFFFFFFu}) {
        VX_ENCL_LIST l = emptyList();
        l.count = count;
        for (U32 i = 0; i < VX_MAX_ENCL; i++)
            l.encl[i].deviceId = (U16)(100 + i);
        kvsim_clear_rules();
        answerList(l);
        kvsim_log_clear();
        collectEnclosures();
        ASSERT_EQ(gEnclosureHolder.getNoOfInstance(), 32) << count;
        EXPECT_EQ(intAt(gEnclosureHolder, 31, "m_ndeviceId"), 131);
        // The bound holds for the commands as well: one status for each of the 32 records and none
        // for the claimed rest.
        EXPECT_EQ(countOf(KV_GET_ENCL_STATUS), 32);
    }
}

TEST(EnclosureBounds, StatusCountsBeyondTheBufferPublishWhatFits)
{
    start(kOneController);
    VX_ENCL_LIST l = emptyList();
    l.count = 1;
    l.encl[0].deviceId = 5;
    // Kinds share one run of 124 entries and are served in header order. In the first case 100
    // slots leave 24 entries for the 50 claimed fans; in the second 20 + 20 + 20 + 20 + 44 use up
    // all 124, so no SIM is left. A count of 0xFFFFFFF0 times 8 bytes wraps to 0xFFFFFF80 in 32
    // bits, so the later kinds must stay empty rather than be read from a wrapped offset.
    const struct {
        const char* what;
        std::initializer_list<U32> counts;  // slots, ps, fans, sensors, alarms, sims
        int published[6];                   // in that order
    } cases[] = {
        {"fans cut at the end", {100, 0, 50, 0, 0, 0}, {100, 0, 24, 0, 0, 0}},
        {"all kinds, sims left out", {20, 20, 20, 20, 44, 9}, {20, 20, 20, 20, 44, 0}},
        {"hostile counts", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         {124, 0, 0, 0, 0, 0}},
        {"a huge first count hides the rest", {0xFFFFFFF0, 3, 3, 3, 3, 3}, {124, 0, 0, 0, 0, 0}},
        {"exactly full", {0, 0, 0, 124, 0, 0}, {0, 0, 0, 124, 0, 0}},
    };
    // Follows the header's order, not that of elementHolders(), so that index k matches
    // published[k].
    CBaseHolder* holders[6] = {&gCEncSlotHolder, &gCEncPSHolder, &gEncFanInfoHolder,
                               &gCEncTSHolder,   &gCEncAlarmInfoHolder, &gCEncSIMInfoHolder};
    for (const auto& c : cases) {
        kvsim_clear_rules();
        answerList(l);
        answerStatus(statusBuffer(c.counts, 0));
        collectEnclosures();
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(holders[k]->getNoOfInstance(), c.published[k]) << c.what << ", kind " << k;
    }
    // Every published sensor still reads its own entry.
    EXPECT_EQ(intAt(gCEncTSHolder, 123, "m_nTemp"), 30);
    // Code 0 plus one. These last reads need 124 sensors, so the "exactly full" case has to stay
    // last in the table.
    EXPECT_EQ(intAt(gCEncTSHolder, 123, "m_nTSStatus"), 1);
}
