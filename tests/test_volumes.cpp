// Virtual drives and spans: the collector against simulated records, the
// cache policy and progress texts, the getters, the bounds on hostile
// records, and the disk cache policy write.
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CVirtualDev.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

using qztest::count;
using qztest::holder;
using qztest::readInt;
using qztest::readText;

// The start value is a marker: the float getter answers 1 for any non-null name, so the check on
// the answer alone would let a misspelt name pass. Such a name comes back as -12345.
float readFloat(int index, const char* name)
{
    float v = -12345.0f;
    EXPECT_EQ(holder("VirtualDevHolder")->getValueByIndex(index, const_cast<char*>(name), v), 1) << name;
    return v;
}

// One controller on the second library, of the given library type, with
// the given controller JSON members.
std::string oneController(const std::string& members, int libType = 2)
{
    // The first library is listed with no controllers, so the one controller sits at position 0
    // although its number is 3. Commands to it therefore carry KV_MAKE_CTRL_ID(libType, 3), while
    // published objects carry m_nAdapterID 0.
    return R"({"libraries": {"libkovanaqz": {"controllers": []}, "libkovanaqz-2": {"controllers": [
        {"number": 3, "lib_type": )" +
           std::to_string(libType) + (members.empty() ? "" : ", ") + members + "}]}}}";
}

using qztest::start;

// Re-runs the collector the way the refresh does.
int collect()
{
    // GetVDInfo runs between the two sync calls, and its answer is kept until the sync is
    // released. That answer is the status of the last command sent, not a summary of the run.
    SyncForRead();
    int st = GetVDInfo();
    ReleaseSyncForRead();
    return st;
}

// Counts over all controllers since the log was last cleared, so a test that wants the commands of
// one step calls kvsim_log_clear first.
int countOf(unsigned command)
{
    return kvsim_log_count_of(command, KVSIM_ANY_CTRL);
}

// The numbers are chosen to show shifts and cuts. The size is 2^43 + 251909; shifted right by 11
// it gives 2^32 + 123, which the 32-bit field shows as 123. The block counts give 4096000 / 2048 =
// 2000 and 1591296 / 2048 = 777. The name has 16 characters, which leaves no room for a terminator
// in the record, and two operations are active at once.
const char kFullVolume[] = R"("virtual_drives": [{
    "targetId": 7, "seqNum": 513, "size": 8796093274117, "state": 2, "name": "exactly16chars!!",
    "clusterOwnerDeviceId": 300, "allowedOps": "0x7fff",
    "properties": {"defaultCachePolicy": "0x75", "currentCachePolicy": "0x0d", "accessPolicy": 2,
                   "diskCachePolicy": 1, "noBGI": 1},
    "params": {"PRL": 6, "RLQ": 3, "SRL": 3, "stripeSize": 9, "numDrives": 6, "initState": 2,
               "encryptionType": 1, "badBlocksExist": 1},
    "spans": [{"startBlock": 0, "numBlocks": 4096000, "arrayRef": 0},
              {"startBlock": 8796093024256, "numBlocks": 1591296, "arrayRef": 1}],
    "progress": {"cc": 6553, "bgi": 100}}])";

}  // namespace

