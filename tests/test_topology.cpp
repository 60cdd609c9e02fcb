// The topology walk on records built by the simulator: devices and phys
// published, their order and indexes, wide ports, cycles, several paths,
// several controllers, failing commands; the bitmap texts; the classes.
#include <string.h>

#include <string>
#include <vector>

#include "CDataCollector.h"
#include "CTopologyInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// One controller per topology on the first library, numbers 0, 1, ...
std::string host(const std::vector<std::string>& topologies)
{
    // Each array element becomes one controller, numbered by its position. An empty string leaves
    // the "topology" key out, so host({"", T}) gives [{"number": 0},{"number": 1, "topology": T}].
    // The topology text is spliced in as it stands, so it must already be valid JSON.
    std::string f = R"({"libraries": {"libkovanaqz": {"controllers": [)";
    for (size_t i = 0; i < topologies.size(); i++) {
        f += i ? "," : "";
        f += R"({"number": )" + std::to_string(i);
        if (!topologies[i].empty())
            f += R"(, "topology": )" + topologies[i];
        f += "}";
    }
    return f + "]}}}";
}

// Loads the fixture before InitializeDll, because the start-up pass inside InitializeDll already
// walks the topology. That is why many tests read devices() and phys() straight after this call
// without running GetTopologyInfo themselves.
void start(const std::vector<std::string>& topologies)
{
    qztest::preloadStorage(true, false);
    qztest::loadFixture(host(topologies));
    InitializeDll("1", "1");
}

// Plain copy of one published device. devices() fills it by position, so the order of these
// members must match the order of its lookups; all but the texts are ints, and a swap would
// compile silently.
struct Dev {
    int adapter, index, type, numPhy, deviceId, parent;
    std::string detail, sas;
};

// Plain copy of one published phy, filled by position in phys(). node is the index of the device
// that owns the phy, pos its slot in that device's list, and phyId the number the entry itself
// carries, which may differ from pos.
struct Phy {
    int index, node, type, phyId, offset, pos;
};

int intOf(const char* holder, int i, const char* name)
{
    // Starts from -99 rather than -1, since -1 is a legitimate published value (the head's parent,
    // for one) and would hide a lookup that wrote nothing.
    int v = -99;
    EXPECT_EQ(getObjectHolderByName_c((char*)holder)->getValueByIndex(i, (char*)name, v), 1) << name;
    return v;
}

std::string textOf(const char* holder, int i, const char* name)
{
    // The char* argument selects the text overload. The lookup is given no length, so the buffer
    // has to be larger than any field read here; the longest, the address list, is 128 bytes.
    char buf[512] = "unset";
    EXPECT_EQ(getObjectHolderByName_c((char*)holder)->getValueByIndex(i, (char*)name, buf), 1) << name;
    return buf;
}

std::vector<Dev> devices()
{
    std::vector<Dev> v;
    int n = getObjectHolderByName_c((char*)"TopoDevInfo")->getNoOfInstance();
    for (int i = 0; i < n; i++) {
        const char* h = "TopoDevInfo";
        // Braced initializers are evaluated left to right and assigned in member order, which ties
        // this list to the declaration of Dev.
        v.push_back({intOf(h, i, "m_nAdapterID"), intOf(h, i, "m_nIndex"), intOf(h, i, "m_nDeviceType"),
                     intOf(h, i, "m_nNumPhy"), intOf(h, i, "m_nDeviceId"), intOf(h, i, "m_nParentIndex"),
                     textOf(h, i, "m_szDeviceDetail"), textOf(h, i, "m_szSasAddr")});
    }
    return v;
}

std::vector<Phy> phys()
{
    std::vector<Phy> v;
    int n = getObjectHolderByName_c((char*)"PhyInfo")->getNoOfInstance();
    for (int i = 0; i < n; i++) {
        const char* h = "PhyInfo";
        v.push_back({intOf(h, i, "m_nPhyIndex"), intOf(h, i, "m_nNodeIndex"), intOf(h, i, "m_nDeviceType"),
                     intOf(h, i, "m_nPhyId"), intOf(h, i, "m_nDeviceOffset"), intOf(h, i, "m_nPhyPos")});
    }
    return v;
}

