// The simulator itself: fixtures refused with the offending field named,
// rules (faults, n-th call, raw answers), latency and the command log.
#include <algorithm>
#include <chrono>

#include "CDataCollector.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Expects the load to be refused and returns the message as a string of its own, so callers can
// search it after further simulator calls.
std::string loadError(const std::string& json)
{
    EXPECT_EQ(kvsim_load_fixture_json(json.c_str()), -1) << json;
    return kvsim_last_error();
}

// Sends one command straight to the simulator, as a storage library call would arrive, and returns
// its status. The caller owns the data buffer, and size tells the simulator how much of it may be
// used.
U32 send(KV_COMMAND command, U32 ctrlId, void* data, U32 size)
{
    KV_LIB_CMD_PARAM_T rec;
    // Clears the fields that are not set below, so no stack contents reach the simulator or its
    // log.
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_OF(command);
    rec.cmd = KV_CMD_OF(command);
    rec.ctrlId = ctrlId;
    rec.dataSize = size;
    rec.pData = data;
    // The library follows from the controller id. The version query is sent with controller id 0,
    // which names no library, so the command itself selects library 1.
    return kvsim_process(KV_CTRL_LIBTYPE(ctrlId) == 1 || command == KV_GET_LIB_VERSION ? 1 : 2, &rec);
}

// The smallest host these tests need: two controllers, reached as KV_MAKE_CTRL_ID(1, 0) and
// KV_MAKE_CTRL_ID(1, 1), with no drives or battery described.
const char kHost[] = R"({"libraries": {"libkovanaqz": {"version": {"major": "1", "minor": "2"},
                         "controllers": [{"number": 0}, {"number": 1}]}}})";

}  // namespace

TEST(SimulatorFixture, RefusesUnknownFieldsAndWrongTypesNamingTheField)
{
    // Each row is wrong in one place, and the expected text includes the path to that place, list
    // index included, so that a mistake in a large fixture can be found.
    const struct {
        const char* json;
        const char* mentions;
    } cases[] = {
        {R"({"librarys": {}})", "unknown field librarys"},
        {R"({"libraries": {"libkovanaqz-3": {}}})", "unknown field libraries.libkovanaqz-3"},
        {R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "bogus": 1}]}}})",
         "unknown field libraries.libkovanaqz.controllers[0].bogus"},
        {R"({"libraries": {"libkovanaqz": {"controllers": [{"number": "zero"}]}}})",
         "libraries.libkovanaqz.controllers[0].number: expected an integer"},
        {R"({"libraries": {"libkovanaqz": {"flags": 256}}})", "libraries.libkovanaqz.flags: value out of range"},
        {R"({"libraries": {"libkovanaqz": {"version": {"major": "123456789"}}}})",
         "libraries.libkovanaqz.version.major: text longer than its 8-byte field"},
        {R"({"libraries": {"libkovanaqz": {"controllers": {"number": 0}}}})",
         "libraries.libkovanaqz.controllers: expected a list"},
        {R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": -1}}]}}})",
         "controllers[0].info.maxPds: value out of range"},
        {R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"productNam": "x"}}]}}})",
         "unknown field libraries.libkovanaqz.controllers[0].info.productNam"},
        {R"([1, 2])", "expected an object"},
        {R"({"libraries": )", "not valid JSON"},
    };
    // The second call sits in the failure message, which is evaluated only when the expectation
    // fails.
    for (const auto& c : cases)
        EXPECT_NE(loadError(c.json).find(c.mentions), std::string::npos) << loadError(c.json);
    // A file that cannot be opened is refused like bad JSON, and the message has to name its path.
    EXPECT_EQ(kvsim_load_fixture_file("/nonexistent.json"), -1);
    EXPECT_NE(std::string(kvsim_last_error()).find("/nonexistent.json"), std::string::npos);
}

TEST(SimulatorFixture, TheEmbeddedDefaultAndTheFixtureFilesLoad)
{
    EXPECT_EQ(kvsim_load_fixture_json(kvsim_default_fixture()), 0) << kvsim_last_error();
    qztest::loadFixtureFile("default.json");
}

TEST(SimulatorFixture, HexadecimalTextsSetNumbers)
{
    // The number "0x10" means 16, which is why the query below uses controller 16. A plain JSON
    // number works beside such texts: 129 comes back as 0x81.
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [
        {"number": "0x10", "info": {"maxPds": "0x20", "hwPresent": 129}}]}}})");
    VX_CTRL_INFO info;
    // Zeroed first, so a field the simulator left unwritten cannot match by chance.
    memset(&info, 0, sizeof info);
    ASSERT_EQ(send(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 16), &info, sizeof info), 0u);
    EXPECT_EQ(info.maxPds, 0x20);
    EXPECT_EQ(info.hwPresent.w, 0x81u);
}