TEST(VirtualDrives, AFullVolumeAndItsSpansArePublishedFieldByField)
{
    // Library type 0 is needed here: with the default type 2 the secondary level m_nsRL would stay
    // at -1 instead of showing the 3 of the fixture.
    start(oneController(kFullVolume, 0));
    ASSERT_EQ(count("VirtualDevHolder"), 1);
    const struct {
        const char* name;
        int value;
    } ints[] = {
        {"m_nAdapterID", 0},      {"m_nvirtualDevID", 0}, {"m_nsize", 123},   // size >> 11, low 32 bits
        {"m_nclusterOwnerDeviceId", 300}, {"m_nseqNum", 513}, {"m_ntargetId", 7},
        {"m_nstate", 2},          {"m_naccessPolicy", 2}, {"m_ndiskCachePolicy", 1},
        {"m_nbgiState", 1},       {"m_nprl", 6},          {"m_nrLQ", 3},
        {"m_nsRL", 3},            {"m_nstripeSize", 9},   {"m_nnumDrives", 6},
        {"m_nspanDepth", 2},      {"m_ninitState", 2},    {"m_nOperationType", 1},
        {"m_nbadBlocksExist", 1}, {"m_nEncryptionType", 1},
    };
    for (const auto& c : ints)
        EXPECT_EQ(readInt("VirtualDevHolder", 0, c.name), c.value) << c.name;
    // 0x75 has 0x04 without 0x08 and reads ReadAhead; 0x0d has both and reads ReadAdaptive. The
    // default and current policies differ in their words, so swapping the two fields would fail.
    // The array list ends in a blank, as each reference is followed by one.
    const struct {
        const char* name;
        const char* value;
    } texts[] = {
        {"m_szname", "exactly16chars!!"},
        {"m_szDefaultCachePolicy", "WriteBack,ReadAhead,Cached,Write Cache OK if Bad BBU"},
        {"m_szCurrentCachePolicy", "WriteBack,ReadAdaptive,Direct,No Write Cache if Bad BBU"},
        {"m_szoperationProgress", "CheckConsistency progress is 9.999237%"},
        {"m_szArrayId", "0 1 "},
        {"m_szVDOperationSupport", "StartFGI StopFGI StartCC StopCC StartRecon DeleteLD "},
    };
    for (const auto& c : texts)
        EXPECT_EQ(readText("VirtualDevHolder", 0, c.name), c.value) << c.name;
    // The fraction is the low 16 bits over 65535, so 6553 gives 9.999237 and not an even 10. The
    // bgi value of 100 leaves no trace, because the consistency check is reported first.
    EXPECT_FLOAT_EQ(readFloat(0, "m_nOperationProgress"), 6553.0f / 65535.0f * 100.0f);

    ASSERT_EQ(count("SpanHolder"), 2);
    const int starts[] = {0, 1};  // 8796093024256 >> 11 = 2^32 + 1: low 32 bits 1
    const int blocks[] = {2000, 777};
    // The block count is read twice, as a number and as text, because it is the one span field
    // that the text getter delivers.
    for (int j = 0; j < 2; j++) {
        EXPECT_EQ(readInt("SpanHolder", j, "m_nAdapterID"), 0);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nSpanID"), j);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nVDIndex"), 0);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nStartBlock"), starts[j]);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nNumBlocks"), blocks[j]);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nArrayRef"), j);
        EXPECT_EQ(readText("SpanHolder", j, "m_nNumBlocks"), std::to_string(blocks[j]));
    }

    // The information read names the drive by its target id.
    auto log = qztest::commandLog();
    // The reads are counted because the checks sit inside conditions: with no matching entry in
    // the log the loop would pass without having compared anything.
    int infoReads = 0;
    for (const auto& e : log)
        if (e.command == KV_GET_LD_INFO) {
            infoReads++;
            EXPECT_EQ(e.ref, (unsigned long long)KVSIM_REF_LD(7));
            EXPECT_EQ(e.data_size, 384u);
        } else if (e.command == KV_GET_LD_LIST) {
            // The list read asks for the whole fixed-size record, 1032 bytes, even though the
            // controller has a single drive.
            EXPECT_EQ(e.data_size, 1032u);
            EXPECT_EQ(e.ctrl_id, (unsigned)KV_MAKE_CTRL_ID(0, 3));
        }
    EXPECT_EQ(infoReads, 1);
}

// Calls the formatter directly, without a controller. The rows with a single bit show which bits
// do nothing alone: 0x40 by itself still gives "No Write Cache if Bad BBU", and the two rows that
// give "Write Cache OK", 0x75 and 0xFF, have lower bits set as well.
TEST(VirtualDrives, CachePolicyWords)
{
    const struct {
        unsigned char policy;
        const char* words;
    } cases[] = {
        {0x00, "WriteThrough,ReadAheadNone,Direct,No Write Cache if Bad BBU"},
        {0x75, "WriteBack,ReadAhead,Cached,Write Cache OK if Bad BBU"},
        {0x0D, "WriteBack,ReadAdaptive,Direct,No Write Cache if Bad BBU"},
        {0x08, "WriteThrough,ReadAheadNone,Direct,No Write Cache if Bad BBU"},  // read bits 0x08 alone
        {0x20, "WriteThrough,ReadAheadNone,Direct,No Write Cache if Bad BBU"},  // I/O bits must both be set
        {0x40, "WriteThrough,ReadAheadNone,Direct,No Write Cache if Bad BBU"},
        {0xFF, "WriteBack,ReadAdaptive,Cached,Write Cache OK if Bad BBU"},
        {0x80, "WriteThrough,ReadAheadNone,Direct,No Write Cache if Bad BBU"},  // bit 7 plays no part
    };
    for (const auto& c : cases) {
        char out[128];
        // Filled with non-zero bytes, so that a missing terminator would show up as trailing x
        // characters in the comparison.
        memset(out, 'x', sizeof out);
        fillCachePolicy(out, c.policy);
        EXPECT_STREQ(out, c.words) << std::hex << int(c.policy);
        // The longest text is the one for 0x00: 12 + 13 + 6 + 25 characters and three commas make
        // 59, so a field for it needs 60 bytes with the terminator.
        EXPECT_LE(strlen(out), 59u);
    }
}