// Devices as "index:parent:sas" for compact comparison of tree shapes.
std::vector<std::string> shape()
{
    // An end device's address text has its own "phy:" prefix, so "2:1:0:5000000000000b00" reads as
    // index 2, parent 1, address "0:5000000000000b00". An expander's has none, as in
    // "1:0:5000000000000a00".
    std::vector<std::string> v;
    for (const Dev& d : devices())
        v.push_back(std::to_string(d.index) + ":" + std::to_string(d.parent) + ":" + d.sas);
    return v;
}

// Phys as "node/pos/type" in publishing order: "1/4/4" is slot 4 of device 1, with an attached
// device of type 4.
std::vector<std::string> phyShape()
{
    std::vector<std::string> v;
    for (const Phy& p : phys())
        v.push_back(std::to_string(p.node) + "/" + std::to_string(p.pos) + "/" + std::to_string(p.type));
    return v;
}

// JSON for an end device with a single address. Bitmap 16 is 0x10, which is published as " SSP
// Target".
std::string end(const char* name, int id, const char* addr)
{
    return std::string(R"({"name": ")") + name + R"(", "deviceId": )" + std::to_string(id) +
           R"(, "bitmap": 16, "sasAddrs": [")" + addr + R"("]})";
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(TopologyWalk, HeadWithOnlyUnconnectedPhysPublishesTheHeadAlone)
{
    // Both null and {} stand for an unconnected phy. They produce no phy objects but still count
    // towards the head's numPhy of 3.
    start({R"({"deviceType": 1, "phys": [null, {}, null]})"});
    auto d = devices();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].adapter, 0);
    EXPECT_EQ(d[0].index, 0);
    EXPECT_EQ(d[0].type, 1);
    EXPECT_EQ(d[0].numPhy, 3);
    // A head has no device ID, parent, detail or address of its own, so these keep the defaults of
    // the class.
    EXPECT_EQ(d[0].deviceId, -1);
    EXPECT_EQ(d[0].parent, -1);
    EXPECT_EQ(d[0].detail, "N/A");
    EXPECT_EQ(d[0].sas, "N/A");
    EXPECT_TRUE(phys().empty());
}

TEST(TopologyWalk, WidePortPublishesOnePhyPerLinkAndTheExpanderOnce)
{
    // Head phys 0-3 to one expander, which links back on its phys 0-1 and
    // holds two drives; head phy 5 holds a direct drive.
    start({R"({"deviceType": 1, "phys": [
        {"phyId": 4, "expander": {"name": "x", "deviceType": 3, "sasAddr": "0x5000000000000a00", "bitmap": 64,
            "phys": [{"phyId": 0, "to": "head"}, {"phyId": 1, "to": "head"},
                     {"phyId": 0, "end": )" + end("d0", 7, "0x5000000000000b00") + R"(}, null,
                     {"phyId": 0, "end": )" + end("d1", 8, "0x5000000000000b04") + R"(}]}},
        {"phyId": 5, "to": "x"}, {"phyId": 6, "to": "x"}, {"phyId": 7, "to": "x"},
        null,
        {"phyId": 0, "end": )" + end("d2", 9, "0x5000000000000b08") + R"(}]})"});

    // The walk goes depth first: the expander gets index 1 at the first link, its two drives
    // follow as 2 and 3, and only then does the head's direct drive get 4. The three further links
    // to the expander add no device.
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:5000000000000a00", "2:1:0:5000000000000b00",
                                "3:1:0:5000000000000b04", "4:0:0:5000000000000b08"}));
    // A phy is published before the subtree its entry leads to.
    EXPECT_EQ(phyShape(), (Strings{"0/0/3", "1/0/1", "1/1/1", "1/2/4", "1/4/4", "0/1/3", "0/2/3", "0/3/3", "0/5/4"}));
    // Phy indexes count in publishing order across all nodes, so the head's second phy has index
    // 5, after the expander's four.
    auto p = phys();
    for (size_t i = 0; i < p.size(); i++)
        EXPECT_EQ(p[i].index, (int)i);
    EXPECT_EQ(p[0].phyId, 4);
    EXPECT_EQ(p[5].phyId, 5);
    // p[0] and p[7] are the head's slots 0 and 3, the first and last link of the wide port; equal
    // offsets show that both lead to the same expander record.
    EXPECT_EQ(p[0].offset, p[7].offset);
    auto d = devices();
    EXPECT_EQ(d[1].type, 3);
    // The empty slot counts here too: five entries, though only four phys were published for the
    // expander.
    EXPECT_EQ(d[1].numPhy, 5);
    EXPECT_EQ(d[1].deviceId, -1);
    EXPECT_EQ(d[1].detail, " SMP Target");
    EXPECT_EQ(d[4].deviceId, 9);
    EXPECT_EQ(d[4].detail, " SSP Target");
}

