// Topology collector: a depth-first walk of each controller's packed
// topology buffer, publishing devices into "TopoDevInfo" and connected phys
// into "PhyInfo".
//
// The buffer comes from the storage library and is not trusted: every node,
// phy list and entry is read only where it lies wholly inside the buffer,
// and the walk of a controller ends when its list of visited expanders is
// full.
#include <stddef.h>
#include <string.h>

#include <memory>

#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "CTopologyInfo.h"
#include "sasObjects.h"

namespace {

const int kBufSize = KV_TOPOLOGY_BUF_SIZE;
const int kMaxExpanders = QZ_TOPOLOGY_MAX_EXPANDERS;
static_assert(sizeof(CTopoDevInfo::m_szDeviceDetail) == QZ_TOPOLOGY_DETAIL_WIDTH, "device detail width");

// One controller's walk over `size` bytes, collecting what it finds in
// `out`, numbered on from nextDevice and nextPhy.
struct Walk {
    const U8* buf;
    long size;
    int adapter;
    U64* expList;
    int* expCount;
    bool stop;  // the visited list is full: publish nothing more
    int nextDevice;
    int nextPhy;
    QzTopology* out;

    // Whether [offset, offset + len) lies inside the buffer.
    bool inside(long offset, long len) const { return offset >= 0 && len >= 0 && offset <= size - len; }