TEST(VirtualDrives, SecondaryRaidLevelOnlyForLibraryTypeZero)
{
    const char vd[] = R"("virtual_drives": [{"params": {"SRL": 3, "PRL": 1}}])";
    // The same drive sits behind three controllers. The first two give no lib_type and take the
    // default of their library, 1 and 2; the third, also in the second library, sets 0, so the
    // result follows the controller's type and not its library.
    start(std::string(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )") + vd +
          R"(}]}, "libkovanaqz-2": {"controllers": [{"number": 0, )" + vd + R"(}, {"number": 1, "lib_type": 0, )" +
          vd + "}]}}}");
    ASSERT_EQ(count("VirtualDevHolder"), 3);
    const int expected[] = {-1, -1, 3};  // types 1, 2, 0
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_nsRL"), expected[i]) << i;
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_nprl"), 1) << i;  // the record was read
    }
}

// When several operations are active a single one is published: cc goes before bgi, and bgi before
// fgi. The active bit decides whether there is an operation, not the value, so fgi at 0 is
// reported as type 3 with 0%, while cc at 500 without its bit is type 0.
TEST(VirtualDrives, ProgressTextTypeAndValue)
{
    const struct {
        const char* progress;
        const char* text;
        int type;
        float value;
    } cases[] = {
        {R"({"cc": 6553, "bgi": 30000})", "CheckConsistency progress is 9.999237%", 1, 9.999237f},
        {R"({"bgi": 32767, "fgi": 1})", "Background Init progress is 49.999237%", 2, 49.999237f},
        {R"({"fgi": 0})", "Foreground Init progress is 0.000000%", 3, 0.0f},
        // The high half of the word is not part of the fraction.
        {R"({"recon": "0xffffffff"})", "CE/RLM progress is 100.000000%", 4, 100.0f},
        {R"({})", "No operation in progress", 0, 0.0f},
        // A word without its active bit is no operation.
        {R"({"cc": 500, "active": {"cc": false}})", "No operation in progress", 0, 0.0f},
    };
    std::string vds;
    // Each case becomes one drive, in table order, so index i below names both the drive and its
    // case.
    for (const auto& c : cases)
        vds += std::string(vds.empty() ? "" : ", ") + R"({"progress": )" + c.progress + "}";
    start(oneController(R"("virtual_drives": [)" + vds + "]"));
    ASSERT_EQ(count("VirtualDevHolder"), 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(readText("VirtualDevHolder", i, "m_szoperationProgress"), cases[i].text) << i;
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_nOperationType"), cases[i].type) << i;
        // The expected values are rounded to six decimals, hence a tolerance instead of an exact
        // comparison.
        EXPECT_NEAR(readFloat(i, "m_nOperationProgress"), cases[i].value, 1e-4) << i;
    }
}

// Drive and span numbers are positions in the whole run, not within a controller. Target ids
// repeat from one controller to the next, so they identify a drive only together with
// m_nAdapterID.
TEST(VirtualDrives, NumbersRunAcrossControllersAndSkipEmptyOnes)
{
    const char two[] = R"("virtual_drives": [{"targetId": 4, "spans": [{"arrayRef": 5}, {"arrayRef": 6}]},
                                            {"targetId": 9, "spans": [{"arrayRef": 7}]}])";
    start(std::string(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )") + two +
          R"(}, {"number": 1}]}, "libkovanaqz-2": {"controllers": [{"number": 0, )" + two + "}]}}}");
    ASSERT_EQ(count("VirtualDevHolder"), 4);
    ASSERT_EQ(count("SpanHolder"), 6);
    // The controller at position 1 has no drives but keeps its position, so the first controller
    // of the second library is 2 and not 1.
    const int adapter[] = {0, 0, 2, 2};
    const int target[] = {4, 9, 4, 9};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_nvirtualDevID"), i);
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_nAdapterID"), adapter[i]);
        EXPECT_EQ(readInt("VirtualDevHolder", i, "m_ntargetId"), target[i]);
    }
    // A span refers to its drive by the run-wide number. Each controller has one drive with two
    // spans and one with a single span, which gives 0, 0, 1 and then 2, 2, 3.
    const int owner[] = {0, 0, 1, 2, 2, 3};
    for (int j = 0; j < 6; j++) {
        EXPECT_EQ(readInt("SpanHolder", j, "m_nSpanID"), j);
        EXPECT_EQ(readInt("SpanHolder", j, "m_nVDIndex"), owner[j]);
    }
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szArrayId"), "5 6 ");

    // A second run starts the numbers again.
    collect();
    // If the holders or counters were carried over, there would be 8 drives, and the last drive
    // and span of the second run would be numbered 7 and 11.
    EXPECT_EQ(count("VirtualDevHolder"), 4);
    EXPECT_EQ(readInt("VirtualDevHolder", 3, "m_nvirtualDevID"), 3);
    EXPECT_EQ(readInt("SpanHolder", 5, "m_nSpanID"), 5);
}