TEST(TopologyWalk, LinkBackToTheParentExpanderPublishesOnlyThePhy)
{
    // A cycle: a leads to b and b leads back to a. The walk ends only because an expander already
    // visited is not entered again; the link back still gives a phy, of type 2, with its own phyId
    // 9.
    start({R"({"phys": [{"expander": {"name": "a", "sasAddr": "0xa", "phys": [
        {"phyId": 3, "expander": {"name": "b", "sasAddr": "0xb", "phys": [{"phyId": 9, "to": "a"}]}}]}}]})"});
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:000000000000000a", "2:1:000000000000000b"}));
    EXPECT_EQ(phyShape(), (Strings{"0/0/2", "1/0/2", "2/0/2"}));
    EXPECT_EQ(phys()[2].phyId, 9);
}

TEST(TopologyWalk, EndDeviceOnTwoPathsIsPublishedUnderEach)
{
    // End devices are not held back by the visited check that applies to expanders. The one drive
    // appears as index 2 under expander 1 and as index 4 under expander 3, so a consumer counting
    // drives has to allow for repeats.
    start({R"({"phys": [
        {"expander": {"name": "a", "sasAddr": "0xa", "phys": [{"end": )" + end("d", 5, "0x1d") + R"(}]}},
        {"expander": {"name": "b", "sasAddr": "0xb", "phys": [{"phyId": 1, "to": "d"}]}}]})"});
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:000000000000000a", "2:1:0:000000000000001d",
                                "3:0:000000000000000b", "4:3:0:000000000000001d"}));
    EXPECT_EQ(devices()[4].deviceId, 5);
}

TEST(TopologyWalk, EndDeviceEntryAtTheExpandersOwnOffsetVisitsNothing)
{
    // The entry claims an end device (type 4) but points at the very expander that holds it. The
    // phy is published with that type and offset, and no device is made from the expander's
    // record.
    start({R"({"phys": [{"expander": {"name": "a", "sasAddr": "0xa", "phys": [{"type": 4, "to": "a"}]}}]})"});
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:000000000000000a"}));
    auto p = phys();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].type, 4);
    EXPECT_EQ(p[1].offset, p[0].offset);
}

TEST(TopologyWalk, PhyTypesOtherThanExpanderAndEndDevicePublishOnlyThePhy)
{
    // Types 1 and 5 pointing at a real end device: still nothing visited.
    start({R"({"phys": [{"phyId": 2, "type": 1, "end": )" + end("d", 5, "0x1d") +
           R"(}, {"phyId": 3, "type": 5, "to": "d"}, {"type": 255, "offset": 0}]})"});
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A"}));
    // Only the head is a device here, yet its three phys are all published with the type their
    // entry gives, 255 included.
    EXPECT_EQ(phyShape(), (Strings{"0/0/1", "0/1/5", "0/2/255"}));
    EXPECT_EQ(phys()[1].phyId, 3);
}

