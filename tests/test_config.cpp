// Arrays and spares from the controller configuration: the collector
// against simulated configurations, the second read of a large one, the
// spare type words, the getters, and the bounds on hostile records.
#include <string.h>

#include <string>
#include <vector>

#include "CArrayInfo.h"
#include "CSpareInfo.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

using qztest::count;
using qztest::holder;
using qztest::readInt;
using qztest::readText;

// Puts the given JSON members into a single controller with number 2. The comma is added only when
// there are members, as a trailing one would not be valid JSON. The second library stays empty, so
// this controller is at position 0 of the merged list.
std::string oneController(const std::string& members)
{
    return R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 2)" + std::string(members.empty() ? "" : ", ") +
           members + R"(}]}, "libkovanaqz-2": {"controllers": []}}})";
}

using qztest::start;

// Runs the collector again after start-up, usually once a simulator rule is in place. The release
// must follow on the same path as the sync, so the status is kept and returned afterwards.
int collect()
{
    SyncForRead();
    int st = GetArrayAndSpareInfo();
    ReleaseSyncForRead();
    return st;
}

// Keeps the order of the log, so for a single controller entry 0 is the first read and entry 1 the
// second one, if there was any.
std::vector<kvsim_log_entry> configReads()
{
    std::vector<kvsim_log_entry> v;
    for (const auto& e : qztest::commandLog())
        if (e.command == KV_GET_CONFIG)
            v.push_back(e);
    return v;
}

// A configuration answer built by hand: header counts and size as given,
// entries placed where the layout puts them.
struct RawConfig {
    // Starts as all zeros, so a count or size that a test does not set is 0.
    std::vector<U8> bytes;
    explicit RawConfig(size_t len) : bytes(len, 0) {}
    // Gives direct access to the header at the start of the bytes, so the buffer must be at least
    // as long as the header.
    VX_CONFIG_DATA& head() { return *(VX_CONFIG_DATA*)bytes.data(); }
    template <class R>
    R* at(size_t offset)
    {
        // Null means that the record would not fit whole, and the filling loops use it as their
        // end. In 616 bytes, arrays at 32 and 320 fit, while the next one would run from 608 to
        // 896.
        return offset + sizeof(R) <= bytes.size() ? (R*)(bytes.data() + offset) : nullptr;
    }
    // With nth 0 the bytes answer each configuration read; with 1 they answer only the next one,
    // and later reads get the simulator's own data.
    void answer(int nth = 0)
    {
        kvsim_override(KV_GET_CONFIG, KVSIM_ANY_CTRL, KVSIM_ANY_REF, nth, bytes.data(), (unsigned)bytes.size(), 0);
    }
};

}  // namespace