TEST(VirtualDrives, NoSpansLeavesTheArrayListEmpty)
{
    start(oneController(R"("virtual_drives": [{"targetId": 1}])"));
    ASSERT_EQ(count("VirtualDevHolder"), 1);
    EXPECT_EQ(count("SpanHolder"), 0);
    // A depth of 0 means that the information record was read and has no spans; -1 means that it
    // was not read, as in the next test.
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_nspanDepth"), 0);
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szArrayId"), "");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szVDOperationSupport"), "");
}

// A failed list read loses the controller's drives, but a failed information read loses only the
// details of one drive. The first controller thus publishes nothing, target 2 appears with
// defaults, and target 3 is complete.
TEST(VirtualDrives, FailedReadsNarrowWhatIsPublished)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "virtual_drives": [{"targetId": 1}]}]},
              "libkovanaqz-2": {"controllers": [{"number": 0, "virtual_drives": [
                 {"targetId": 2, "seqNum": 9, "size": 20480, "name": "gone", "spans": [{"arrayRef": 1}],
                  "properties": {"diskCachePolicy": 1}},
                 {"targetId": 3, "name": "kept"}]}]}}})");
    kvsim_fail(KV_GET_LD_LIST, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, 0x22, 0);
    kvsim_fail(KV_GET_LD_INFO, KVSIM_ANY_CTRL, KVSIM_REF_LD(2), 0, 0x33, 0);
    kvsim_log_clear();
    EXPECT_EQ(collect(), 0);  // the last command, the read of drive 3, succeeded
    // One read for each listed drive of the second controller. The failure for target 2 does not
    // stop the loop, and the first controller gets no information read without a list.
    EXPECT_EQ(countOf(KV_GET_LD_INFO), 2);

    ASSERT_EQ(count("VirtualDevHolder"), 2);
    // Target 2 has a span in the fixture, but spans come from the information record, so none is
    // published for it.
    EXPECT_EQ(count("SpanHolder"), 0);
    // Published with the list entry's values only.
    const struct {
        // The size 20480 >> 11 = 10 and the sequence number come from the list entry. The
        // fixture's disk cache policy of 1 does not get through, since it belongs to the failed
        // record. The default is -1 for most of these fields, but 0 for m_nEncryptionType.
        const char* name;
        int value;
    } ints[] = {{"m_nvirtualDevID", 0}, {"m_nAdapterID", 1}, {"m_ntargetId", 2}, {"m_nseqNum", 9},
                {"m_nsize", 10},        {"m_nstate", -1},    {"m_ndiskCachePolicy", -1}, {"m_nspanDepth", -1},
                {"m_nOperationType", -1}, {"m_nEncryptionType", 0}};
    for (const auto& c : ints)
        EXPECT_EQ(readInt("VirtualDevHolder", 0, c.name), c.value) << c.name;
    // Unread texts are not uniform: the name, progress and policy show "N/A", while the array list
    // and the supported operations are empty.
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szname"), "N/A");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szoperationProgress"), "N/A");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szCurrentCachePolicy"), "N/A");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szArrayId"), "");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szVDOperationSupport"), "");
    EXPECT_FLOAT_EQ(readFloat(0, "m_nOperationProgress"), -1.0f);
    EXPECT_EQ(readText("VirtualDevHolder", 1, "m_szname"), "kept");

    // A failing last command is what the collector answers.
    kvsim_fail(KV_GET_LD_INFO, KVSIM_ANY_CTRL, KVSIM_REF_LD(3), 0, 0x44, 0);
    EXPECT_EQ(collect(), 0x44);
}

namespace {

// Stands in for a controller object: answers only "m_nSupported".
class FakeAdapter : public CBaseObj {
public:
    // The value is what the collector sees as the controller's "m_nSupported": 0 makes it skip the
    // controller, 1 lets it go on.
    explicit FakeAdapter(int supported) : m_supported(supported) {}
    int getValueByName(char* name, int& val) override
    {
        // A null or unknown name is refused with -1 and leaves val as it was. The null check must
        // come first, because strcmp must not be given a null pointer.
        if (!name || strcmp(name, "m_nSupported") != 0)
            return -1;
        val = m_supported;
        return 1;
    }
    // Overriding some overloads hides the other inherited ones of the same name in C++; the
    // using-declaration below makes them visible again.
    int getValueByName(char*, char*) override { return -1; }
    using CBaseObj::getValueByName;

private:
    int m_supported;
};

}  // namespace

