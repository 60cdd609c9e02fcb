// The topology walk on hostile buffers from the storage library: counts
// beyond records, offsets and phy lists past the buffer, more expanders
// than the visited list holds, random bytes. Nothing may be read outside
// the buffer, and every walk must end.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "CDataCollector.h"
#include "CTopologyInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

const int kSize = KV_TOPOLOGY_BUF_SIZE;

// A raw topology buffer, written field by field at byte offsets; bytes that
// would fall outside the buffer are dropped.
struct Buf {
    std::vector<U8> b = std::vector<U8>(kSize, 0);

    void put(long at, U64 v, int width)
    {
        for (int i = 0; i < width; i++)
            if (at + i >= 0 && at + i < kSize)
                b[at + i] = (U8)(v >> (8 * i));
    }
    void head(U8 type, U8 numPhy)
    {
        put(0, type, 1);
        put(7, numPhy, 1);
    }
    // Head phy entries at 8 + 8 i (i may pass 16: the bytes after the record).
    void headPhy(int i, U8 phyId, U8 type, U16 off)
    {
        put(8 + 8 * i, phyId, 1);
        put(9 + 8 * i, type, 1);
        put(10 + 8 * i, off, 2);
    }
    void exp(long at, U64 sas, U8 numPhy, U32 bitmap = 0x40)
    {
        put(at, 2, 1);
        put(at + 1, numPhy, 1);
        put(at + 4, bitmap, 4);
        put(at + 8, sas, 8);
    }
    void expPhy(long at, int i, U8 type, U8 phyId, U16 off)
    {
        put(at + 16 + 8 * i, type, 1);
        put(at + 17 + 8 * i, phyId, 1);
        put(at + 20 + 8 * i, off, 2);
    }
    void end(long at, U16 id, U8 numPhy, U32 bitmap = 0x10)
    {
        put(at, 1, 1);
        put(at + 1, numPhy, 1);
        put(at + 2, id, 2);
        put(at + 4, bitmap, 4);
    }
    void endPhy(long at, int i, U64 sas) { put(at + 12 + 16 * i, sas, 8); }
};

struct Dev {
    int index, parent, numPhy, deviceId;
    std::string sas;
};

std::vector<Dev> devices()
{
    std::vector<Dev> v;
    for (int i = 0; i < gCTopoDevInfoHolder.getNoOfInstance(); i++) {
        CTopoDevInfo* d = (CTopoDevInfo*)gCTopoDevInfoHolder.objectAt(i);
        v.push_back({d->m_nIndex, d->m_nParentIndex, d->m_nNumPhy, d->m_nDeviceId, d->m_szSasAddr});
    }
    return v;
}

int phyCount() { return gCPhyInfoHolder.getNoOfInstance(); }

// One controller whose topology answer is the given buffer, then a second
// controller with a plain head behind it.
void collectWith(const Buf& buf, unsigned len = kSize)
{
    kvsim_clear_rules();
    ASSERT_EQ(kvsim_override(KV_GET_TOPOLOGY, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, buf.b.data(), len, 0), 0);
    SyncForRead();
    GetTopologyInfo();
    ReleaseSyncForRead();
}

void start()
{
    qztest::preloadStorage(true, false);
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}, {"number": 1,
        "topology": {"deviceType": 7, "phys": [null]}}]}}})");
    InitializeDll("1", "1");
}

// The second controller's head, published last, shows that the first
// controller's walk ended and the run went on.
void expectSecondHeadLast()
{
    auto d = devices();
    ASSERT_FALSE(d.empty());
    CTopoDevInfo* last = (CTopoDevInfo*)gCTopoDevInfoHolder.objectAt((int)d.size() - 1);
    EXPECT_EQ(last->m_nAdapterID, 1);
    EXPECT_EQ(last->m_nDeviceType, 7);
    EXPECT_EQ(last->m_nParentIndex, -1);
}

}  // namespace

TEST(TopologyHostile, HeadCountAboveSixteenReadsNoEntryBeyondTheRecord)
{
    start();
    Buf b;
    b.head(1, 255);
    for (int i = 0; i < 16; i++)
        b.headPhy(i, (U8)i, 1, 0);
    // What follows the record looks like entries leading to an end device.
    b.end(4000, 9, 0);
    for (int i = 16; i < 40; i++)
        b.headPhy(i, 0, 4, 4000);
    collectWith(b);
    auto d = devices();
    ASSERT_EQ(d.size(), 2u);  // the head and the second controller's head
    EXPECT_EQ(d[0].numPhy, 255);
    EXPECT_EQ(phyCount(), 16);
    expectSecondHeadLast();
}