TEST(TopologyWalk, EndDeviceAddressesListEveryPhy)
{
    // Bitmap 144 is 0x90, that is 0x80 for the SATA word and 0x10 for the SSP target word. The
    // second device has neither bits nor addresses, to show the empty forms.
    start({R"({"phys": [
        {"end": {"deviceType": 1, "deviceId": 300, "bitmap": 144, "sasAddrs": ["0x5000c0de00000001", "0x5000c0de00000002"]}},
        {"end": {"deviceId": 1, "bitmap": 0, "sasAddrs": []}}]})"});
    auto d = devices();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].sas, "0:5000c0de00000001, 1:5000c0de00000002");
    EXPECT_EQ(d[1].numPhy, 2);
    EXPECT_EQ(d[1].deviceId, 300);
    EXPECT_EQ(d[1].detail, " SSP Target SATA Device");
    // An empty address list gives an empty text, not the "N/A" that a head keeps.
    EXPECT_EQ(d[2].sas, "");
    EXPECT_EQ(d[2].numPhy, 0);
    EXPECT_EQ(d[2].detail, " No Bit is Set");
}

TEST(TopologyWalk, IndexesCountOnAcrossControllersAndEachHasItsOwnVisitedList)
{
    // The same expander address under both controllers: once under each.
    std::string t = R"({"phys": [{"expander": {"sasAddr": "0xa", "phys": [{"end": )" + end("d", 1, "0x1d") +
                    R"(}]}}, {"expander": {"sasAddr": "0xa"}}]})";
    // Each controller's second head phy names an expander with the address already seen, so it
    // adds a phy but no device. That makes three devices and three phys per controller.
    start({t, t});
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:000000000000000a", "2:1:0:000000000000001d", "3:-1:N/A",
                                "4:3:000000000000000a", "5:4:0:000000000000001d"}));
    // Indexes 0-2 belong to the first controller and 3-5 to the second. Since the numbering does
    // not restart, a parent or node index identifies one device across all controllers.
    auto d = devices();
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(d[i].adapter, i < 3 ? 0 : 1);
    auto p = phys();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[3].node, 3);
    EXPECT_EQ(p[3].index, 3);
}

TEST(TopologyWalk, LastCommandsStatusIsTheResultAndAFailedControllerPublishesNothing)
{
    std::string t = R"({"phys": [{"expander": {"sasAddr": "0xa"}}]})";
    start({t, t, t});
    const U32 second = KV_MAKE_CTRL_ID(1, 1), third = KV_MAKE_CTRL_ID(1, 2);

    // Each controller would publish two devices, a head and an expander. With the third failing,
    // four remain and its status 0x21 is the result, as it was the last command.
    ASSERT_EQ(kvsim_fail(KV_GET_TOPOLOGY, third, KVSIM_ANY_REF, 0, 0x21, 0), 0);
    // The direct calls of the collector in these tests stand between SyncForRead and
    // ReleaseSyncForRead; keep the pair around the call.
    SyncForRead();
    EXPECT_EQ(GetTopologyInfo(), 0x21);
    ReleaseSyncForRead();
    EXPECT_EQ(devices().size(), 4u);

    // Drops the rule for the third controller, so that the last command can succeed and the
    // earlier failure of the second is seen not to reach the result.
    kvsim_clear_rules();
    ASSERT_EQ(kvsim_fail(KV_GET_TOPOLOGY, second, KVSIM_ANY_REF, 0, 0x22, 1), 0);
    SyncForRead();
    EXPECT_EQ(GetTopologyInfo(), 0);
    ReleaseSyncForRead();
    auto d = devices();
    ASSERT_EQ(d.size(), 4u);  // rebuilt, not appended
    // The failed controller leaves no gap in the indexes: the third controller's head follows
    // directly as index 2, while its adapter number stays 2.
    EXPECT_EQ(d[2].adapter, 2);
    EXPECT_EQ(d[2].index, 2);
}