TEST(VirtualDrives, AControllerMarkedUnsupportedIsSkipped)
{
    const char vd[] = R"("virtual_drives": [{"targetId": 1}])";
    start(std::string(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )") + vd + R"(}, {"number": 1, )" +
          vd + R"(}, {"number": 2, )" + vd + "}]}}}");
    // The sync is held from before the controller objects are replaced until the collector has
    // finished, so both steps happen under the same hold.
    SyncForRead();
    // The collector looks controllers up by position in this holder, so the order of insertion
    // matters: the first fake stands for position 0, the second for position 1.
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new FakeAdapter(0));
    gCAdapterHolder.insertObj(new FakeAdapter(1));
    // The third controller has no object: it is processed.
    kvsim_log_clear();
    GetVDInfo();
    ReleaseSyncForRead();
    // The skip comes before any drive command, so not even the list is requested from that
    // controller.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_LD_LIST, KV_MAKE_CTRL_ID(1, 0)), 0);
    ASSERT_EQ(count("VirtualDevHolder"), 2);
    // Adapter numbers keep counting the skipped controller, while drive numbers do not: the first
    // published drive is 0 on adapter 1.
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_nAdapterID"), 1);
    EXPECT_EQ(readInt("VirtualDevHolder", 1, "m_nAdapterID"), 2);
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_nvirtualDevID"), 0);
}

// Fixes the answers callers rely on: 1 for an accepted name, -1 for a refused one, with the output
// untouched unless a value is delivered. The two classes differ for unknown names: a drive refuses
// them for integers and texts, a span accepts them without delivering.
TEST(VirtualDrives, GetterContract)
{
    start(oneController(R"("virtual_drives": [{"targetId": 1, "spans": [{"numBlocks": 4096, "arrayRef": 3}]}])"));
    CBaseHolder* vd = holder("VirtualDevHolder");
    CBaseHolder* span = holder("SpanHolder");
    // These start values are not ones the drive would deliver, so an output that was written by
    // mistake is noticed. The text getter is given no length, so the buffer has to be large enough
    // for the field asked for.
    int v = 77;
    char text[512] = "keep";
    float f = 5.5f;
    // Virtual drive: strict for integers and texts.
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_nNoSuch", v), -1);
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_nOperationProgress", v), -1);  // a float only
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_szname", v), -1);
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_szNoSuch", text), -1);
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_ntargetId", text), -1);
    EXPECT_EQ(vd->getValueByIndex(0, nullptr, v), -1);
    EXPECT_EQ(v, 77);
    EXPECT_STREQ(text, "keep");
    // Float: any non-null name answers 1, only its own name delivers.
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_nsize", f), 1);
    // The answer was 1 and yet nothing was written, so for floats an answer of 1 does not prove
    // that a value was delivered.
    EXPECT_EQ(f, 5.5f);
    EXPECT_EQ(vd->getValueByIndex(0, (char*)"m_nOperationProgress", f), 1);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(vd->getValueByIndex(0, nullptr, f), -1);

    // Span: lenient, text only for the block count.
    EXPECT_EQ(span->getValueByIndex(0, (char*)"m_nNoSuch", v), 1);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(span->getValueByIndex(0, (char*)"m_nArrayRef", text), 1);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(span->getValueByIndex(0, (char*)"m_nNumBlocks", text), 1);
    // 4096 blocks shifted right by 11 are 2, the same unit as in the integer field.
    EXPECT_STREQ(text, "2");
    EXPECT_EQ(span->getValueByIndex(0, nullptr, v), -1);
    EXPECT_EQ(span->getValueByIndex(0, nullptr, text), -1);
    EXPECT_EQ(span->getValueByIndex(0, (char*)"m_nNumBlocks", f), -1);  // no float getter

    // Copies carry every field; no clone.
    CVirtualDev a;
    a.m_ntargetId = 5;
    strcpy(a.m_szname, "copy me");
    a.m_nOperationProgress = 3.5f;
    CVirtualDev b(a), c;
    c = a;
    // Assigning an object to itself has to keep its fields; the checks on c below would fail if
    // assignment cleared the target before copying.
    c = c;
    EXPECT_EQ(b.m_ntargetId, 5);
    EXPECT_STREQ(c.m_szname, "copy me");
    EXPECT_EQ(c.m_nOperationProgress, 3.5f);
    // The clone answers null, so code that needs a second drive object has to use the copy
    // constructor or assignment.
    EXPECT_EQ(a.clone(), nullptr);
    CVDSpan s;
    EXPECT_EQ(s.m_nNumBlocks, -1);
    // Even an existing field name is refused: spans cannot be written through the setter.
    EXPECT_EQ(s.setValueByName((char*)"m_nArrayRef", 1), -1);
}

// ---- hostile records -------------------------------------------------------