TEST(TopologyHostile, NodesAndPhyListsPastTheBufferAreNotRead)
{
    start();
    const struct {
        const char* what;
        void (*build)(Buf&);
        int devicesOfFirst;  // head included
        int phys;
        const char* lastSas;  // of the first controller's last device
    } cases[] = {
        {"expander fixed part past the end",
         [](Buf& b) { b.headPhy(0, 0, 2, kSize - 8); }, 1, 1, "N/A"},
        {"expander offset beyond the buffer",
         [](Buf& b) { b.headPhy(0, 0, 3, 0xFFFF); }, 1, 1, "N/A"},
        {"end device fixed part past the end",
         [](Buf& b) { b.headPhy(0, 0, 4, kSize - 11); }, 1, 1, "N/A"},
        {"end device fixed part ends at the end, its phys past it",
         [](Buf& b) {
             b.end(kSize - 12, 5, 200);
             b.headPhy(0, 0, 4, kSize - 12);
         },
         2, 1, ""},
        {"end device phy list cut by the end",
         [](Buf& b) {
             long at = kSize - 12 - 2 * 16 - 8;
             b.end(at, 5, 9);
             b.endPhy(at, 0, 0xA0);
             b.endPhy(at, 1, 0xA1);
             b.headPhy(0, 0, 4, (U16)at);
         },
         2, 1, "0:00000000000000a0, 1:00000000000000a1"},
        {"expander phy list cut by the end",
         [](Buf& b) {
             long at = kSize - 16 - 8 - 4;
             b.exp(at, 0xE0, 255);
             b.expPhy(at, 0, 1, 0, 0);
             b.headPhy(0, 0, 2, (U16)at);
         },
         2, 2, "00000000000000e0"},
        {"expander entry leading past the end from inside",
         [](Buf& b) {
             b.exp(200, 0xE0, 3);
             b.expPhy(200, 0, 4, 0, kSize - 4);
             b.expPhy(200, 1, 2, 0, 0xFFF0);
             b.expPhy(200, 2, 4, 0, 0xFFFF);
             b.headPhy(0, 0, 2, 200);
         },
         2, 4, "00000000000000e0"},
    };
    for (const auto& c : cases) {
        Buf b;
        b.head(1, 1);
        c.build(b);
        collectWith(b);
        auto d = devices();
        ASSERT_EQ((int)d.size(), c.devicesOfFirst + 1) << c.what;
        EXPECT_EQ(phyCount(), c.phys) << c.what;
        EXPECT_EQ(d[c.devicesOfFirst - 1].sas, c.lastSas) << c.what;
        expectSecondHeadLast();
    }
}

TEST(TopologyHostile, MoreThan128ExpandersEndTheControllersWalk)
{
    start();
    // A chain of 200 distinct expanders, each leading to the next.
    Buf chain;
    chain.head(1, 1);
    chain.headPhy(0, 0, 2, 200);
    for (int i = 0; i < 200; i++) {
        long at = 200 + 32L * i;
        chain.exp(at, 0x5000000000000000ull + i, 2);
        chain.expPhy(at, 0, 1, 0, 0);
        chain.expPhy(at, 1, 2, 0, (U16)(at + 32));
    }
    collectWith(chain);
    auto d = devices();
    ASSERT_EQ(d.size(), 1u + 128u + 1u);
    for (int i = 1; i <= 128; i++)
        EXPECT_EQ(d[i].parent, i - 1);
    expectSecondHeadLast();

    // A fan: one expander with 255 phys, each to another distinct expander;
    // the first expander's later phys are not walked once the list is full.
    Buf fan;
    fan.head(1, 1);
    fan.headPhy(0, 0, 2, 200);
    fan.exp(200, 0xF00, 255);
    for (int i = 0; i < 255; i++) {
        long at = 4096 + 16L * i;
        fan.exp(at, 0xF01 + i, 0);
        fan.expPhy(200, i, 3, (U8)i, (U16)at);
    }
    collectWith(fan);
    d = devices();
    ASSERT_EQ(d.size(), 1u + 128u + 1u);
    EXPECT_EQ(d[128].parent, 1);
    EXPECT_EQ(phyCount(), 1 + 128);
    expectSecondHeadLast();
}