    // Entries of a list at `first` with `count` entries of `width` bytes
    // that lie wholly inside the buffer.
    int entriesInside(long first, int count, int width) const
    {
        if (!inside(first, 0))
            return 0;
        long fit = (size - first) / width;
        return count < fit ? count : (int)fit;
    }
};

bool isExpander(U8 type)
{
    return type == KV_TOPOLOGY_ATTACHED_EXPANDER_2 || type == KV_TOPOLOGY_ATTACHED_EXPANDER_3;
}

int publishDevice(Walk& w, CTopoDevInfo* dev)
{
    dev->m_nIndex = w.nextDevice++;
    w.out->devices.push_back(dev);
    return dev->m_nIndex;
}

void publishPhy(Walk& w, int nodeIndex, int pos, U8 type, U8 phyId, U16 offset)
{
    CPhyInfo* phy = new CPhyInfo();
    phy->m_nPhyIndex = w.nextPhy++;
    phy->m_nNodeIndex = nodeIndex;
    phy->m_nDeviceType = type;
    phy->m_nPhyId = phyId;
    phy->m_nDeviceOffset = offset;
    phy->m_nPhyPos = pos;
    w.out->phys.push_back(phy);
}

void endDevice(Walk& w, int offset, int parent)
{
    KV_TOPOLOGY_END_DEVICE_NODE_T node;
    const long fixed = offsetof(KV_TOPOLOGY_END_DEVICE_NODE_T, phyList);
    if (w.stop || !w.inside(offset, fixed))
        return;
    memcpy(&node, w.buf + offset, fixed);

    CTopoDevInfo* dev = new CTopoDevInfo();
    dev->m_nAdapterID = w.adapter;
    dev->m_nNumPhy = node.numPhy;
    dev->m_nDeviceType = node.deviceType;
    dev->m_nDeviceId = node.deviceId;
    dev->m_nParentIndex = parent;
    convertDeviceBitmap(node.deviceBitMap, dev->m_szDeviceDetail);

    // Whole "i:address" entries only; a list that does not fit is cut after
    // the last entry that does.
    QzText addrs(dev->m_szSasAddr, sizeof dev->m_szSasAddr);
    int n = w.entriesInside(offset + fixed, node.numPhy, sizeof(KV_TOPOLOGY_END_DEVICE_PHY_T));
    for (int i = 0; i < n; i++) {
        KV_TOPOLOGY_END_DEVICE_PHY_T phy;
        memcpy(&phy, w.buf + offset + fixed + i * sizeof phy, sizeof phy);
        char addr[32];
        FormatSASAddr(phy.sasAddr, addr);
        if (!addrs.appendWholef(i == 0 ? "%d:%s" : ", %d:%s", i, addr))
            break;
    }
    publishDevice(w, dev);
}

void expander(Walk& w, int offset, int parent)
{
    KV_TOPOLOGY_EXPANDER_NODE_T node;
    if (w.stop || !w.inside(offset, sizeof node))
        return;
    memcpy(&node, w.buf + offset, sizeof node);

    for (int i = 0; i < *w.expCount; i++)
        if (w.expList[i] == node.sasAddr)
            return;
    if (*w.expCount >= kMaxExpanders) {
        w.stop = true;
        return;
    }
    w.expList[(*w.expCount)++] = node.sasAddr;

    CTopoDevInfo* dev = new CTopoDevInfo();
    dev->m_nAdapterID = w.adapter;
    dev->m_nNumPhy = node.numPhy;
    dev->m_nDeviceType = node.deviceType;
    dev->m_nParentIndex = parent;
    convertDeviceBitmap(node.deviceBitMap, dev->m_szDeviceDetail);
    char addr[32];
    FormatSASAddr(node.sasAddr, addr);
    qzCopyText(dev->m_szSasAddr, sizeof dev->m_szSasAddr, addr);
    int self = publishDevice(w, dev);

    // Each recursion adds a distinct expander to the visited list first, so
    // the depth is bounded by the list's room.
    int n = w.entriesInside(offset + sizeof node, node.numPhy, sizeof(KV_TOPOLOGY_EXPANDER_PHY_T));
    for (int i = 0; i < n && !w.stop; i++) {
        KV_TOPOLOGY_EXPANDER_PHY_T phy;
        memcpy(&phy, w.buf + offset + sizeof node + i * sizeof phy, sizeof phy);
        if (phy.attachedDeviceType == KV_TOPOLOGY_ATTACHED_NONE)
            continue;
        publishPhy(w, self, i, phy.attachedDeviceType, phy.attachedPhyId, phy.attachedDeviceOffset);
        if (phy.attachedDeviceType == KV_TOPOLOGY_ATTACHED_END_DEVICE && phy.attachedDeviceOffset != offset)
            endDevice(w, phy.attachedDeviceOffset, self);
        else if (isExpander(phy.attachedDeviceType))
            expander(w, phy.attachedDeviceOffset, self);
    }
}

void head(Walk& w)
{
    const KV_TOPOLOGY_HEAD_NODE_T node = qzRecordOf<KV_TOPOLOGY_HEAD_NODE_T>(w.buf, (U32)w.size);

    CTopoDevInfo* dev = new CTopoDevInfo();
    dev->m_nAdapterID = w.adapter;
    dev->m_nNumPhy = node.numPhy;
    dev->m_nDeviceType = node.deviceType;
    int self = publishDevice(w, dev);

    // The record has room for 16 entries; a larger count is not read on.
    int n = node.numPhy < KV_TOPOLOGY_HEAD_MAX_PHY ? node.numPhy : KV_TOPOLOGY_HEAD_MAX_PHY;
    for (int i = 0; i < n && !w.stop; i++) {
        const KV_TOPOLOGY_HEAD_PHY_T& phy = node.phyList[i];
        if (phy.attachedDeviceType == KV_TOPOLOGY_ATTACHED_NONE)
            continue;
        publishPhy(w, self, i, phy.attachedDeviceType, phy.attachedPhyId, phy.attachedDeviceOffset);
        if (phy.attachedDeviceType == KV_TOPOLOGY_ATTACHED_END_DEVICE)
            endDevice(w, phy.attachedDeviceOffset, self);
        else if (isExpander(phy.attachedDeviceType))
            expander(w, phy.attachedDeviceOffset, self);
    }
}

}  // namespace

void convertDeviceBitmap(KV_TOPOLOGY_DEVICE_BITMAP deviceBitMap, char* text)
{
    static const char* const kWords[8] = {" SSP Iniator", " STP Iniator", " SMP Iniator", " SATA Host",
                                          " SSP Target",  " STP Target",  " SMP Target",  " SATA Device"};
    if (!text)
        return;
    // Whole words only, cut after the last that fits the device detail field.
    QzText t(text, QZ_TOPOLOGY_DETAIL_WIDTH);
    if ((deviceBitMap.deviceWord & 0xFF) == 0) {
        t.append(" No Bit is Set");
        return;
    }
    for (int bit = 0; bit < 8; bit++)
        if ((deviceBitMap.deviceWord & (1u << bit)) && !t.appendWhole(kWords[bit]))
            break;
}