TEST(TopologyWalk, EveryControllerGetsAZeroedBufferAndOneCommand)
{
    // The second library writes only a head whose phy points where the first
    // controller's expander lay: it must find zeros there, not that node.
    std::string t = R"({"phys": [{"expander": {"sasAddr": "0xa", "phys": [{"end": )" + end("d", 1, "0x1d") + "}]}}]}";
    start({t, ""});
    KV_TOPOLOGY_HEAD_NODE_T h;
    memset(&h, 0, sizeof h);
    h.numPhy = 1;
    h.phyList[0].attachedDeviceType = 2;
    // 136 has to be the offset at which the simulator places the first controller's expander, or
    // leftover data would not be met. The override supplies only the head, so what lies at that
    // offset is whatever the buffer held before the command.
    h.phyList[0].attachedDeviceOffset = 136;
    ASSERT_EQ(kvsim_override(KV_GET_TOPOLOGY, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 0, &h, sizeof h, 0), 0);
    // Forgets the commands of the start-up pass, so that the two counted below are those of this
    // walk alone.
    kvsim_log_clear();
    SyncForRead();
    GetTopologyInfo();
    ReleaseSyncForRead();

    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(log[i].command, (unsigned)KV_GET_TOPOLOGY);
        EXPECT_EQ(log[i].data_size, 16384u);
        EXPECT_EQ(log[i].ref, 0u);
        // The logged data is the buffer as it was handed over, before the answer was written: it
        // is all zeros even for the first controller, whose answer is not.
        auto data = qztest::loggedData(i);
        ASSERT_EQ(data.size(), 16384u);
        EXPECT_EQ(std::vector<unsigned char>(16384, 0), data) << "buffer of command " << i;
    }
    // The second controller's expander is published from zeros, with address 0 and no phys. A
    // buffer left over from the first would have given address a and a drive beneath it.
    EXPECT_EQ(shape(), (Strings{"0:-1:N/A", "1:0:000000000000000a", "2:1:0:000000000000001d", "3:-1:N/A",
                                "4:3:0000000000000000"}));
    EXPECT_EQ(devices()[4].numPhy, 0);
}

namespace {

// A controller object that answers only the support flag.
struct FakeAdapter : CBaseObj {
    int supported;
    explicit FakeAdapter(int s) : supported(s) {}
    int getValueByName(char* name, int& val) override
    {
        // Answers as the real classes do: 1 and a value for a known name, -1 with the value
        // untouched for any other.
        if (!name || strcmp(name, "m_nSupported") != 0)
            return -1;
        val = supported;
        return 1;
    }
    // Declaring these two overloads hides the others of the base class, which the
    // using-declaration brings back into view.
    int getValueByName(char*, char*) override { return -1; }
    using CBaseObj::getValueByName;
};

}  // namespace

TEST(TopologyWalk, OnlyAControllerReportedUnsupportedIsSkipped)
{
    // 0 skips without a command; 1 and a missing object (-1) are walked.
    start({"", "", "", ""});
    // Replaces the objects made at start-up with three for four controllers: controller 0 reports
    // 1, controller 1 reports 0, controller 2 reports 2, and controller 3 has no object at all.
    // Only controller 1 is left out.
    gCAdapterHolder.clearMe();
    gCAdapterHolder.insertObj(new FakeAdapter(1));
    gCAdapterHolder.insertObj(new FakeAdapter(0));
    gCAdapterHolder.insertObj(new FakeAdapter(2));
    kvsim_log_clear();
    SyncForRead();
    GetTopologyInfo();
    ReleaseSyncForRead();
    auto log = qztest::commandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].ctrl_id, KV_MAKE_CTRL_ID(1, 0));
    EXPECT_EQ(log[1].ctrl_id, KV_MAKE_CTRL_ID(1, 2));
    EXPECT_EQ(log[2].ctrl_id, KV_MAKE_CTRL_ID(1, 3));
    // Each walked controller has just a head. Skipping controller 1 does not shift the adapter
    // numbers: the second device belongs to adapter 2.
    auto d = devices();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].adapter, 2);
    EXPECT_EQ(d[2].adapter, 3);
}

TEST(TopologyWalk, NodeHoldersAreClearedAndStayEmpty)
{
    start({""});
    // Puts an object in each holder first, so that finding them empty afterwards proves the walk
    // cleared them and added nothing.
    gCNodeInfoHolder.insertObj(new CNodeInfo());
    gCEndNodeInfoHolder.insertObj(new CEndNodeInfo());
    SyncForRead();
    GetTopologyInfo();
    ReleaseSyncForRead();
    EXPECT_EQ(gCNodeInfoHolder.getNoOfInstance(), 0);
    EXPECT_EQ(gCEndNodeInfoHolder.getNoOfInstance(), 0);
}