TEST(VirtualDrivesBounds, AListCountAbove64PublishesTheEntriesTheRecordHolds)
{
    // The start comes before the override, so the first collection sees an ordinary controller and
    // the crafted list is used only by the explicit collect below.
    start(oneController(""));
    VX_LD_LIST list;
    memset(&list, 0, sizeof list);
    // The count claims 1000 entries while the array has VX_MAX_LDS, 64. A loop bounded by the
    // count alone would read far past the record.
    list.ldCount = 1000;
    for (int i = 0; i < VX_MAX_LDS; i++)
        list.ldList[i].ref.targetId = (U8)i;
    kvsim_override(KV_GET_LD_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &list, sizeof list, 0);
    kvsim_log_clear();
    collect();
    EXPECT_EQ(count("VirtualDevHolder"), 64);
    // The limit applies to the commands too: one information read for each entry that exists, and
    // none for the 936 others claimed.
    EXPECT_EQ(countOf(KV_GET_LD_INFO), 64);
    EXPECT_EQ(readInt("VirtualDevHolder", 63, "m_ntargetId"), 63);
}

TEST(VirtualDrivesBounds, ASpanDepthAbove8PublishesTheEightSpansTheRecordHolds)
{
    start(oneController(R"("virtual_drives": [{"targetId": 0}])"));
    VX_LD_INFO info;
    memset(&info, 0, sizeof info);
    // A depth of 200 against room for VX_MAX_SPANS, 8. The spans are numbered through arrayRef, so
    // the result shows which ones were taken.
    info.ldConfig.params.spanDepth = 200;
    for (int j = 0; j < VX_MAX_SPANS; j++)
        info.ldConfig.span[j].arrayRef = (U16)j;
    // What follows the spans would read as further spans.
    memset(&info.size, 0xEE, sizeof info - offsetof(VX_LD_INFO, size));
    // The 0xEE fill also sets the active bits of the progress record; clearing them keeps a
    // made-up operation out of this test.
    info.progInfo.active.w = 0;
    kvsim_override(KV_GET_LD_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &info, sizeof info, 0);
    collect();
    EXPECT_EQ(count("SpanHolder"), 8);
    // The depth is published as the record gives it, so m_nspanDepth can be larger than the number
    // of span objects and is no bound for looping over them.
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_nspanDepth"), 200);
    EXPECT_EQ(readInt("SpanHolder", 7, "m_nArrayRef"), 7);
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szArrayId"), "0 1 2 3 4 5 6 7 ");
}

// The text holds 23 characters. "65535 " takes 6, so three references use 18 and a fourth would
// need 24. "1000 " takes 5, so four use 20 and the fifth would need 25. The list ends at the first
// reference that does not fit, which is why the final 1 is missing although its 2 characters would
// have fitted.
TEST(VirtualDrivesBounds, TheArrayListKeepsTheReferencesThatFitWhole)
{
    const struct {
        std::vector<int> refs;
        const char* text;
    } cases[] = {
        {{65535, 65535, 65535, 65535}, "65535 65535 65535 "},     // a fourth needs 24 characters
        {{1000, 1000, 1000, 1000, 1000, 1}, "1000 1000 1000 1000 "}, // the short last one is left out too
        {{1, 2, 3, 4, 5, 6, 7, 8}, "1 2 3 4 5 6 7 8 "},
    };
    std::string vds;
    for (const auto& c : cases) {
        std::string spans;
        for (int r : c.refs)
            spans += std::string(spans.empty() ? "" : ", ") + R"({"arrayRef": )" + std::to_string(r) + "}";
        // The position in the table serves as the target id, which gives each drive of the
        // controller its own id.
        vds += std::string(vds.empty() ? "" : ", ") + R"({"targetId": )" + std::to_string(&c - cases) +
               R"(, "spans": [)" + spans + "]}";
    }
    start(oneController(R"("virtual_drives": [)" + vds + "]"));
    for (int i = 0; i < 3; i++) {
        std::string t = readText("VirtualDevHolder", i, "m_szArrayId");
        EXPECT_EQ(t, cases[i].text) << i;
        EXPECT_LE(t.size(), 23u);
    }
    EXPECT_EQ(count("SpanHolder"), 4 + 6 + 8);  // every span is still published
}

TEST(VirtualDrivesBounds, AnUnterminatedNameIsCutAtSixteen)
{
    start(oneController(R"("virtual_drives": [{"targetId": 0}])"));
    VX_LD_INFO info;
    memset(&info, 0, sizeof info);
    memset(info.ldConfig.properties.name, 'N', sizeof info.ldConfig.properties.name);
    // A non-zero byte directly behind the name: a copy that looked for a terminator would run on
    // into it and the text would be longer than 16.
    info.ldConfig.properties.defaultCachePolicy.b = 0x42;  // right after the name
    kvsim_override(KV_GET_LD_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &info, sizeof info, 0);
    collect();
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szname"), std::string(16, 'N'));
}

// ---- the disk cache policy write --------------------------------------------