TEST(TopologyHostile, WalkFunctionsRefuseBadArgumentsAndAFullList)
{
    start();
    gCTopoDevInfoHolder.clearMe();
    std::vector<U8> buf(kSize, 0);
    U64 list[QZ_TOPOLOGY_MAX_EXPANDERS] = {0};
    int count = 0;
    visitTopologyDFS(nullptr, 0);
    visitEdDFS(nullptr, 0, -1, 0, 0);
    visitEdDFS(buf.data(), -12, -1, 0, 0);
    visitEdDFS(buf.data(), kSize, -1, 0, 0);
    visitExDFS(nullptr, 0, 0, list, &count, -1);
    visitExDFS(buf.data(), 0, 0, nullptr, &count, -1);
    visitExDFS(buf.data(), 0, 0, list, nullptr, -1);
    visitExDFS(buf.data(), -16, 0, list, &count, -1);
    count = -1;
    visitExDFS(buf.data(), 0, 0, list, &count, -1);
    count = QZ_TOPOLOGY_MAX_EXPANDERS + 1;
    visitExDFS(buf.data(), 0, 0, list, &count, -1);
    EXPECT_EQ(gCTopoDevInfoHolder.getNoOfInstance(), 0);

    // A full list still recognises its members but takes no new expander.
    for (int i = 0; i < QZ_TOPOLOGY_MAX_EXPANDERS; i++)
        list[i] = 100 + i;
    count = QZ_TOPOLOGY_MAX_EXPANDERS;
    Buf b;
    b.exp(64, 5000, 0);
    visitExDFS(b.b.data(), 64, 0, list, &count, -1);
    EXPECT_EQ(count, QZ_TOPOLOGY_MAX_EXPANDERS);
    EXPECT_EQ(gCTopoDevInfoHolder.getNoOfInstance(), 0);
    count = 10;
    visitExDFS(b.b.data(), 64, 3, list, &count, 4);
    EXPECT_EQ(count, 11);
    ASSERT_EQ(gCTopoDevInfoHolder.getNoOfInstance(), 1);
    CTopoDevInfo* d = (CTopoDevInfo*)gCTopoDevInfoHolder.objectAt(0);
    EXPECT_EQ(d->m_nAdapterID, 3);
    EXPECT_EQ(d->m_nParentIndex, 4);
    EXPECT_STREQ(d->m_szSasAddr, "0000000000001388");
}

TEST(TopologyHostile, LongAddressListsKeepWholeEntries)
{
    // Seven phys render 138 characters; the field holds 127: six entries.
    qztest::preloadStorage(true, false);
    std::string addrs;
    for (int i = 0; i < 8; i++)
        addrs += std::string(i ? ", " : "") + "\"0x500000000000000" + std::to_string(i) + "\"";
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "topology": {"phys": [
        {"end": {"deviceId": 1, "bitmap": 255, "sasAddrs": [)" + addrs + "]}}]}}]}}}");
    InitializeDll("1", "1");
    ASSERT_EQ(gCTopoDevInfoHolder.getNoOfInstance(), 2);
    CTopoDevInfo* d = (CTopoDevInfo*)gCTopoDevInfoHolder.objectAt(1);
    std::string want;
    for (int i = 0; i < 6; i++)
        want += (i ? ", " : "") + std::to_string(i) + ":500000000000000" + std::to_string(i);
    EXPECT_EQ(std::string(d->m_szSasAddr), want);
    EXPECT_EQ(d->m_nNumPhy, 8);
    EXPECT_STREQ(d->m_szDeviceDetail, " SSP Iniator STP Iniator SMP Iniator SATA Host SSP Target");
}

TEST(TopologyHostile, RandomBuffersNeverReadOutsideAndAlwaysEnd)
{
    // Bytes from a small alphabet, so that types are often real ones and
    // offsets land both inside and outside the buffer.
    const U8 alphabet[] = {0, 0, 0, 1, 2, 3, 4, 5, 0x3F, 0x40, 0x41, 0x80, 0xFF};
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        // Exactly the buffer's size on the heap: a read past it is caught by
        // the address sanitizer build.
        std::vector<U8> buf(kSize);
        for (U8& x : buf)
            x = alphabet[rng() % sizeof alphabet];
        buf[7] = (U8)(rng() % 20);
        gCTopoDevInfoHolder.clearMe();
        gCPhyInfoHolder.clearMe();
        visitTopologyDFS(buf.data(), round);
        int n = gCTopoDevInfoHolder.getNoOfInstance();
        ASSERT_GE(n, 1);
        for (int i = 1; i < n; i++) {
            CTopoDevInfo* d = (CTopoDevInfo*)gCTopoDevInfoHolder.objectAt(i);
            ASSERT_LT(d->m_nParentIndex, d->m_nIndex);
            ASSERT_GE(d->m_nParentIndex, 0);
            ASSERT_LT(strnlen(d->m_szSasAddr, sizeof d->m_szSasAddr), sizeof d->m_szSasAddr);
            ASSERT_LT(strnlen(d->m_szDeviceDetail, sizeof d->m_szDeviceDetail), sizeof d->m_szDeviceDetail);
        }
    }
}