TEST(Configuration, AFullArrayAndSpareArePublishedFieldByField)
{
    start(oneController(R"(
        "arrays": [{"arrayRef": 513, "size": 8796093278208, "drives": [8, 9, {"deviceId": 10, "seqNum": 4}]}],
        "virtual_drives": [{"targetId": 0, "spans": [{"arrayRef": 513}]}],
        "spares": [{"deviceId": 200, "seqNum": 3, "spareType": {"dedicated": true, "enclAffinity": true},
                    "arrayRefs": [513, 7]}])"));
    auto reads = configReads();
    ASSERT_EQ(reads.size(), 1u);  // 616 bytes: one read
    EXPECT_EQ(reads[0].data_size, 616u);
    // The command carries controller number 2, while the published adapter id below is 0, the
    // position in the merged list.
    EXPECT_EQ(reads[0].ctrl_id, (unsigned)KV_MAKE_CTRL_ID(1, 2));
    EXPECT_EQ(reads[0].ref, 0u);

    ASSERT_EQ(count("ArrayHolder"), 1);
    // The size is chosen to exceed 32 bits after the shift: 8796093278208 is 2^43 + 256000, and
    // shifted right by 11 that is 2^32 + 125, of which the low half, 125, remains.
    const struct {
        const char* name;
        int value;
    } arrayInts[] = {{"m_nAdapterID", 0}, {"m_nArrayID", 0}, {"m_nSize", 125},  // size >> 11, low 32 bits
                     {"m_nNumDrives", 3}, {"m_nArrayRef", 513}};
    for (const auto& c : arrayInts)
        EXPECT_EQ(readInt("ArrayHolder", 0, c.name), c.value) << c.name;
    // Each id is followed by a space, the last one too, and the sequence number of drive 10 does
    // not appear.
    EXPECT_EQ(readText("ArrayHolder", 0, "m_szPDList"), "8 9 10 ");

    ASSERT_EQ(count("SpareHolder"), 1);
    const struct {
        const char* name;
        int value;
    } spareInts[] = {{"m_nAdpID", 0}, {"m_nSpareID", 0}, {"m_nArrayCount", 2}, {"m_nDeviceId", 200}};
    for (const auto& c : spareInts)
        EXPECT_EQ(readInt("SpareHolder", 0, c.name), c.value) << c.name;
    EXPECT_EQ(readText("SpareHolder", 0, "m_szSpareType"), "Dedicated(1)Revertible(0)Enclosure Affinity(1)");
    EXPECT_EQ(readText("SpareHolder", 0, "m_szArrayRef"), "513 7 ");
}

TEST(Configuration, ALargeConfigurationIsReadASecondTimeWhole)
{
    // 32 + 3 x 288 + 4 x 256 + 2 x 40 = 2000 bytes.
    start(oneController(R"(
        "arrays": [{"arrayRef": 4, "drives": [1, 2]}, {"arrayRef": 5}, {"arrayRef": 6, "drives": [1, 2]}],
        "virtual_drives": [{"targetId": 0}, {"targetId": 1}, {"targetId": 2}, {"targetId": 3}],
        "spares": [{"deviceId": 30}, {"deviceId": 31, "arrayRefs": [4]}])"));
    auto reads = configReads();
    ASSERT_EQ(reads.size(), 2u);
    // The first read has a fixed size with room for one array, one logical drive and one spare.
    // Its header tells the full size, and only a larger one leads to a second read of exactly that
    // size.
    EXPECT_EQ(reads[0].data_size, 616u);
    EXPECT_EQ(reads[1].data_size, 2000u);
    // Both buffers go out zeroed.
    for (int i = 0; i < kvsim_log_count(); i++) {
        kvsim_log_entry e;
        kvsim_log_get(i, &e);
        if (e.command != KV_GET_CONFIG)
            continue;
        for (unsigned char b : qztest::loggedData(i))
            ASSERT_EQ(b, 0);
    }
    // The spares lie beyond the first 616 bytes: they come from the second read.
    ASSERT_EQ(count("ArrayHolder"), 3);
    // The first spare starts at 32 + 3 x 288 + 4 x 256 = 1920. The third array, from 608 to 896,
    // also reaches past the first read, so its member list below is a second proof.
    ASSERT_EQ(count("SpareHolder"), 2);
    EXPECT_EQ(readInt("SpareHolder", 1, "m_nDeviceId"), 31);
    EXPECT_EQ(readText("SpareHolder", 1, "m_szArrayRef"), "4 ");
    EXPECT_EQ(readText("ArrayHolder", 2, "m_szPDList"), "1 2 ");
}

TEST(Configuration, NumbersRunAcrossControllers)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": [
                {"number": 0, "arrays": [{"arrayRef": 0}, {"arrayRef": 1}], "spares": [{"deviceId": 5}]},
                {"number": 1}]},
              "libkovanaqz-2": {"controllers": [{"number": 0, "arrays": [{"arrayRef": 0, "drives": []}],
                                                "spares": [{"deviceId": 6}]}]}}})");
    ASSERT_EQ(count("ArrayHolder"), 3);
    // The adapter is the position among all three controllers. Controller 1 has no arrays and so
    // does not appear, but it still takes position 1, which puts the second library's controller
    // at 2.
    const int adapter[] = {0, 0, 2};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(readInt("ArrayHolder", i, "m_nArrayID"), i);
        EXPECT_EQ(readInt("ArrayHolder", i, "m_nAdapterID"), adapter[i]);
    }
    EXPECT_EQ(readText("ArrayHolder", 2, "m_szPDList"), "");  // no members: empty, not "N/A"
    EXPECT_EQ(readInt("ArrayHolder", 2, "m_nNumDrives"), 0);
    ASSERT_EQ(count("SpareHolder"), 2);
    EXPECT_EQ(readInt("SpareHolder", 1, "m_nSpareID"), 1);
    EXPECT_EQ(readInt("SpareHolder", 1, "m_nAdpID"), 2);
    EXPECT_EQ(readInt("SpareHolder", 1, "m_nArrayCount"), 0);
    EXPECT_EQ(readText("SpareHolder", 1, "m_szArrayRef"), "");
    // The empty controller is read once; the first, at 648 bytes, twice.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_CONFIG, KV_MAKE_CTRL_ID(1, 1)), 1);
    // 32 + 2 x 288 + 40 = 648 bytes, just over the 616 of the first read.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_CONFIG, KV_MAKE_CTRL_ID(1, 0)), 2);

    collect();  // a second run starts the numbers again
    EXPECT_EQ(count("ArrayHolder"), 3);
    EXPECT_EQ(readInt("ArrayHolder", 2, "m_nArrayID"), 2);
}

