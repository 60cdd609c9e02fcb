// The record decoders on their own: an answer shorter than its record reads
// as zero beyond its end, and no count leads past the bytes given.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "CAdapter.h"
#include "CBBU.h"
#include "CDevice.h"
#include "CEventInfo.h"
#include "CTopologyInfo.h"
#include "CVirtualDev.h"
#include "QzDecode.h"

namespace {

std::vector<U8> withCount(U32 count, size_t len)
{
    std::vector<U8> b(len > 4 ? len : 4, 0);
    memcpy(b.data(), &count, 4);
    b.resize(len);
    return b;
}

}  // namespace

TEST(Decoders, ListCountsStopAtTheAnswerAndTheRoomTheyHave)
{
    const struct {
        U32 count;
        size_t len;
        U32 capacity;
        U32 drives, volumes, enclosures;
    } cases[] = {
        // 8-byte headers; entries of 24 (drives), 16 (volumes), 144 (enclosures) bytes.
        {3, 8 + 24 * 3, 10, 3, 3, 0},
        {3, 8 + 24 * 2 + 23, 10, 2, 3, 0},  // the third drive entry is one byte short
        {3, 8 + 24 * 3, 2, 2, 3, 0},        // the drive list's capacity
        {0xFFFFFFFF, 1032, 0xFFFF, 42, 64, 7},  // a hostile count: 64 volumes at most
        {5, 3, 10, 0, 0, 0},                // not even the header
        {40, 8 + 144 * 40, 100, 40, 40, 32},  // 32 enclosure records at most
    };
    for (const auto& c : cases) {
        std::vector<U8> b = withCount(c.count, c.len);
        // The drive list's count is its second word.
        std::vector<U8> pd(c.len, 0);
        if (c.len >= 8)
            memcpy(pd.data() + 4, &c.count, 4);
        EXPECT_EQ(qzDecodePdListCount(pd.data(), (U32)pd.size(), c.capacity), c.drives) << c.len;
        EXPECT_EQ(qzDecodeLdListCount(b.data(), (U32)b.size()), c.volumes) << c.len;
        EXPECT_EQ(qzDecodeEnclListCount(b.data(), (U32)b.size()), c.enclosures) << c.len;
    }
}

TEST(Decoders, ShortAnswersReadAsZeroBeyondTheirEnd)
{
    // A battery status of one byte: the type, then zeros.
    U8 type = 2;
    CBBU bbu;
    qzDecodeBbuStatus(&type, 1, &bbu);
    EXPECT_EQ(bbu.m_nbatteryType, 2);
    EXPECT_EQ(bbu.m_nvoltage, 0);
    EXPECT_EQ(bbu.m_nGasGaugeStatus, 0);
    EXPECT_STREQ(bbu.m_szfirmwareStatus, "N/A");

    // A controller information record of nothing.
    CAdapter a;
    qzDecodeCtrlInfo(nullptr, 0, 1, &a);
    EXPECT_STREQ(a.m_szVendorId, "0x0");
    EXPECT_STREQ(a.m_szAdapterStatus, "N/A");
    EXPECT_STREQ(a.m_szExpanderVersion, "Not Available");
    EXPECT_EQ(a.m_nAbortCCOnError, 2);

    // A drive record cut inside the inquiry data: the vendor is what was
    // given, the rest zero (a disk).
    std::vector<U8> pd(4 + 8 + 4, 0);
    memcpy(pd.data() + 12, "ACME", 4);
    CDevice dev;
    EXPECT_EQ(qzDecodePdInfo(pd.data(), (U32)pd.size(), 0, 0, &dev), 1);
    EXPECT_STREQ(dev.m_szVendorID, "ACME");
    EXPECT_EQ(dev.m_npdState, 0);
    EXPECT_STREQ(dev.m_szoperationProgress, "");

    // An event record that ends before its description.
    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    e.evtDetail.code = 40;
    strcpy(e.evtDetail.description, "not given");
    CEventInfo info;
    EXPECT_EQ(qzTranslateEvent(&e, offsetof(KV_EVENT_DETAIL_T, evtDetail.description), &info), 1);
    EXPECT_STREQ(info.m_szTrapMsg, "");
    EXPECT_EQ(info.m_nTotalVar, 2);
    e.status = 5;
    EXPECT_EQ(qzTranslateEvent(&e, sizeof e, &info), 0);
}

TEST(Decoders, TopologyWalkStaysInsideTheBytesGiven)
{
    // Head phy 0 leads to an expander at offset 136, which the short buffer
    // does not hold: the phy is published, the expander is not.
    std::vector<U8> buf(136 + 8, 0);
    KV_TOPOLOGY_HEAD_NODE_T head;
    memset(&head, 0, sizeof head);
    head.deviceType = 1;
    head.numPhy = 1;
    head.phyList[0].attachedDeviceType = KV_TOPOLOGY_ATTACHED_EXPANDER_2;
    head.phyList[0].attachedDeviceOffset = 136;
    memcpy(buf.data(), &head, sizeof head);

    QzTopology t;
    qzDecodeTopology(buf.data(), (U32)buf.size(), 3, 7, 11, &t);
    ASSERT_EQ(t.devices.size(), 1u);
    ASSERT_EQ(t.phys.size(), 1u);
    EXPECT_EQ(static_cast<CTopoDevInfo*>(t.devices[0])->m_nIndex, 7);
    EXPECT_EQ(static_cast<CTopoDevInfo*>(t.devices[0])->m_nAdapterID, 3);
    EXPECT_EQ(static_cast<CPhyInfo*>(t.phys[0])->m_nPhyIndex, 11);
    for (CBaseObj* o : t.devices)
        delete o;
    for (CBaseObj* o : t.phys)
        delete o;

    // Given the whole expander node, it is published under the head.
    buf.resize(136 + 16, 0);
    buf[136] = 2;  // deviceType; no phys
    QzTopology u;
    qzDecodeTopology(buf.data(), (U32)buf.size(), 3, 0, 0, &u);
    ASSERT_EQ(u.devices.size(), 2u);
    EXPECT_EQ(static_cast<CTopoDevInfo*>(u.devices[1])->m_nParentIndex, 0);
    for (CBaseObj* o : u.devices)
        delete o;
    for (CBaseObj* o : u.phys)
        delete o;
}

TEST(Decoders, VirtualDriveSpansAreNumberedOnAndBounded)
{
    VX_LD_INFO info;
    memset(&info, 0, sizeof info);
    info.ldConfig.params.spanDepth = 200;  // the record holds 8
    for (int j = 0; j < VX_MAX_SPANS; j++)
        info.ldConfig.span[j].arrayRef = (U16)(10000 + j);
    CVirtualDev vd;
    vd.m_nAdapterID = 1;
    vd.m_nvirtualDevID = 4;
    int next = 9;
    CVDSpan* spans[VX_MAX_SPANS];
    ASSERT_EQ(qzDecodeLdInfo(&info, sizeof info, 0, &vd, &next, spans), VX_MAX_SPANS);
    EXPECT_EQ(next, 9 + VX_MAX_SPANS);
    EXPECT_EQ(spans[0]->m_nSpanID, 9);
    EXPECT_EQ(spans[7]->m_nVDIndex, 4);
    // Three whole references of "10000 " fit the 24-byte field.
    EXPECT_STREQ(vd.m_szArrayId, "10000 10001 10002 ");
    for (CVDSpan* s : spans)
        delete s;
}
