// The simulator's volumes: fixture checks, the configuration layout and
// its size, and property writes applied to the model.
#include <string.h>

#include <string>

#include "qztest.h"
#include "kovanaqz/kovana.h"
#include "kovanaqz/vx.h"

namespace {

// Pastes members as raw JSON right after "number": 0 and its comma, so it must hold at least one
// key and no leading comma; an empty string would leave a trailing comma. The result describes
// controller 0 of libkovanaqz, the one send() addresses.
std::string controller(const std::string& members)
{
    return R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )" + members + "}]}}}";
}

// Joins n copies with ", " and puts no separator before the first: repeat(3, "1") gives "1, 1, 1",
// and n of 0 gives an empty string.
std::string repeat(int n, const std::string& item)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : "") + item;
    return s;
}

// Runs one command against controller 0 and returns its status, 0 on success. The same buffer
// carries input for the set commands and receives output for the get commands, so size must not
// exceed what data really holds.
U32 send(KV_COMMAND command, U8 targetId, void* data, U32 size)
{
    KV_LIB_CMD_PARAM_T rec;
    // Clears the fields not set below, which would otherwise hold stack garbage.
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_OF(command);
    rec.cmd = KV_CMD_OF(command);
    rec.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    rec.ldRef.targetId = targetId;
    rec.dataSize = size;
    rec.pData = data;
    return kvsim_process(1, &rec);
}

}  // namespace

TEST(SimulatorVolumes, FixturesBeyondTheRecordsAreRefusedNamingTheField)
{
    // The list cases sit one past the limit their message names, such as 9 spans against 8. The
    // name is 17 characters long, and 256 is one more than a byte can hold.
    const struct {
        std::string members;
        const char* mentions;
    } cases[] = {
        {R"("virtual_drives": [{"spans": [)" + repeat(9, "{}") + "]}]", "virtual_drives[0].spans: more than 8"},
        {R"("arrays": [{"drives": [)" + repeat(33, "1") + "]}]", "arrays[0].drives: more than 32"},
        {R"("spares": [{"arrayRefs": [)" + repeat(17, "1") + "]}]", "spares[0].arrayRefs: more than 16"},
        {R"("virtual_drives": [)" + repeat(65, "{}") + "]", "more than 64 virtual drives"},
        {R"("virtual_drives": [{"targetId": 1}, {"targetId": 1}])", "virtual_drives[1].targetId: target id used twice"},
        {R"("virtual_drives": [{"name": "seventeen chars!!"}])", "virtual_drives[0].name: text longer"},
        {R"("virtual_drives": [{"params": {"SRL": 256}}])", "virtual_drives[0].params.SRL: value out of range"},
        {R"("virtual_drives": [{"progress": {"ccc": 1}}])", "virtual_drives[0].progress.ccc"},
        {R"("arrays": [{"drives": [{"deviceId": 1, "slot": 300}]}])", "arrays[0].drives[0].slot"},
        {R"("spares": [{"spareType": {"global": true}}])", "spares[0].spareType.global"},
    };
    for (const auto& c : cases) {
        std::string json = controller(c.members);
        EXPECT_EQ(kvsim_load_fixture_json(json.c_str()), -1) << c.members;
        // Looks for a substring, so the message may carry more text around the field path.
        EXPECT_NE(std::string(kvsim_last_error()).find(c.mentions), std::string::npos)
            << kvsim_last_error() << "\nexpected: " << c.mentions;
    }
}