TEST(TopologyWalk, DefaultHostShowsWidePortsAndDrivesOnTwoPaths)
{
    qztest::preloadStorage();
    ASSERT_EQ(kvsim_load_fixture_json(kvsim_default_fixture()), 0) << kvsim_last_error();
    InitializeDll("1", "1");
    auto d = devices();
    auto p = phys();
    ASSERT_GE(d.size(), 24u);
    ASSERT_FALSE(p.empty());
    // Head phys 0-3 lead to the first expander, which holds twelve drives
    // and the enclosure.
    EXPECT_EQ(d[1].parent, 0);
    EXPECT_EQ(d[1].sas, "5000a1b2000003ff");
    int port = 0, below = 0;
    // Node 0 is the first controller's head alone, because device indexes run on across
    // controllers. Sharing the offset of the first phy makes the four links one wide port.
    for (const Phy& x : p)
        port += x.node == 0 && x.pos < 4 && x.offset == p[0].offset;
    for (const Dev& x : d)
        below += x.parent == 1;
    // Four links, and thirteen children (twelve drives and the enclosure) at indexes 2 to 14,
    // which is why the enclosure is read from d[14].
    EXPECT_EQ(port, 4);
    EXPECT_EQ(below, 13);
    EXPECT_EQ(d[2].deviceId, 8);
    EXPECT_EQ(d[2].sas, "0:5000a1b200000020");
    EXPECT_EQ(d[14].deviceId, 252);

    // The second controller reaches each dual-ported drive through both of
    // its expanders.
    std::vector<Dev> seen;
    for (const Dev& x : d)
        if (x.adapter == 1 && x.deviceId == 0)
            seen.push_back(x);
    // The same drive under two different parents, each time with both of its port addresses in the
    // text.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].parent, seen[1].parent);
    EXPECT_EQ(seen[0].sas, "0:5000b7c400000000, 1:5000b7c400000001");
    EXPECT_EQ(seen[1].sas, seen[0].sas);
}

// ---- bitmap texts ---------------------------------------------------------