TEST(Configuration, SpareTypeWords)
{
    // Bit 0 is the first word, bit 1 the second and bit 2 the third. 248 has only the bits from 3
    // upwards set and so reads like 0.
    const struct {
        const char* type;
        const char* words;
    } cases[] = {
        {"0", "Dedicated(0)Revertible(0)Enclosure Affinity(0)"},
        {"1", "Dedicated(1)Revertible(0)Enclosure Affinity(0)"},
        {"2", "Dedicated(0)Revertible(1)Enclosure Affinity(0)"},
        {"3", "Dedicated(1)Revertible(1)Enclosure Affinity(0)"},
        {"4", "Dedicated(0)Revertible(0)Enclosure Affinity(1)"},
        {"7", "Dedicated(1)Revertible(1)Enclosure Affinity(1)"},
        {"248", "Dedicated(0)Revertible(0)Enclosure Affinity(0)"},  // bits 3-7 play no part
    };
    std::string spares;
    // The spares are created in the order of the cases, which lets the loop below use one index
    // for both.
    for (const auto& c : cases)
        spares += std::string(spares.empty() ? "" : ", ") + R"({"deviceId": 1, "spareType": )" + c.type + "}";
    start(oneController(R"("spares": [)" + spares + "]"));
    ASSERT_EQ(count("SpareHolder"), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(readText("SpareHolder", i, "m_szSpareType"), cases[i].words) << cases[i].type;
}

TEST(Configuration, AFailedReadContributesNothing)
{
    // One array and one spare make 32 + 288 + 40 = 360 bytes, so each controller normally needs a
    // single read.
    const char members[] = R"("arrays": [{"arrayRef": 1}], "spares": [{"deviceId": 2}])";
    start(std::string(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )") + members +
          R"(}, {"number": 1, )" + members + R"(}]}, "libkovanaqz-2": {"controllers": []}}})");
    // First read of controller 0 fails.
    kvsim_fail(KV_GET_CONFIG, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, 0x31, 0);
    kvsim_log_clear();
    // The result is the status of the last read made: controller 0 fails, but controller 1 is
    // still read and succeeds, so 0 comes back. In the second half the failing read comes last and
    // its 0x32 is returned.
    EXPECT_EQ(collect(), 0);
    EXPECT_EQ(configReads().size(), 2u);
    ASSERT_EQ(count("ArrayHolder"), 1);
    EXPECT_EQ(readInt("ArrayHolder", 0, "m_nAdapterID"), 1);
    // The failed controller uses up no array number, so the first array published is 0 although it
    // belongs to adapter 1.
    EXPECT_EQ(readInt("ArrayHolder", 0, "m_nArrayID"), 0);
    EXPECT_EQ(count("SpareHolder"), 1);

    // Second read of controller 1 fails: its first read said 2000 bytes.
    kvsim_clear_rules();
    // The first answer for controller 1 holds a usable array but claims 2000 bytes. When the
    // second read then fails, that array must not be published from the incomplete first answer.
    RawConfig big(616);
    big.head().size = 2000;
    big.head().arrayCount = 1;
    kvsim_override(KV_GET_CONFIG, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 1, big.bytes.data(), 616, 0);
    kvsim_fail(KV_GET_CONFIG, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 2, 0x32, 0);
    kvsim_log_clear();
    EXPECT_EQ(collect(), 0x32);
    // One read for controller 0 and two for controller 1.
    EXPECT_EQ(configReads().size(), 3u);
    ASSERT_EQ(count("ArrayHolder"), 1);
    EXPECT_EQ(readInt("ArrayHolder", 0, "m_nAdapterID"), 0);
    EXPECT_EQ(count("SpareHolder"), 1);
}

TEST(Configuration, GettersAreLenient)
{
    start(oneController(R"("arrays": [{"arrayRef": 1}], "spares": [{"deviceId": 2}])"));
    // An unknown name answers 1 and leaves the caller's variable alone, so 1 does not prove that a
    // value was read. A null name, a float variable and any write tried here answer -1.
    for (const char* h : {"ArrayHolder", "SpareHolder"}) {
        int v = 77;
        char text[512] = "keep";
        EXPECT_EQ(holder(h)->getValueByIndex(0, (char*)"m_nNoSuch", v), 1) << h;
        EXPECT_EQ(holder(h)->getValueByIndex(0, (char*)"m_szNoSuch", text), 1) << h;
        EXPECT_EQ(v, 77);
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(holder(h)->getValueByIndex(0, nullptr, v), -1) << h;
        EXPECT_EQ(holder(h)->getValueByIndex(0, nullptr, text), -1) << h;
        float f = 1.0f;
        EXPECT_EQ(holder(h)->getValueByIndex(0, (char*)"m_nSize", f), -1) << h;
        EXPECT_EQ(holder(h)->setValueByIndex(0, (char*)"m_nArrayRef", 3), -1) << h;
    }
    // The spare publishes its controller position under its own name.
    int v = 77;
    // For a spare this is an unknown name, hence the 1 and the unchanged 77; the position is found
    // under m_nAdpID.
    EXPECT_EQ(holder("SpareHolder")->getValueByIndex(0, (char*)"m_nAdapterID", v), 1);
    EXPECT_EQ(v, 77);

    CArrayInfo a;
    EXPECT_STREQ(a.m_szPDList, "N/A");
    a.m_nArrayRef = 9;
    strcpy(a.m_szPDList, "1 2 ");
    // Covers copy construction, assignment and assignment to itself, which must leave the text
    // intact.
    CArrayInfo b(a), c;
    c = a;
    c = c;
    EXPECT_EQ(b.m_nArrayRef, 9);
    EXPECT_STREQ(c.m_szPDList, "1 2 ");
    CSpareInfo s;
    // The member itself is called m_nAdapterID, unlike the name it is published under, and is -1
    // until a collector sets it.
    EXPECT_EQ(s.m_nAdapterID, -1);
    EXPECT_STREQ(s.m_szSpareType, "N/A");
    EXPECT_EQ(s.clone(), nullptr);
}

// ---- hostile records -------------------------------------------------------

TEST(ConfigurationBounds, ArraysPastTheBufferAreNotRead)
{
    start(oneController(""));
    RawConfig raw(616);
    raw.head().size = 616;
    // The count claims far more arrays than the 616 bytes hold. The size field equals the read
    // size, so no second read can supply the rest.
    raw.head().arrayCount = 60000;
    // The loop ends at the first array that does not fit, so just the references 100 and 101 are
    // written.
    for (size_t k = 0; auto* a = raw.at<VX_ARRAY>(32 + 288 * k); k++)
        a->arrayRef = (U16)(100 + k);
    raw.answer();
    collect();
    ASSERT_EQ(count("ArrayHolder"), 2);  // 32 + 2 x 288 fit in 616
    EXPECT_EQ(readInt("ArrayHolder", 1, "m_nArrayRef"), 101);
    EXPECT_EQ(count("SpareHolder"), 0);
}

TEST(ConfigurationBounds, SparesPastTheBufferAreNotRead)
{
    start(oneController(""));
    // Spares start behind all arrays and logical drives that the header claims. With one of each
    // that is 32 + 288 + 256 = 576, and the one spare ends exactly at 616. With 65535 logical
    // drives they would start at 16776992.
    const struct {
        U16 arrays, lds, spares;
        int published;
    } cases[] = {
        {0, 0, 1000, 14},     // (616 - 32) / 40
        {1, 1, 1000, 1},      // the one-of-each layout
        {0, 65535, 5, 0},     // skipped configurations reach far past the buffer
        {65535, 0, 5, 0},
        {2, 0, 1, 0},         // 32 + 576 + 40 > 616
    };
    for (const auto& c : cases) {
        RawConfig raw(616);
        raw.head().size = 616;
        raw.head().arrayCount = c.arrays;
        raw.head().logDrvCount = c.lds;
        raw.head().sparesCount = c.spares;
        // Uses the claimed counts as they are, so that the records lie where a reader following
        // the header would look for them. When that is past the end, the loop writes nothing.
        size_t first = 32 + 288 * (size_t)c.arrays + 256 * (size_t)c.lds;
        for (size_t k = 0; auto* s = raw.at<VX_SPARE>(first + 40 * k); k++)
            s->ref.deviceId = (U16)(500 + k);
        // Removes the rule of the previous case, so that only the current bytes are answered.
        kvsim_clear_rules();
        raw.answer();
        collect();
        EXPECT_EQ(count("SpareHolder"), c.published) << c.arrays << "/" << c.lds << "/" << c.spares;
        // With nothing published there is no last spare to look at, and the index would be -1.
        if (c.published) {
            EXPECT_EQ(readInt("SpareHolder", c.published - 1, "m_nDeviceId"), 500 + c.published - 1);
        }
    }
}

TEST(ConfigurationBounds, MemberAndReferenceCountsAreCutToTheRecord)
{
    start(oneController(""));
    RawConfig raw(616);
    raw.head().size = 616;
    raw.head().arrayCount = 1;
    raw.head().logDrvCount = 1;
    raw.head().sparesCount = 1;
    VX_ARRAY* a = raw.at<VX_ARRAY>(32);
    // The record has room for 32 drives. The list must stop there, while the published drive count
    // stays at the claimed 200, as the checks below show.
    a->numDrives = 200;
    for (int j = 0; j < VX_MAX_ARRAY_PDS; j++)
        a->pd[j].ref.deviceId = (U16)j;
    VX_SPARE* s = raw.at<VX_SPARE>(32 + 288 + 256);
    // The same for the spare: 16 references are listed, 200 are reported. 65535 is the longest
    // reference, so the full text is 16 x 6 = 96 characters.
    s->arrayCount = 200;
    for (int j = 0; j < VX_MAX_SPARE_ARRAYS; j++)
        s->arrayRef[j] = 65535;
    raw.answer();
    collect();
    std::string ids;
    for (int j = 0; j < 32; j++)
        ids += std::to_string(j) + " ";
    EXPECT_EQ(readText("ArrayHolder", 0, "m_szPDList"), ids);
    EXPECT_EQ(readInt("ArrayHolder", 0, "m_nNumDrives"), 200);
    std::string refs;
    for (int j = 0; j < 16; j++)
        refs += "65535 ";
    EXPECT_EQ(readText("SpareHolder", 0, "m_szArrayRef"), refs);
    EXPECT_EQ(readInt("SpareHolder", 0, "m_nArrayCount"), 200);
}

TEST(ConfigurationBounds, TheMemberListKeepsTheIdsThatFitWhole)
{
    start(oneController(""));
    RawConfig raw(616);
    raw.head().size = 616;
    raw.head().arrayCount = 1;
    VX_ARRAY* a = raw.at<VX_ARRAY>(32);
    a->numDrives = 32;
    // Long ids take 6 characters with their space, so 21 of them fill 126. Even the short id at
    // index 21 would bring the text to 128, over the limit of 127, and the list ends there.
    for (int j = 0; j < 32; j++)
        a->pd[j].ref.deviceId = j == 21 ? 7 : 65000 + j;  // a short id after the cut stays out
    raw.answer();
    collect();
    std::string t = readText("ArrayHolder", 0, "m_szPDList");
    std::string expected;
    for (int j = 0; j < 21; j++)
        expected += std::to_string(65000 + j) + " ";
    EXPECT_EQ(t, expected);  // 21 x 6 = 126 characters
    EXPECT_LE(t.size(), 127u);
}

TEST(ConfigurationBounds, AnUnbelievableSizeIsCut)
{
    start(oneController(R"("arrays": [{"arrayRef": 3}])"));
    RawConfig raw(616);
    // Without a limit, the second read would ask for 4 GB. The arrays count is left at 0 here, so
    // an array can come only from the second read.
    raw.head().size = 0xFFFFFFFFu;
    kvsim_log_clear();
    raw.answer(1);  // the second read gets the simulator's real configuration
    collect();
    auto reads = configReads();
    ASSERT_EQ(reads.size(), 2u);
    // Room for 255 arrays, 255 logical drives and 2048 spares.
    EXPECT_EQ(reads[1].data_size, 32u + 255u * 288u + 255u * 256u + 2048u * 40u);
    ASSERT_EQ(count("ArrayHolder"), 1);
    EXPECT_EQ(readInt("ArrayHolder", 0, "m_nArrayRef"), 3);
}

// Header counts beyond what a controller can have, in a largest answer: at
// most 255 arrays and 2048 spares are published, the rest of the answer
// is not read.
TEST(ConfigurationBounds, CountsBeyondWhatAControllerCanHaveAreCut)
{
    start(oneController(""));
    const U32 largest = 220672;
    // The buffer alone would hold 766 arrays or 5516 spares, so in these cases it is the limit on
    // the count that cuts. In the last one the spares start at 32 + 100 x 288 = 28832, leaving
    // room for all 3000, yet 2048 are published.
    const struct {
        U16 arrays, spares;
        int publishedArrays, publishedSpares;
    } cases[] = {
        {65535, 0, 255, 0},
        {256, 0, 255, 0},
        {255, 0, 255, 0},
        {0, 65535, 0, 2048},
        {0, 2049, 0, 2048},
        {100, 3000, 100, 2048},
    };
    for (const auto& c : cases) {
        RawConfig raw(largest);
        // Makes the collector go on to a second read of the largest size; the same bytes answer
        // both reads.
        raw.head().size = 0xFFFFFFFFu;
        raw.head().arrayCount = c.arrays;
        raw.head().sparesCount = c.spares;
        for (size_t k = 0; auto* a = raw.at<VX_ARRAY>(32 + 288 * k); k++)
            a->arrayRef = (U16)k;
        // The position follows the claimed number of arrays, not the 255 that are published.
        size_t first = 32 + 288 * (size_t)c.arrays;
        for (size_t k = 0; auto* s = raw.at<VX_SPARE>(first + 40 * k); k++)
            s->ref.deviceId = (U16)k;
        kvsim_clear_rules();
        kvsim_log_clear();
        raw.answer();
        collect();
        auto reads = configReads();
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[1].data_size, largest);
        SCOPED_TRACE(std::to_string(c.arrays) + "/" + std::to_string(c.spares));
        EXPECT_EQ(count("ArrayHolder"), c.publishedArrays);
        EXPECT_EQ(count("SpareHolder"), c.publishedSpares);
        if (c.publishedArrays) {
            EXPECT_EQ(readInt("ArrayHolder", c.publishedArrays - 1, "m_nArrayRef"), c.publishedArrays - 1);
        }
        if (c.publishedSpares) {
            // Each spare carries its own index as device id, so the last one shows that the
            // records were taken in order and none was skipped.
            EXPECT_EQ(readInt("SpareHolder", c.publishedSpares - 1, "m_nDeviceId"), c.publishedSpares - 1);
            EXPECT_EQ(readInt("SpareHolder", c.publishedSpares - 1, "m_nSpareID"), c.publishedSpares - 1);
        }
    }
}