TEST(SimulatorVolumes, TheConfigurationIsLaidOutInOrderAndReportsItsWholeSize)
{
    qztest::loadFixture(controller(R"(
        "arrays": [{"arrayRef": 11, "drives": [4, 5]}, {"arrayRef": 12}],
        "virtual_drives": [{"targetId": 3, "name": "v3", "spans": [{"arrayRef": 11}]}],
        "spares": [{"deviceId": 6, "arrayRefs": [12]}])"));
    // The header, two arrays, one logical drive and one spare: 32 + 576 + 256 + 40 = 904 bytes.
    const U32 whole = 32 + 2 * 288 + 256 + 40;
    U8 buf[1024];
    memset(buf, 0xCC, sizeof buf);
    // 616 ends 8 bytes into the logical drive, which starts at 32 + 576 = 608. The call still
    // succeeds, and the header reports the full 904, so a caller can learn the size to ask for.
    ASSERT_EQ(send(KV_GET_CONFIG, 0, buf, 616), 0u);
    VX_CONFIG_DATA head;
    memcpy(&head, buf, sizeof head);
    EXPECT_EQ(head.size, whole);
    EXPECT_EQ(head.arrayCount, 2);
    EXPECT_EQ(head.arraySize, 288);
    EXPECT_EQ(head.logDrvCount, 1);
    EXPECT_EQ(head.logDrvSize, 256);
    EXPECT_EQ(head.sparesCount, 1);
    EXPECT_EQ(head.sparesSize, 40);
    EXPECT_EQ(buf[616], 0xCC);  // cut to the buffer

    // Wipes the first answer, so the checks below see only what the second call wrote.
    memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(send(KV_GET_CONFIG, 0, buf, whole), 0u);
    U16 ref;
    // Records are read at fixed byte offsets, with memcpy because buf has no guaranteed alignment
    // for a U16. The first array starts at 32, the second at 320.
    memcpy(&ref, buf + 32 + 10, 2);
    EXPECT_EQ(ref, 11);
    memcpy(&ref, buf + 32 + 32, 2);  // first member's device id
    EXPECT_EQ(ref, 4);
    EXPECT_EQ(buf[32 + 8], 2);       // numDrives
    memcpy(&ref, buf + 32 + 288 + 10, 2);
    EXPECT_EQ(ref, 12);
    EXPECT_EQ(std::string((char*)buf + 32 + 576 + 4, 2), "v3");  // the logical drive's name
    memcpy(&ref, buf + 32 + 576 + 64 + 16, 2);                     // its first span's array
    EXPECT_EQ(ref, 11);
    // The spare follows the logical drive, at 608 + 256 = 864.
    memcpy(&ref, buf + 32 + 576 + 256, 2);
    EXPECT_EQ(ref, 6);
    EXPECT_EQ(buf[32 + 576 + 256 + 7], 1);  // the spare's array count
    EXPECT_EQ(buf[whole], 0xCC);
}

TEST(SimulatorVolumes, PropertyWritesChangeTheDriveButNotItsReference)
{
    qztest::loadFixture(controller(R"("virtual_drives": [{"targetId": 3, "seqNum": 9, "name": "old"},
                                                         {"targetId": 4, "readOnly": true}])"));
    VX_LD_PROPERTIES prop;
    // Fills the reference inside prop with 0x5A too, so the later checks for target 3 and sequence
    // number 9 prove that the write left the drive's own reference alone.
    memset(&prop, 0x5A, sizeof prop);
    // Four bytes include the terminator; without it the name would run on into the 0x5A filler.
    memcpy(prop.name, "new", 4);
    // Three refusals come first: a size of 31, a target that the fixture lacks, and a read-only
    // drive.
    EXPECT_EQ(send(KV_SET_LD_PROPERTIES, 3, &prop, 31), (U32)KVSIM_ST_INVALID_SIZE);
    EXPECT_EQ(send(KV_SET_LD_PROPERTIES, 7, &prop, sizeof prop), (U32)KVSIM_ST_INVALID_DEVICE);
    EXPECT_EQ(send(KV_SET_LD_PROPERTIES, 4, &prop, sizeof prop), (U32)KVSIM_ST_INVALID_PARAM);
    ASSERT_EQ(send(KV_SET_LD_PROPERTIES, 3, &prop, sizeof prop), 0u);

    VX_LD_INFO info;
    ASSERT_EQ(send(KV_GET_LD_INFO, 3, &info, sizeof info), 0u);
    EXPECT_STREQ(info.ldConfig.properties.name, "new");
    EXPECT_EQ(info.ldConfig.properties.diskCachePolicy, 0x5A);
    EXPECT_EQ(info.ldConfig.properties.ldRef.targetId, 3);
    EXPECT_EQ(info.ldConfig.properties.ldRef.seqNum, 9);
    VX_LD_PROPERTIES back;
    ASSERT_EQ(send(KV_GET_LD_PROPERTIES, 3, &back, sizeof back), 0u);
    // Both read commands must return the same properties, byte for byte.
    EXPECT_EQ(memcmp(&back, &info.ldConfig.properties, sizeof back), 0);
    // Being read-only blocks writes to drive 4, not reads.
    EXPECT_EQ(send(KV_GET_LD_PROPERTIES, 4, &back, sizeof back), 0u);
    EXPECT_EQ(send(KV_GET_LD_INFO, 5, &info, sizeof info), (U32)KVSIM_ST_INVALID_DEVICE);
}