TEST(SimulatorRules, FaultsForEveryCallOrTheNthOnly)
{
    qztest::loadFixture(kHost);
    KV_LIB_VER_T ver;
    // The 2 selects the second matching call only, 0x99 is the status it returns, and the last 0
    // leaves the caller's buffer alone. The three sends below therefore give 0, 0x99 and 0.
    kvsim_fail(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 2, 0x99, 0);
    EXPECT_EQ(send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver), 0u);
    // Fills the buffer with a recognisable value, so any write by the failing call would show.
    memset(&ver, 0xEE, sizeof ver);
    EXPECT_EQ(send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver), 0x99u);
    EXPECT_EQ((U8)ver.major[0], 0xEE);  // a failure that writes nothing
    EXPECT_EQ(send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver), 0u);

    // A rule for one controller leaves the other alone; a failure can write.
    VX_CTRL_INFO info;
    // With 0 in place of a call number the rule holds for every call, and the final 1 lets the
    // failing call still write its answer.
    kvsim_fail(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 0, 0x5, 1);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 0), &info, sizeof info), 0u);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 1), &info, sizeof info), 0x5u);
    // Unknown controllers and commands.
    EXPECT_EQ(send(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 9), &info, sizeof info), KVSIM_ST_INVALID_CONTROLLER);
    // The controller exists here, so the refusal is about the command and not the controller. The
    // cast is needed because the number is not a named command.
    EXPECT_EQ(send((KV_COMMAND)0x0177, KV_MAKE_CTRL_ID(1, 0), &info, sizeof info), KVSIM_ST_INVALID_COMMAND);
}

TEST(SimulatorRules, EveryCommandOfOneControllerAndBadRulesRefused)
{
    qztest::loadFixture(kHost);
    VX_CTRL_INFO info;
    VX_CTRL_PROP prop;
    const U32 failing = KV_MAKE_CTRL_ID(1, 1), healthy = KV_MAKE_CTRL_ID(1, 0);
    // The wildcard covers commands, not controllers: the two queries to the failing controller
    // return 0x7 while the other one still answers.
    EXPECT_EQ(kvsim_fail(KVSIM_ALL_COMMANDS, failing, KVSIM_ANY_REF, 0, 0x7, 0), 0);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, failing, &info, sizeof info), 0x7u);
    EXPECT_EQ(send(KV_GET_CTRL_PROPERTIES, failing, &prop, sizeof prop), 0x7u);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, healthy, &info, sizeof info), 0u);
    // A newer rule for one command of it wins over the wildcard.
    EXPECT_EQ(kvsim_fail(KV_GET_CTRL_PROPERTIES, failing, KVSIM_ANY_REF, 0, 0x9, 0), 0);
    EXPECT_EQ(send(KV_GET_CTRL_PROPERTIES, failing, &prop, sizeof prop), 0x9u);
    // The newer rule replaces the wildcard for its own command only, so this query still gets 0x7.
    EXPECT_EQ(send(KV_GET_CTRL_INFO, failing, &info, sizeof info), 0x7u);
    // The wildcard's n-th call counts every command.
    kvsim_clear_rules();
    // One count is shared by all commands and controllers. The info query is call 1, the
    // properties query to the other controller is call 2 and fails, and the next one is call 3 and
    // passes.
    EXPECT_EQ(kvsim_fail(KVSIM_ALL_COMMANDS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 2, 0x3, 0), 0);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, healthy, &info, sizeof info), 0u);
    EXPECT_EQ(send(KV_GET_CTRL_PROPERTIES, failing, &prop, sizeof prop), 0x3u);
    EXPECT_EQ(send(KV_GET_CTRL_INFO, failing, &info, sizeof info), 0u);

    // Rules that could never match are refused, not kept.
    kvsim_clear_rules();
    // Three refusals: a command with a bit above the low 16, a negative call number, and a value
    // that is neither a command nor the wildcard.
    EXPECT_EQ(kvsim_fail(0x10000u | KV_GET_CTRL_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x7, 0), -1);
    EXPECT_EQ(kvsim_fail(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, -1, 0x7, 0), -1);
    EXPECT_EQ(kvsim_override(0xFFFFFFFEu, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, "x", 1, 0), -1);
    // Shows that the refused rules had no effect, since the info query named in two of them
    // succeeds.
    EXPECT_EQ(send(KV_GET_CTRL_INFO, healthy, &info, sizeof info), 0u);
}