// ---- the default host ------------------------------------------------------------

TEST(ConfigurationDefaultHost, ArraysSpansAndSparesReferToDrivesThatExist)
{
    qztest::preloadStorage();
    kvsim_reset();  // the embedded default host
    InitializeDll("1", "1");
    ASSERT_GT(count("ArrayHolder"), 0);
    ASSERT_GT(count("SpareHolder"), 0);
    // Drive state by (controller, device id).
    auto driveState = [](int adapter, int deviceId) {
        // Controller and device id must both match, since the same id can occur on several
        // controllers. The result -1 for a missing drive equals none of the states expected below,
        // so a dangling reference fails the test.
        for (int i = 0; i < count("DeviceHolder"); i++)
            if (readInt("DeviceHolder", i, "m_nadpID") == adapter && readInt("DeviceHolder", i, "m_nphysDevID") == deviceId)
                return readInt("DeviceHolder", i, "m_npdState");
        return -1;
    };
    const int kOnline = 0x18, kRebuild = 0x14, kHotSpare = 0x02;
    for (int k = 0; k < count("ArrayHolder"); k++) {
        int adapter = readInt("ArrayHolder", k, "m_nAdapterID");
        std::string ids = readText("ArrayHolder", k, "m_szPDList");
        int members = 0;
        // Relies on the space behind each id: "8 9 10 " gives three members, and without the last
        // space the final id would be missed.
        for (size_t pos = 0, next; (next = ids.find(' ', pos)) != std::string::npos; pos = next + 1, members++) {
            int id = std::stoi(ids.substr(pos, next - pos));
            int state = driveState(adapter, id);
            EXPECT_TRUE(state == kOnline || state == kRebuild) << "array " << k << " member " << id << " state " << state;
        }
        // The text and the count agree only while the list is not cut, so this also shows that no
        // member list of the default host was too long.
        EXPECT_EQ(members, readInt("ArrayHolder", k, "m_nNumDrives")) << k;
    }
    for (int k = 0; k < count("SpareHolder"); k++)
        EXPECT_EQ(driveState(readInt("SpareHolder", k, "m_nAdpID"), readInt("SpareHolder", k, "m_nDeviceId")), kHotSpare)
            << "spare " << k;
    for (int j = 0; j < count("SpanHolder"); j++) {
        int adapter = readInt("SpanHolder", j, "m_nAdapterID");
        int ref = readInt("SpanHolder", j, "m_nArrayRef");
        // Counts the matches instead of stopping at the first, so a span without an array and a
        // reference used twice on one controller both fail. The adapter is compared because
        // references may repeat between controllers.
        int found = 0;
        for (int k = 0; k < count("ArrayHolder"); k++)
            found += readInt("ArrayHolder", k, "m_nAdapterID") == adapter && readInt("ArrayHolder", k, "m_nArrayRef") == ref;
        EXPECT_EQ(found, 1) << "span " << j;
    }
}