void qzDecodeTopology(const void* data, U32 len, int adapterIndex, int firstDevice, int firstPhy, QzTopology* out)
{
    if (!data || !out)
        return;
    U64 ExpSASAddrList[kMaxExpanders];
    int ExpCount = 0;
    Walk w{(const U8*)data, (long)len, adapterIndex, ExpSASAddrList, &ExpCount, false, firstDevice, firstPhy, out};
    head(w);
}

// ---- the exported walk -------------------------------------------------------------
// Over a whole KV_TOPOLOGY_BUF_SIZE buffer. Called outside a collection run,
// the walk appends to the published holders, for a caller that holds the
// read lock.
namespace {

int countOf(CBaseHolder& h)
{
    QzRun* run = qzCurrentRun();
    return run ? run->count(h) : h.getNoOfInstance();
}

void add(CBaseHolder& h, CBaseObj* obj)
{
    if (QzRun* run = qzCurrentRun())
        run->insert(h, obj);
    else
        qzInsertLocked(h, obj);
}

// A walk numbered on from what the holders hold; publish() adds what it found.
struct ExportedWalk {
    QzTopology found;
    Walk w;

    ExportedWalk(void* pBuf, int adapterIndex, U64* expList, int* expCount)
        : w{(const U8*)pBuf, kBufSize, adapterIndex, expList, expCount, false, countOf(gCTopoDevInfoHolder),
            countOf(gCPhyInfoHolder), &found}
    {
    }

    void publish()
    {
        for (CBaseObj* d : found.devices)
            add(gCTopoDevInfoHolder, d);
        for (CBaseObj* p : found.phys)
            add(gCPhyInfoHolder, p);
    }
};

}  // namespace

void visitEdDFS(void* pBuf, int offset, int parentIndex, int attachedPhyId, int adapterIndex)
{
    if (!pBuf)
        return;
    int count = 0;
    ExportedWalk e(pBuf, adapterIndex, nullptr, &count);
    endDevice(e.w, offset, parentIndex);
    e.publish();
}

void visitExDFS(void* pBuf, int offset, int adapterIndex, U64* ExpSASAddrList, int* ExpCount, int parentIndex)
{
    if (!pBuf || !ExpSASAddrList || !ExpCount || *ExpCount < 0 || *ExpCount > kMaxExpanders)
        return;
    ExportedWalk e(pBuf, adapterIndex, ExpSASAddrList, ExpCount);
    expander(e.w, offset, parentIndex);
    e.publish();
}

void visitTopologyDFS(void* pBuf, int adapterIndex)
{
    if (!pBuf)
        return;
    U64 ExpSASAddrList[kMaxExpanders];
    int ExpCount = 0;
    ExportedWalk e(pBuf, adapterIndex, ExpSASAddrList, &ExpCount);
    head(e.w);
    e.publish();
}

// ---- the collector ------------------------------------------------------------------
namespace {

int collectTopologyInfo()
{
    qzRun().rebuild(gCNodeInfoHolder);
    qzRun().rebuild(gCEndNodeInfoHolder);
    qzRun().rebuild(gCPhyInfoHolder);
    qzRun().rebuild(gCTopoDevInfoHolder);

    std::unique_ptr<U8[]> buf(new U8[kBufSize]);
    int result = 0;
    qzForEachSupportedController([&](U32, U32 ctrlId) {
        // The command zeroes the buffer for each controller, so a library
        // that writes less than all of it leaves no node of the previous one.
        QzCommand c(KV_GET_TOPOLOGY, ctrlId, buf.get(), kBufSize);
        U32 status = c.send();
        result = (int)status;
        if (status != 0)
            return;
        QzTopology found;
        qzDecodeTopology(buf.get(), kBufSize, (int)GetCtrlIndex(ctrlId), qzRun().count(gCTopoDevInfoHolder),
                         qzRun().count(gCPhyInfoHolder), &found);
        for (CBaseObj* d : found.devices)
            qzRun().insert(gCTopoDevInfoHolder, d);
        for (CBaseObj* p : found.phys)
            qzRun().insert(gCPhyInfoHolder, p);
    });
    return result;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetTopologyInfo() { return qzCollect(QZ_COLLECTOR_TOPO, collectTopologyInfo); }