TEST(TopologyBitmap, SetBitsGiveTheirWordsInBitOrderCutAtAWholeWord)
{
    // Only the low eight bits have words: 0x100 alone counts as none set, and 0x1F0 reads like
    // 0xF0. For 0xFF the first five words take 57 characters and the next would make 68; for 0xF9
    // five words take 55 and the last would make 67.
    const struct {
        U32 word;
        const char* text;
    } cases[] = {
        {0x00, " No Bit is Set"},
        {0x100, " No Bit is Set"},
        {0xFFFFFF00, " No Bit is Set"},
        {0x90, " SSP Target SATA Device"},
        {0x01, " SSP Iniator"},
        {0x02, " STP Iniator"},
        {0x04, " SMP Iniator"},
        {0x08, " SATA Host"},
        {0x20, " STP Target"},
        {0x40, " SMP Target"},
        {0x1F0, " SSP Target STP Target SMP Target SATA Device"},
        // 91 characters do not fit 63: the words that fit whole.
        {0xFF, " SSP Iniator STP Iniator SMP Iniator SATA Host SSP Target"},
        {0xF9, " SSP Iniator SATA Host SSP Target STP Target SMP Target"},
    };
    for (const auto& c : cases) {
        // Eight spare bytes filled with 'Z' follow the field, so that a write just past its width
        // shows. The text itself starts out empty.
        char text[QZ_TOPOLOGY_DETAIL_WIDTH + 8];
        memset(text, 'Z', sizeof text);
        text[0] = 0;
        KV_TOPOLOGY_DEVICE_BITMAP b;
        b.deviceWord = c.word;
        convertDeviceBitmap(b, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.word;
        EXPECT_EQ(text[QZ_TOPOLOGY_DETAIL_WIDTH], 'Z') << "wrote past the field for " << std::hex << c.word;
    }
}

// ---- the classes --------------------------------------------------------------

namespace {

// Checks a freshly made object: the listed names read their defaults, and everything else is
// refused without touching the caller's variable. The variables start at values that are not
// defaults, so a lookup that reports success but writes nothing fails too.
template <class T>
void expectDefaults(T& obj, const std::vector<std::pair<const char*, int>>& ints,
                    const std::vector<const char*>& texts)
{
    for (const auto& a : ints) {
        int v = 7;
        EXPECT_EQ(obj.getValueByName((char*)a.first, v), 1) << a.first;
        EXPECT_EQ(v, a.second) << a.first;
    }
    for (const char* name : texts) {
        char buf[512] = "x";
        EXPECT_EQ(obj.getValueByName((char*)name, buf), 1) << name;
        EXPECT_STREQ(buf, "N/A") << name;
    }
    // Strict: other names, other kinds, null names answer -1 untouched.
    int v = 7;
    char buf[512] = "untouched";
    float f = 2.0f;
    EXPECT_EQ(obj.getValueByName((char*)"m_nNoSuchThing", v), -1);
    EXPECT_EQ(obj.getValueByName((char*)nullptr, v), -1);
    // A text name asked for as a number must be refused. CPhyInfo is tested with no texts, and
    // texts[0] must not be read then.
    if (!texts.empty()) {
        EXPECT_EQ(obj.getValueByName((char*)texts[0], v), -1);
    }
    // The reverse case, a number asked for as text. The first listed name must be one that has no
    // text form, so m_nDeviceOffset of CPhyInfo, which has one, cannot lead its list; a list led
    // by m_nAdapterID skips the check.
    if (!ints.empty() && strcmp(ints[0].first, "m_nAdapterID") != 0) {
        EXPECT_EQ(obj.getValueByName((char*)ints[0].first, buf), -1);
    }
    EXPECT_EQ(obj.getValueByName((char*)"m_szNoSuchThing", buf), -1);
    EXPECT_EQ(v, 7);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(obj.getValueByName((char*)"m_nDeviceType", f), -1);
    EXPECT_EQ(obj.setValueByName((char*)"m_nDeviceType", 1), -1);
    EXPECT_EQ(obj.clone(), nullptr);
}

}  // namespace

TEST(TopologyClasses, EveryAttributeReadsItsDefaultAndOtherNamesAreRefused)
{
    CTopoDevInfo dev;
    expectDefaults(dev,
                   {{"m_nAdapterID", -1}, {"m_nIndex", -1}, {"m_nDeviceType", -1}, {"m_nNumPhy", -1},
                    {"m_nDeviceId", -1}, {"m_nParentIndex", -1}},
                   {"m_szDeviceDetail", "m_szSasAddr"});
    CPhyInfo phy;
    expectDefaults(phy,
                   {{"m_nPhyIndex", -1}, {"m_nNodeIndex", -1}, {"m_nDeviceType", -1}, {"m_nPhyId", -1},
                    {"m_nDeviceOffset", -1}, {"m_nPhyPos", -1}},
                   {});
    CNodeInfo node;
    expectDefaults(node,
                   {{"m_nNodeID", -1}, {"m_nNodeType", -1}, {"m_nLevel", -1}, {"m_nDeviceType", -1},
                    {"m_nTotalSize", -1}, {"m_nNumPhy", -1}},
                   {"m_szSasAddr"});
    CEndNodeInfo endNode;
    expectDefaults(endNode, {{"m_nEndNodeIndex", -1}, {"m_nDeviceId", -1}, {"m_nNumPhy", -1}, {"m_npNodeIndex", -1}},
                   {"m_szSasAddr", "m_szDeviceType"});
    // A phy is tied to its controller only through m_nNodeIndex and the device published under
    // that index.
    int v = 0;
    EXPECT_EQ(phy.getValueByName((char*)"m_nAdapterID", v), -1);  // a phy has no adapter attribute
    EXPECT_EQ(sizeof dev.m_szDeviceDetail, 64u);
    EXPECT_EQ(sizeof dev.m_szSasAddr, 128u);
    EXPECT_EQ(sizeof node.m_szSasAddr, 128u);
    EXPECT_EQ(sizeof endNode.m_szDeviceType, 64u);
}

TEST(TopologyClasses, EachAttributeReadsItsOwnField)
{
    CTopoDevInfo dev;
    dev.m_nAdapterID = 10;
    // The adapter is set separately, so fields[i] pairs with names[i + 1]: m_nIndex gets 11 and is
    // read back as names[1], expected 10 + 1. Distinct values reveal a name wired to the wrong
    // field.
    int* fields[] = {&dev.m_nIndex, &dev.m_nDeviceType, &dev.m_nNumPhy, &dev.m_nDeviceId, &dev.m_nParentIndex};
    for (int i = 0; i < 5; i++)
        *fields[i] = 11 + i;
    strcpy(dev.m_szDeviceDetail, "detail");
    strcpy(dev.m_szSasAddr, "sas");
    const char* names[] = {"m_nAdapterID", "m_nIndex", "m_nDeviceType", "m_nNumPhy", "m_nDeviceId", "m_nParentIndex"};
    for (int i = 0; i < 6; i++) {
        int v = 0;
        EXPECT_EQ(dev.getValueByName((char*)names[i], v), 1);
        EXPECT_EQ(v, 10 + i) << names[i];
    }
    char buf[512];
    EXPECT_EQ(dev.getValueByName((char*)"m_szDeviceDetail", buf), 1);
    EXPECT_STREQ(buf, "detail");
    EXPECT_EQ(dev.getValueByName((char*)"m_szSasAddr", buf), 1);
    EXPECT_STREQ(buf, "sas");

    CPhyInfo phy;
    const char* phyNames[] = {"m_nPhyIndex", "m_nNodeIndex", "m_nDeviceType", "m_nPhyId", "m_nDeviceOffset", "m_nPhyPos"};
    int* phyFields[] = {&phy.m_nPhyIndex, &phy.m_nNodeIndex, &phy.m_nDeviceType, &phy.m_nPhyId, &phy.m_nDeviceOffset,
                        &phy.m_nPhyPos};
    // All fields are written before any is read, so two names sharing one field could not both
    // pass.
    for (int i = 0; i < 6; i++)
        *phyFields[i] = 20 + i;
    for (int i = 0; i < 6; i++) {
        int v = 0;
        EXPECT_EQ(phy.getValueByName((char*)phyNames[i], v), 1);
        EXPECT_EQ(v, 20 + i) << phyNames[i];
    }
    // The offset is also answered as text, in decimal.
    strcpy(buf, "untouched");
    // m_nDeviceOffset is the fifth name and holds 20 + 4, hence "24".
    EXPECT_EQ(phy.getValueByName((char*)"m_nDeviceOffset", buf), 1);
    EXPECT_STREQ(buf, "24");

    CNodeInfo node;
    node.m_nTotalSize = 4096;
    strcpy(node.m_szSasAddr, "n");
    int v = 0;
    EXPECT_EQ(node.getValueByName((char*)"m_nTotalSize", v), 1);
    EXPECT_EQ(v, 4096);
    CEndNodeInfo endNode;
    endNode.m_npNodeIndex = 3;
    strcpy(endNode.m_szDeviceType, "SAS");
    EXPECT_EQ(endNode.getValueByName((char*)"m_npNodeIndex", v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(endNode.getValueByName((char*)"m_szDeviceType", buf), 1);
    EXPECT_STREQ(buf, "SAS");
}

TEST(TopologyClasses, CopiesCarryEveryField)
{
    CTopoDevInfo a;
    a.m_nAdapterID = 2;
    a.m_nParentIndex = 5;
    strcpy(a.m_szSasAddr, "0:00");
    // b goes through the copy constructor and c through assignment, followed by assignment to
    // itself, which must leave the fields intact. The detail was never set, so its default is
    // carried along.
    CTopoDevInfo b(a), c;
    c = a;
    c = c;
    for (CTopoDevInfo* x : {&b, &c}) {
        EXPECT_EQ(x->m_nAdapterID, 2);
        EXPECT_EQ(x->m_nParentIndex, 5);
        EXPECT_STREQ(x->m_szSasAddr, "0:00");
        EXPECT_STREQ(x->m_szDeviceDetail, "N/A");
    }
}