TEST(SimulatorRules, RawAnswersAreCutToTheBuffer)
{
    qztest::loadFixture(kHost);
    U8 bytes[40];
    // Each byte is its position plus one, so one value shows both that the copy reached a place
    // and that it was not shifted.
    for (int i = 0; i < 40; i++)
        bytes[i] = (U8)(i + 1);
    kvsim_override(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, bytes, sizeof bytes, 0x7);
    U8 buf[16];
    memset(buf, 0, sizeof buf);
    // Only 12 of the 16 bytes are offered. The last one inside, buf[11], gets 12, and buf[12] must
    // keep its 0 although the raw answer is 40 bytes long. The rule's status, 0x7, is returned
    // along with the data.
    EXPECT_EQ(send(KV_GET_LIB_VERSION, 0, buf, 12), 0x7u);
    EXPECT_EQ(buf[11], 12);
    EXPECT_EQ(buf[12], 0);
}

TEST(SimulatorRules, RawFirmwareAnswersGoToTheResultBufferOfTheirOpcodeOnly)
{
    qztest::loadFixture(kHost);
    const U32 ctrl = KV_MAKE_CTRL_ID(1, 0);
    U8 bytes[40];
    for (int i = 0; i < 40; i++)
        bytes[i] = (U8)(0xA0 + i);
    // Applies to the second call of this one opcode, with status 0x9 and 40 bytes of data.
    kvsim_override_dcmd(VX_DCMD_MFC_MFG_2_READ, KVSIM_ANY_CTRL, 2, bytes, sizeof bytes, 0x9);

    U8 result[40];
    KV_DCMD_INPUT_T in;
    // Clears the result and the input record before each call, so what is checked afterwards comes
    // from that call alone.
    auto passthru = [&](U32 opCode) {
        memset(result, 0, sizeof result);
        memset(&in, 0, sizeof in);
        // Shorter than both the 40-byte raw answer and the result buffer, so that bytes 32 and up
        // show whether the cut is respected.
        in.dataTransferLength = 32;
        in.opCode = opCode;
        in.flags = 2;
        in.pData = result;
        return send(KV_DCMD_PASSTHRU, ctrl, &in, sizeof in);
    };
    // The first call of the opcode is served from the host (which has no
    // battery); another opcode does not count towards the rule.
    EXPECT_EQ(passthru(VX_DCMD_MFC_MFG_READ), 0u);
    EXPECT_NE(passthru(VX_DCMD_MFC_MFG_2_READ), 0x9u);
    EXPECT_NE(result[0], 0xA0);
    // The second call with this opcode, though the third passthrough in all, so it is the one the
    // rule answers.
    EXPECT_EQ(passthru(VX_DCMD_MFC_MFG_2_READ), 0x9u);
    EXPECT_EQ(result[0], 0xA0);
    EXPECT_EQ(result[31], 0xA0 + 31);
    EXPECT_EQ(result[32], 0) << "cut to the input's transfer length";
    // Copied into locals because EXPECT_EQ takes its arguments by reference, and a packed field
    // may not be aligned for that.
    U32 opCode = in.opCode;
    void* target = in.pData;  // the packed fields, read by value
    EXPECT_EQ(opCode, (U32)VX_DCMD_MFC_MFG_2_READ) << "the input record is left alone";
    EXPECT_EQ(target, (void*)result);
}

TEST(SimulatorRules, LatencyDelaysTheCommand)
{
    qztest::loadFixture(kHost);
    // The delay is in milliseconds and applies to this command until it is set back to 0 below.
    kvsim_set_latency(KV_GET_LIB_VERSION, 120);
    KV_LIB_VER_T ver;
    auto t0 = std::chrono::steady_clock::now();
    send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver);
    // A lower bound is reliable on any machine, because load can only make the call longer.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(120));
    kvsim_set_latency(KV_GET_LIB_VERSION, 0);
    // The fastest of a few: one alone may be slowed by a busy machine.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; i++) {
        t0 = std::chrono::steady_clock::now();
        send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - t0);
    }
    // The limit is below the 120 ms set earlier, so a delay that was still in force would fail
    // here.
    EXPECT_LT(fastest, std::chrono::milliseconds(100));
}

