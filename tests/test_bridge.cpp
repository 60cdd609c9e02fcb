// Routing of commands to the two libraries, the merged controller list, the
// library housekeeping commands and the shared formatting functions.
#include <string.h>

#include "CDataCollector.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Each library gets controllers numbered from 0, so fixtureWith(2, 1) stands for the ids (1, 0),
// (1, 1) and (2, 0). Only the first library carries a version, which the version test reads back
// as "3.8".
std::string fixtureWith(int first, int second, int secondType = 2, unsigned firstFlags = 0, unsigned secondFlags = 0)
{
    std::string f = R"({"libraries": {"libkovanaqz": {"flags": )" + std::to_string(firstFlags) +
                    R"(, "version": {"major": "3", "minor": "8"}, "controllers": [)";
    for (int i = 0; i < first; i++)
        f += (i ? "," : "") + std::string(R"({"number": )") + std::to_string(i) + "}";
    f += R"(]}, "libkovanaqz-2": {"flags": )" + std::to_string(secondFlags) + R"(, "controllers": [)";
    for (int i = 0; i < second; i++)
        f += (i ? "," : "") + std::string(R"({"number": )") + std::to_string(i) + R"(, "lib_type": )" +
             std::to_string(secondType) + "}";
    return f + "]}}}";
}

// Libraries and fixture have to be in place before InitializeDll, which already asks the simulator
// for the version and the controllers. The log is cleared last, so a test sees only the commands
// it causes itself.
void start(const std::string& fixture, bool first = true, bool second = true)
{
    qztest::preloadStorage(first, second);
    qztest::loadFixture(fixture);
    InitializeDll("1", "1");
    kvsim_log_clear();
}

// Sends a command through routing and answers the library that got it
// (0 when none did).
int routedTo(U8 cmdType, U8 cmd, U32 ctrlId)
{
    // Without this, a command that reached no library would be credited to the library of the
    // previous one, because the answer is taken from the last log entry.
    kvsim_log_clear();
    U8 buf[64];
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    rec.cmdType = cmdType;
    rec.cmd = cmd;
    rec.ctrlId = ctrlId;
    rec.dataSize = sizeof buf;
    rec.pData = buf;
    GenericProcessLibCommand(&rec);
    auto log = qztest::commandLog();
    return log.empty() ? 0 : log.back().lib;
}

}  // namespace