namespace {

// The two cache policies differ, and the other properties are non-zero, so a write that swapped or
// cleared a neighbouring field shows in the next collection.
const char kWritable[] = R"("virtual_drives": [{"targetId": 5, "name": "vol", "properties":
    {"defaultCachePolicy": "0x0d", "currentCachePolicy": "0x75", "accessPolicy": 1, "diskCachePolicy": 1,
     "noBGI": 1, "flags": 3}}])";

int write(int index, const char* name, int value)
{
    // The answer is -1 for a refused name or value, 1 when the library refused a command, and 0
    // for a successful write.
    return holder("VirtualDevHolder")->setValueByIndex(index, const_cast<char*>(name), value);
}

}  // namespace

TEST(DiskCachePolicy, RefusedNamesAndValuesSendNothing)
{
    start(oneController(kWritable));
    kvsim_log_clear();
    // Valid values are 0 to 2. The 256 checks that the range is tested before narrowing: cut to a
    // byte it would become 0, a valid policy. Names are compared with case, so
    // "m_ndiskcachepolicy" is unknown.
    const struct {
        const char* name;
        int value;
    } cases[] = {{"m_ndiskCachePolicy", 3}, {"m_ndiskCachePolicy", -1}, {"m_ndiskCachePolicy", 256},
                 {"m_naccessPolicy", 1},    {"m_ndiskcachepolicy", 1},  {nullptr, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(write(0, c.name, c.value), -1) << (c.name ? c.name : "null") << " " << c.value;
    EXPECT_EQ(kvsim_log_count(), 0);
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_ndiskCachePolicy"), 1);
    // A position out of range writes nothing and answers 0.
    EXPECT_EQ(write(1, "m_ndiskCachePolicy", 2), 0);
    EXPECT_EQ(write(-1, "m_ndiskCachePolicy", 2), 0);
    EXPECT_EQ(kvsim_log_count(), 0);
}

TEST(DiskCachePolicy, ARefusalByTheLibraryLeavesTheValue)
{
    start(oneController(kWritable));
    // The write refused.
    kvsim_fail(KV_SET_LD_PROPERTIES, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 1, 0x8123, 0);
    // The caller gets a plain 1 and not the library's status 0x8123.
    EXPECT_EQ(write(0, "m_ndiskCachePolicy", 2), 1);
    // The object takes the new value only after the library has accepted it, so a refused write
    // leaves it in step with the controller.
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_ndiskCachePolicy"), 1);
    // The read refused: nothing written.
    kvsim_log_clear();
    kvsim_fail(KV_GET_LD_PROPERTIES, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 0x1, 0);
    EXPECT_EQ(write(0, "m_ndiskCachePolicy", 0), 1);
    EXPECT_EQ(countOf(KV_GET_LD_PROPERTIES), 1);
    // The write sends back the properties that were just read. Without that read there is nothing
    // to send, so the sequence ends here.
    EXPECT_EQ(countOf(KV_SET_LD_PROPERTIES), 0);
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_ndiskCachePolicy"), 1);
    // The controller still holds the old value.
    kvsim_clear_rules();
    collect();
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_ndiskCachePolicy"), 1);
}

TEST(DiskCachePolicy, ASuccessfulWriteShowsAtOnceAndSendsBackEveryOtherByte)
{
    start(oneController(kWritable));
    // Properties with every byte set, reserved ones included.
    U8 props[32];
    // The bytes run from 0xA0 to 0xBF and are all different, so a byte that was moved, cleared or
    // rebuilt from known fields is noticed.
    for (int i = 0; i < 32; i++)
        props[i] = (U8)(0xA0 + i);
    kvsim_override(KV_GET_LD_PROPERTIES, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 1, props, sizeof props, 0);
    kvsim_log_clear();
    EXPECT_EQ(write(0, "m_ndiskCachePolicy", 2), 0);
    EXPECT_EQ(readInt("VirtualDevHolder", 0, "m_ndiskCachePolicy"), 2);  // before any collection

    auto log = qztest::commandLog();
    // Exactly two commands, in this order: the current properties are read first and then written
    // back with one byte changed. No collection is triggered by the write.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, (unsigned)KV_GET_LD_PROPERTIES);
    EXPECT_EQ(log[1].command, (unsigned)KV_SET_LD_PROPERTIES);
    for (const auto& e : log) {
        // Both commands must name the same drive: library type 2, controller number 3 and target
        // 5, not the positions 0 and 0 by which the caller addressed it.
        EXPECT_EQ(e.ctrl_id, (unsigned)KV_MAKE_CTRL_ID(2, 3));
        EXPECT_EQ(e.ref, (unsigned long long)KVSIM_REF_LD(5));
        EXPECT_EQ(e.data_size, 32u);
    }
    std::vector<unsigned char> sent = qztest::loggedData(1);
    ASSERT_EQ(sent.size(), 32u);
    // Byte 22 holds the disk cache policy: 0xB6 was read and 2 is sent. The other 31 bytes must
    // return as they came.
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(sent[i], i == 22 ? 2 : props[i]) << "byte " << i;
}

TEST(DiskCachePolicy, TheControllerKeepsTheWrittenPolicyAndTheRestOfItsProperties)
{
    start(oneController(kWritable));
    EXPECT_EQ(write(0, "m_ndiskCachePolicy", 0), 0);
    // Collecting again replaces the object's values with those the simulator holds, so the checks
    // below test what the controller kept and not what the setter stored in the object.
    collect();
    const struct {
        const char* name;
        int value;
    } ints[] = {{"m_ndiskCachePolicy", 0}, {"m_naccessPolicy", 1}, {"m_nbgiState", 1}};
    for (const auto& c : ints)
        EXPECT_EQ(readInt("VirtualDevHolder", 0, c.name), c.value) << c.name;
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szname"), "vol");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szDefaultCachePolicy"),
              "WriteBack,ReadAdaptive,Direct,No Write Cache if Bad BBU");
    EXPECT_EQ(readText("VirtualDevHolder", 0, "m_szCurrentCachePolicy"),
              "WriteBack,ReadAhead,Cached,Write Cache OK if Bad BBU");
}

