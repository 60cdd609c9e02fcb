// The simulator's topology encoder: byte layout of the answer, and the
// fixture errors it refuses.
#include <string.h>

#include <string>
#include <vector>

#include "kovanaqz/kovana.h"
#include "qztest.h"

namespace {

std::vector<unsigned char> answer(const std::string& topology, unsigned size = KV_TOPOLOGY_BUF_SIZE,
                                  unsigned* status = nullptr)
{
    std::string f = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "topology": )" + topology +
                    "}]}}}";
    EXPECT_EQ(kvsim_load_fixture_json(f.c_str()), 0) << kvsim_last_error();
    std::vector<unsigned char> buf(size, 0xEE);
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    rec.cmdType = 1;
    rec.cmd = 6;
    rec.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    rec.dataSize = size;
    rec.pData = buf.data();
    unsigned st = kvsim_process(1, &rec);
    if (status)
        *status = st;
    return buf;
}

unsigned u16(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }
unsigned long long u64(const std::vector<unsigned char>& b, size_t at)
{
    unsigned long long v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | b[at + i];
    return v;
}

}  // namespace

TEST(TopologySimulator, NodesAreEncodedAtTheirByteOffsets)
{
    unsigned st = 99;
    auto b = answer(R"({"deviceType": 9, "phys": [
        null,
        {"phyId": 6, "disabled": true, "expander": {"name": "x", "deviceType": 3, "sasAddr": "0x1122334455667788",
            "bitmap": {"smpTarget": true, "sspInitiator": true}, "phys": [
                {"phyId": 2, "to": "head"},
                {"phyId": 1, "end": {"deviceType": 5, "deviceId": 513, "bitmap": 16, "sasAddrs": ["0xa1", "0xb2"]}}]}},
        {"phyId": 7, "type": 5, "offset": 4660}]})",
                    KV_TOPOLOGY_BUF_SIZE, &st);
    EXPECT_EQ(st, 0u);
    // Head: type at 0, numPhy at 7, phy entries of 8 bytes from 8.
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[7], 3);
    const unsigned headEnd = u16(b, 2);  // total size of the nodes written
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 8, b.begin() + 16), std::vector<unsigned char>(8, 0));
    EXPECT_EQ(b[16], 6);       // attachedPhyId
    EXPECT_EQ(b[17], 3);       // attachedDeviceType: the expander's type
    EXPECT_EQ(b[20] & 1, 1);   // isDisabled
    EXPECT_EQ(b[24], 7);
    EXPECT_EQ(b[25], 5);
    EXPECT_EQ(u16(b, 26), 4660u);
    // Expander: type, numPhy, bitmap at 4, address at 8, entries from 16
    // with the type first and the offset at 4.
    const unsigned x = u16(b, 18);
    EXPECT_GE(x, 136u);
    EXPECT_EQ(b[x], 3);
    EXPECT_EQ(b[x + 1], 2);
    EXPECT_EQ(u16(b, x + 4), 0x41u);
    EXPECT_EQ(u64(b, x + 8), 0x1122334455667788ull);
    EXPECT_EQ(b[x + 16], 1);  // to the head: an end device type with nothing to walk
    EXPECT_EQ(b[x + 17], 2);
    EXPECT_EQ(u16(b, x + 20), 0u);
    EXPECT_EQ(b[x + 24], 4);
    EXPECT_EQ(b[x + 25], 1);
    // End device: type, numPhy, id at 2, bitmap at 4, addresses of 16-byte
    // entries from 12.
    const unsigned e = u16(b, x + 28);
    EXPECT_GE(e, x + 32);
    EXPECT_EQ(b[e], 5);
    EXPECT_EQ(b[e + 1], 2);
    EXPECT_EQ(u16(b, e + 2), 513u);
    EXPECT_EQ(b[e + 4], 16);
    EXPECT_EQ(u64(b, e + 12), 0xa1ull);
    EXPECT_EQ(u64(b, e + 28), 0xb2ull);
    EXPECT_EQ(headEnd, e + 44);
    // Only the nodes are written; the rest stays as the caller left it.
    EXPECT_EQ(b[headEnd], 0xEE);

    // A short buffer gets what fits.
    auto s = answer(R"({"deviceType": 4, "phys": [null]})", 4);
    EXPECT_EQ(s[0], 4);
}

TEST(TopologySimulator, FixtureErrorsNameTheField)
{
    const struct {
        const char* topology;
        const char* error;
    } cases[] = {
        {R"({"phys": [{"to": "nowhere"}]})", "topology.phys[0].to: no node named \"nowhere\""},
        {R"({"phys": [{"expander": {"name": "a"}}, {"end": {"name": "a"}}]})", "topology.phys[1].end.name"},
        {R"({"phys": [{"expander": {"name": "head"}}]})", "topology.phys[0].expander.name"},
        {R"({"phys": [{"to": "head", "end": {}}]})", "topology.phys[0]: give one of"},
        {R"({"phys": [{"colour": 1}]})", "topology.phys[0].colour"},
        {R"({"phys": [{"expander": {"phys": [{"disabled": true}]}}]})", "topology.phys[0].expander.phys[0].disabled"},
        {R"({"phys": [{"end": {"sasAddrs": ["zz"]}}]})", "topology.phys[0].end.sasAddrs[0]"},
        {R"({"phys": [null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null]})",
         "room for 16 phys"},
        {R"({"numPhy": 256})", "topology.numPhy"},
    };
    for (const auto& c : cases) {
        std::string f = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "topology": )" +
                        std::string(c.topology) + "}]}}}";
        EXPECT_EQ(kvsim_load_fixture_json(f.c_str()), -1) << c.topology;
        EXPECT_NE(std::string(kvsim_last_error()).find(c.error), std::string::npos)
            << c.topology << ": " << kvsim_last_error();
    }
    // More nodes than the buffer holds.
    std::string many = R"({"phys": [{"expander": {"phys": [)";
    for (int i = 0; i < 255; i++)
        many += std::string(i ? "," : "") + R"({"end": {"sasAddrs": [1, 2, 3, 4]}})";
    many += "]}}]}";
    std::string f = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "topology": )" + many + "}]}}}";
    EXPECT_EQ(kvsim_load_fixture_json(f.c_str()), -1);
    EXPECT_NE(std::string(kvsim_last_error()).find("16384-byte buffer"), std::string::npos) << kvsim_last_error();
}