TEST(Routing, EachCommandGroupReachesTheLibraryOfItsControllerType)
{
    start(fixtureWith(1, 1));
    // Library-level commands are told apart by their number and ignore the controller: command 4
    // goes to the first library even with a type 2 id. All other groups go by the library type in
    // the id, where 1 means the first library and the remaining types tried here, 0, 2, 7 and
    // 0xFF, the second.
    const struct {
        U8 cmdType, cmd;
        U32 ctrlId;
        int lib;
    } cases[] = {
        {KV_CMD_TYPE_LIB, 4, 0, 1},                          // library version: always the first
        {KV_CMD_TYPE_LIB, 4, KV_MAKE_CTRL_ID(2, 0), 1},
        {KV_CMD_TYPE_LIB, 0, 0, 2},                          // other library-level commands: the second
        {KV_CMD_TYPE_LIB, 9, 0, 2},
        {KV_CMD_TYPE_LIB, 1, 0, 2},
        {KV_CMD_TYPE_CTRL, 0, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_PD, 0, KV_MAKE_CTRL_ID(1, 3), 1},
        {KV_CMD_TYPE_LD, 0, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_CONFIG, 0, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_BBU, 0, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_PASSTHRU, 3, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_EVENT, 0, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_ENCL, 1, KV_MAKE_CTRL_ID(1, 0), 1},
        {KV_CMD_TYPE_CTRL, 0, KV_MAKE_CTRL_ID(2, 0), 2},
        {KV_CMD_TYPE_CTRL, 0, KV_MAKE_CTRL_ID(0, 0), 2},     // type 0 goes to the second
        {KV_CMD_TYPE_ENCL, 1, KV_MAKE_CTRL_ID(7, 0), 2},
        {KV_CMD_TYPE_BBU, 0, KV_MAKE_CTRL_ID(0xFF, 0), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routedTo(c.cmdType, c.cmd, c.ctrlId), c.lib)
            << "group " << int(c.cmdType) << " cmd " << int(c.cmd) << " id 0x" << std::hex << c.ctrlId;
}

TEST(Routing, ACommandForAMissingLibraryIsNotIssuedAndAnswersZero)
{
    // The fixture still describes the first library, but it is not loaded, so a type 1 id routes
    // to nothing.
    start(fixtureWith(1, 1), false, true);
    U8 buf[16];
    // A pattern other than zero lets the test tell an untouched buffer from one that was cleared.
    memset(buf, 0xAB, sizeof buf);
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_CTRL;
    rec.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    rec.dataSize = sizeof buf;
    rec.pData = buf;
    // Zero is also the status of a command that worked, so the empty log and the intact buffer are
    // what show that nothing was sent.
    EXPECT_EQ(GenericProcessLibCommand(&rec), 0u);
    EXPECT_EQ(kvsim_log_count(), 0);
    for (U8 b : buf)
        EXPECT_EQ(b, 0xAB);
}

TEST(Routing, TheLibraryStatusIsPassedThrough)
{
    start(fixtureWith(1, 1));
    // The status is wider than one byte, so a cut to 8 bits on the way back would show as 0x34.
    kvsim_fail(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(2, 0), KVSIM_ANY_REF, 0, 0x1234, 0);
    VX_CTRL_INFO info;
    QzCommand c(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(2, 0), &info, sizeof info);
    EXPECT_EQ(c.send(), 0x1234u);
}

TEST(ControllerList, MergesBothLibrariesInOrder)
{
    // The two flag values differ so that a swap between flagsQZ and flagsQZ2 would be noticed.
    start(fixtureWith(2, 1, 2, 0x5, 0x9));
    EXPECT_EQ(gCtrlList.count, 3);
    EXPECT_EQ(gCtrlList.ctrlId[0], KV_MAKE_CTRL_ID(1, 0));
    EXPECT_EQ(gCtrlList.ctrlId[1], KV_MAKE_CTRL_ID(1, 1));
    EXPECT_EQ(gCtrlList.ctrlId[2], KV_MAKE_CTRL_ID(2, 0));
    EXPECT_EQ(gCtrlList.cl[2].libType, 2u);
    EXPECT_EQ(gCtrlList.flagsQZ, 0x5);
    EXPECT_EQ(gCtrlList.flagsQZ2, 0x9);
    // The index is the position in the merged list, not the controller number: number 0 of the
    // second library sits behind both controllers of the first. 255 means that the id is not
    // listed.
    EXPECT_EQ(GetCtrlIndex(KV_MAKE_CTRL_ID(2, 0)), 2u);
    EXPECT_EQ(GetCtrlIndex(KV_MAKE_CTRL_ID(1, 1)), 1u);
    // Right number, other library type.
    EXPECT_EQ(GetCtrlIndex(KV_MAKE_CTRL_ID(2, 1)), 255u);
    // Routing sends type 0 to the second library, but the lookup does not treat it as type 2, so
    // the id stays unknown.
    EXPECT_EQ(GetCtrlIndex(KV_MAKE_CTRL_ID(0, 0)), 255u);
}

TEST(ControllerList, ListsOfMoreThanFifteenContributeNothing)
{
    // The limit applies to each library by itself: 15 and 15 give 30, while a list of 16 is
    // dropped whole instead of being trimmed to 15.
    const struct {
        int first, second, count;
    } cases[] = {{16, 2, 2}, {15, 15, 30}, {2, 16, 2}, {16, 16, 0}, {0, 0, 0}, {15, 0, 15}};
    start(fixtureWith(1, 1));
    for (const auto& c : cases) {
        qztest::loadFixture(fixtureWith(c.first, c.second));
        // Each call builds the list anew. If counts were carried over, the case after 30
        // controllers could not end at 2.
        EXPECT_EQ(InitializeLibrary(), 0);
        EXPECT_EQ(gCtrlList.count, c.count) << c.first << "+" << c.second;
        // A dropped first list leaves no gap: the controllers of the second library move up to
        // position 0.
        if (c.first == 16 && c.second == 2) {
            EXPECT_EQ(gCtrlList.ctrlId[0], KV_MAKE_CTRL_ID(2, 0));
            EXPECT_EQ(gCtrlList.ctrlId[1], KV_MAKE_CTRL_ID(2, 1));
        }
    }
}

TEST(ControllerList, AFailedListIsMergedAndItsStatusReported)
{
    start(fixtureWith(1, 1));
    // Only the second list command fails, and its data is still delivered. The count of 2 shows
    // that the list was merged although 0x40 is reported.
    kvsim_fail(KV_GET_CTRL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 2, 0x40, 1);
    EXPECT_EQ(InitializeLibrary(), 0x40);
    EXPECT_EQ(gCtrlList.count, 2);
    kvsim_clear_rules();
    // Now both list commands fail and deliver no data, so nothing remains from the run before.
    kvsim_fail(KV_GET_CTRL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x3, 0);
    EXPECT_EQ(InitializeLibrary(), 0x3);
    EXPECT_EQ(gCtrlList.count, 0);
}

TEST(ControllerList, AHostileCountNeverReadsPastTheList)
{
    start(fixtureWith(1, 1));
    // A list claiming 15 controllers with room for 16: exactly the ids written.
    KV_CTRL_LIST_T list;
    memset(&list, 0, sizeof list);
    // Sixteen ids are written but only 15 are claimed; the extra one, number 115, must not turn up
    // in the merged list.
    list.count = 15;
    for (int i = 0; i < 16; i++)
        list.ctrlId[i] = KV_MAKE_CTRL_ID(1, 100 + i);
    kvsim_override(KV_GET_CTRL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &list, sizeof list, 0);
    EXPECT_EQ(InitializeLibrary(), 0);
    // The rule answers both libraries with the same list, hence 15 + 15. Position 29 is the
    // fifteenth id of the second copy, number 114, and position 30 is still zero.
    EXPECT_EQ(gCtrlList.count, 30);
    EXPECT_EQ(gCtrlList.ctrlId[29], KV_MAKE_CTRL_ID(1, 114));
    EXPECT_EQ(gCtrlList.ctrlId[30], 0u);
    // A count of 0xFFFF contributes nothing.
    kvsim_clear_rules();
    // Taken as a signed 16-bit number this would be -1 and would pass a check that only looks for
    // more than 15.
    list.count = 0xFFFF;
    kvsim_override(KV_GET_CTRL_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &list, sizeof list, 0);
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(gCtrlList.count, 0);
}

TEST(Housekeeping, LibraryVersionFromTheFirstLibrary)
{
    start(fixtureWith(1, 1));
    char ver[32] = "untouched";
    EXPECT_EQ(GetLibraryVersion(ver), 0);
    EXPECT_STREQ(ver, "3.8");
    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].lib, 1);
    // The record is 8 bytes of major and 4 bytes of minor version.
    EXPECT_EQ(log[0].data_size, 12u);

    // Texts that fill their fields without a terminator stay inside them.
    KV_LIB_VER_T raw;
    // Reading the major text up to a terminator would run on into the minor one and give
    // "12345678abcd", so the length of each field has to limit the copy.
    memcpy(raw.major, "12345678", 8);
    memcpy(raw.minor, "abcd", 4);
    kvsim_override(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &raw, sizeof raw, 0);
    EXPECT_EQ(GetLibraryVersion(ver), 0);
    EXPECT_STREQ(ver, "12345678.abcd");

    kvsim_clear_rules();
    kvsim_fail(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x77, 1);
    // A known text is put back first, so that the check below proves the failed call wrote
    // nothing.
    strcpy(ver, "untouched");
    EXPECT_EQ(GetLibraryVersion(ver), 0x77);
    EXPECT_STREQ(ver, "untouched");
}