// KVSIM_LATENCY_MS slows every command from a fresh load on; a value that
// is not a number of milliseconds up to a minute is ignored.
TEST(SimulatorRules, LatencyFromTheEnvironment)
{
    KV_LIB_VER_T ver;
    // Measures one version query, the same command for good and bad values, so that the times can
    // be compared.
    auto timed = [&] {
        auto t0 = std::chrono::steady_clock::now();
        send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver);
        return std::chrono::steady_clock::now() - t0;
    };
    // Set before the reset and the load, since the value takes effect with a fresh load and not in
    // the middle of a run.
    setenv("KVSIM_LATENCY_MS", "150", 1);
    kvsim_reset();
    qztest::loadFixture(kHost);
    EXPECT_GE(timed(), std::chrono::milliseconds(150));
    EXPECT_GE(timed(), std::chrono::milliseconds(150)) << "every command, not the first alone";
    // Covers text, a negative number, one more than the 60000 allowed, a number too large for the
    // integer types, a trailing unit and a leading space.
    for (const char* bad : {"abc", "-5", "60001", "99999999999999999999", "15ms", " 150"}) {
        setenv("KVSIM_LATENCY_MS", bad, 1);
        kvsim_reset();
        qztest::loadFixture(kHost);
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 5; i++)
            fastest = std::min(fastest, timed());
        EXPECT_LT(fastest, std::chrono::milliseconds(100)) << bad;
    }
    // The variable belongs to the whole process, so it is removed and the simulator reset, or
    // later tests would run with a leftover setting.
    unsetenv("KVSIM_LATENCY_MS");
    kvsim_reset();
}

TEST(SimulatorLog, KeepsTheRecordAndTheDataAsSent)
{
    qztest::loadFixture(kHost);
    VX_CTRL_PROP prop;
    // Zeroes the padding and unused fields too, as the whole structure is compared byte by byte
    // below.
    memset(&prop, 0, sizeof prop);
    prop.rebuildRate = 42;
    EXPECT_EQ(send(KV_SET_CTRL_PROPERTIES, KV_MAKE_CTRL_ID(1, 1), &prop, sizeof prop), 0u);
    auto log = qztest::commandLog();
    // Exactly one entry: loading the fixture leaves none of its own. The ASSERT also protects the
    // index used next.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].lib, 1);
    EXPECT_EQ(log[0].command, (unsigned)KV_SET_CTRL_PROPERTIES);
    EXPECT_EQ(log[0].ctrl_id, KV_MAKE_CTRL_ID(1, 1));
    EXPECT_EQ(log[0].data_size, sizeof prop);
    auto data = qztest::loggedData(0);
    ASSERT_EQ(data.size(), sizeof prop);
    EXPECT_EQ(memcmp(data.data(), &prop, sizeof prop), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, KV_MAKE_CTRL_ID(1, 1)), 1);
    // The count is filtered by controller, so the write to controller 1 does not appear under
    // controller 0.
    EXPECT_EQ(kvsim_log_count_of(KV_SET_CTRL_PROPERTIES, KV_MAKE_CTRL_ID(1, 0)), 0);
    kvsim_log_entry e;
    // An index past the end and a negative one are both answered with -1.
    EXPECT_EQ(kvsim_log_get(5, &e), -1);
    EXPECT_EQ(kvsim_log_data(-1, nullptr, 0), -1);

    // The write reached the model.
    VX_CTRL_PROP back;
    // Read back with a separate command, which shows that the simulated controller keeps the 42
    // and did not merely log it.
    send(KV_GET_CTRL_PROPERTIES, KV_MAKE_CTRL_ID(1, 1), &back, sizeof back);
    EXPECT_EQ(back.rebuildRate, 42);
    kvsim_log_clear();
    EXPECT_EQ(kvsim_log_count(), 0);
}

TEST(SimulatorLog, ResetReturnsToTheDefaultHost)
{
    qztest::loadFixture(kHost);
    // Makes every version query fail with status 1, so the success at the end proves that the
    // reset dropped the rule.
    kvsim_fail(KV_GET_LIB_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 1, 0);
    kvsim_reset();
    EXPECT_EQ(kvsim_log_count(), 0);
    KV_LIB_VER_T ver;
    // No fixture is loaded after the reset, so this answer comes from the default host.
    EXPECT_EQ(send(KV_GET_LIB_VERSION, 0, &ver, sizeof ver), 0u);
}