TEST(DiskCachePolicy, AnInvalidControllerPositionSendsNothing)
{
    start(oneController(kWritable));
    kvsim_log_clear();
    // With one controller, 0 is the only valid position. The cases are below the range, just past
    // its end, and far beyond it; each answers 1 before any command is sent.
    for (int position : {-1, 1, 30, 255})
        EXPECT_EQ(SetVDDiskCachePolicy(1, position, 5), 1) << position;
    EXPECT_EQ(kvsim_log_count(), 0);
    // The target id is taken from the low 8 bits.
    EXPECT_EQ(SetVDDiskCachePolicy(2, 0, 0x105), 0);
    // 0x105 cut to 8 bits is 5. The last logged command is the write itself, so this checks the
    // drive that was changed.
    EXPECT_EQ(qztest::commandLog().back().ref, (unsigned long long)KVSIM_REF_LD(5));
}

// ---- the reference agent ------------------------------------------------------


TEST(VolumesQzhost, TheDefaultHostShowsTheFourHolders)
{
    qztest::HostRun r = qztest::runQzhost("");
    ASSERT_EQ(r.status, 0) << r.out;
    // The object counts are part of the expected headings, so a change to the default simulated
    // host that adds or removes volumes, spans, arrays or spares needs an update here.
    for (const char* h : {"== VirtualDevHolder (CVirtualDev): 8 objects ==", "== SpanHolder (CVDSpan): 10 objects ==",
                          "== ArrayHolder (CArrayInfo): 10 objects ==", "== SpareHolder (CSpareInfo): 2 objects =="})
        EXPECT_NE(r.out.find(h), std::string::npos) << h;
    for (const char* text : {"CheckConsistency progress is", "Background Init progress is", "m_szPDList",
                             "Dedicated(0)Revertible(1)Enclosure Affinity(0)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(VolumesQzhost, SetsTheDiskCachePolicyWithTheResultExplained)
{
    // A writable array and not a string pointer, because mkstemp replaces the XXXXXX in place with
    // the name it chose.
    char path[] = "/tmp/qzvol.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The second drive is marked readOnly, which makes the simulated library refuse its write; the
    // first accepts it.
    std::string fixture = oneController(R"("virtual_drives": [
        {"targetId": 0, "properties": {"diskCachePolicy": 1}},
        {"targetId": 1, "readOnly": true, "properties": {"diskCachePolicy": 1}}])");
    // The :: selects the POSIX function. The helper of the same name above would otherwise compete
    // with it.
    ASSERT_EQ(::write(fd, fixture.data(), fixture.size()), (ssize_t)fixture.size());
    close(fd);
    // Both kinds of refusal end with status 6, and the text tells them apart: -1 was turned down
    // before reaching the library, 1 by the library. The value after a new collection confirms
    // what the controller holds.
    const struct {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {"set VirtualDevHolder 0 m_ndiskCachePolicy 2", 0, "result 0 (written)\nbefore: 1\nafter collection: 2"},
        {"set VirtualDevHolder 0 m_ndiskCachePolicy 3", 6, "result -1 (refused"},
        {"set VirtualDevHolder 1 m_ndiskCachePolicy 0", 6,
         "result 1 (refused by the controller (the storage library refused the write))\nbefore: 1\nafter collection: 1"},
    };
    for (const auto& c : cases) {
        // Each run loads the fixture file again, so the policy written by the first case does not
        // carry over to the later ones.
        qztest::HostRun r = qztest::runQzhost("--fixture " + std::string(path) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
    // The checks in the loop are EXPECT, which do not leave the test, so the file is removed even
    // after a failed case.
    unlink(path);
}