TEST(Housekeeping, ARefusedVersionLeavesTheServerObjectDefault)
{
    // start() cannot be used here: the failure has to be set up before InitializeDll, which is
    // when the server object gets its version.
    qztest::preloadStorage();
    qztest::loadFixture(fixtureWith(1, 1));
    kvsim_fail(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x77, 1);
    InitializeDll("1", "1");
    char s[512];
    ASSERT_EQ(aCServerInfoHolder.getValueByIndex(0, const_cast<char*>("m_szKovanaVersion"), s), 1);
    EXPECT_STREQ(s, "N/A");
}

TEST(Housekeeping, CleanUpGoesToTheSecondLibrary)
{
    start(fixtureWith(1, 1));
    EXPECT_EQ(UnInitializeLibrary(), 0);
    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].lib, 2);
    EXPECT_EQ(log[0].command, (unsigned)KV_CLEAN_UP_LIB);
    EXPECT_EQ(log[0].ctrl_id, 0u);
    EXPECT_EQ(log[0].data_size, 0u);
    kvsim_fail(KV_CLEAN_UP_LIB, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 9, 0);
    // Unlike InitializeLibrary, which hands the library status on, this call turns the status 9
    // into -1.
    EXPECT_EQ(UnInitializeLibrary(), -1);
}

TEST(Formatting, SasAddressesAreSixteenLowerCaseDigitsHighHalfFirst)
{
    // Values with only one half set reveal swapped halves, and the small ones reveal missing
    // leading zeros.
    const struct {
        U64 addr;
        const char* text;
    } cases[] = {
        {1, "0000000000000001"},
        {0x5000000000000000ull, "5000000000000000"},
        {0x500605B00ABCDEF1ull, "500605b00abcdef1"},
        {0xFFFFFFFFFFFFFFFFull, "ffffffffffffffff"},
        {0x0000000100000000ull, "0000000100000000"},
    };
    for (const auto& c : cases) {
        char buf[17];
        // With no zero byte left in the buffer, the comparison holds only if the function writes
        // the terminator itself, in the seventeenth byte.
        memset(buf, 'x', sizeof buf);
        FormatSASAddr(c.addr, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(Formatting, HexDumpAppendsUpperCaseDigits)
{
    // The text starts non-empty because the function continues behind what is there: 10 and 27
    // turn "X" into "X0A1B".
    char buf[32] = "X";
    U8 bytes[] = {10, 27, 0, 255};
    EXPECT_EQ(HexDump(buf, bytes, 2), 0);
    EXPECT_STREQ(buf, "X0A1B");
    HexDump(buf, bytes + 2, 2);
    EXPECT_STREQ(buf, "X0A1B00FF");
    // A length of zero or below adds nothing, so the text stays as the previous call left it.
    HexDump(buf, bytes, 0);
    HexDump(buf, bytes, -3);
    EXPECT_STREQ(buf, "X0A1B00FF");
}
