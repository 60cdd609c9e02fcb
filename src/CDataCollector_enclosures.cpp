// Enclosure collector: every enclosure of every supported controller and
// the elements of each, numbered across the whole run.
#include "CDataCollector.h"
#include "CEnclosureInfo.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "QzText.h"
#include "sasObjects.h"

namespace {

const U16 kNoDrive1 = 0x00FF;
const U16 kNoDrive2 = 0xFFFF;

// The device ids of the drives in the enclosure's slots, "%d " each, in
// slot order. Ids that no longer fit whole are left out from there on.
void buildDriveIds(const VX_ENCL_INFO& e, char* out, size_t width)
{
    QzText t(out, width);
    unsigned end = (unsigned)e.slotOffset + (unsigned)e.slotCount;
    for (unsigned j = e.slotOffset; j < end; j++) {
        if (j >= VX_MAX_ENCL_SLOTS)
            break;
        U16 id = e.pdId[j];
        if (id == kNoDrive1 || id == kNoDrive2)
            continue;
        if (!t.appendWholef("%d ", (int)id))
            break;
    }
}

// Whether `width` bytes at `offset` lie inside an answer of `len` bytes;
// 64-bit so that hostile counts cannot wrap.
bool inside(U64 offset, U64 width, U32 len) { return offset + width <= len; }

// The objects of one kind of element: entries [first, first + count) after
// the header, those that lie inside the answer. Each gets the enclosure's
// number, the kind's running number and the entry's status code plus one.
template <class T>
void elementsOf(const U8* data, U32 len, U64 first, U32 count, int adapterIndex, int enclosureId, int T::*number,
                int T::*status, int& next, std::vector<CBaseObj*>& out, int T::*temperature = nullptr)
{
    for (U32 k = 0; k < count; k++) {
        U64 at = sizeof(KV_ENCL_STATUS_T) + (first + k) * sizeof(KV_ENCL_ELEMENT_STATUS_T);
        if (!inside(at, sizeof(KV_ENCL_ELEMENT_STATUS_T), len))
            break;
        KV_ENCL_ELEMENT_STATUS_T e;
        memcpy(&e, data + at, sizeof e);
        T* obj = new T();
        obj->m_nAdapterID = adapterIndex;
        obj->m_nencloserID = enclosureId;
        obj->*number = next++;
        obj->*status = (int)(e.slot.slotStatusVal + 1u);  // the same word in every kind
        if (temperature)
            obj->*temperature = e.ts.sesTempSensorStatusPage.temperature;
        out.push_back(obj);
    }
}

}  // namespace

// ---- decoders -------------------------------------------------------------------
U32 qzDecodeEnclListCount(const void* data, U32 len)
{
    return qzListCount<VX_ENCL_INFO>(qzRecordOf<U32>(data, len), len, offsetof(VX_ENCL_LIST, encl), VX_MAX_ENCL);
}

U16 qzDecodeEnclListEntry(const void* data, U32 len, U32 i, CEnclosureInfo* enc)
{
    const VX_ENCL_INFO rec = qzListEntry<VX_ENCL_INFO>(data, len, offsetof(VX_ENCL_LIST, encl), i);
    enc->m_nslotCount = rec.slotCount;
    enc->m_npsCount = rec.psCount;
    enc->m_nfanCount = rec.fanCount;
    enc->m_ntempSensorCount = rec.tempSensorCount;
    enc->m_nalarmCount = rec.alarmCount;
    enc->m_nSIMCount = rec.SIMCount;
    enc->m_npdCount = rec.pdCount;
    enc->m_ndeviceId = rec.deviceId;
    enc->m_nencloserIndex = rec.index;
    enc->m_nisFault = rec.isFault == 1 ? 1 : 0;
    buildDriveIds(rec, enc->m_szpdIds, sizeof enc->m_szpdIds);
    return rec.deviceId;
}

void qzDecodeEnclStatus(const void* data, U32 len, int adapterIndex, int enclosureId, QzEnclosureElements* out)
{
    const KV_ENCL_STATUS_T st = qzRecordOf<KV_ENCL_STATUS_T>(data, len);
    const U8* bytes = (const U8*)data;
    // Entries lie in the order slots, power supplies, fans, sensors, alarms,
    // SIMs; the kinds are made in the order fans, slots, power supplies,
    // sensors, alarms, SIMs.
    U64 slots = 0, ps = slots + st.slotCount, fans = ps + st.psCount, ts = fans + st.fanCount,
        alarms = ts + st.tsCount, sims = alarms + st.alarmCount;
    QzEnclosureElements& o = *out;
    elementsOf(bytes, len, fans, st.fanCount, adapterIndex, enclosureId, &CEncFanInfo::m_nfanID,
               &CEncFanInfo::m_nfanStatus, o.nextFan, o.fans);
    elementsOf(bytes, len, slots, st.slotCount, adapterIndex, enclosureId, &CEncSlotInfo::m_nSlotID,
               &CEncSlotInfo::m_nSlotStatus, o.nextSlot, o.slots);
    elementsOf(bytes, len, ps, st.psCount, adapterIndex, enclosureId, &CEncPSInfo::m_nPSID, &CEncPSInfo::m_nPSStatus,
               o.nextPS, o.ps);
    elementsOf(bytes, len, ts, st.tsCount, adapterIndex, enclosureId, &CEncTSInfo::m_nTSID, &CEncTSInfo::m_nTSStatus,
               o.nextTS, o.ts, &CEncTSInfo::m_nTemp);
    elementsOf(bytes, len, alarms, st.alarmCount, adapterIndex, enclosureId, &CEncAlarmInfo::m_nAlarmID,
               &CEncAlarmInfo::m_nAlarmStatus, o.nextAlarm, o.alarms);
    elementsOf(bytes, len, sims, st.simCount, adapterIndex, enclosureId, &CEncSIMInfo::m_nSIMID,
               &CEncSIMInfo::m_nSIMStatus, o.nextSIM, o.sims);
}

// ---- the collector ------------------------------------------------------------------
namespace {

void insertAll(CBaseHolder& h, std::vector<CBaseObj*>& objs)
{
    for (CBaseObj* obj : objs)
        qzRun().insert(h, obj);
    objs.clear();
}

int collectEnclosureInfo()
{
    qzRun().rebuild(gEnclosureHolder);
    qzRun().rebuild(gEncFanInfoHolder);
    qzRun().rebuild(gCEncSlotHolder);
    qzRun().rebuild(gCEncPSHolder);
    qzRun().rebuild(gCEncTSHolder);
    qzRun().rebuild(gCEncAlarmInfoHolder);
    qzRun().rebuild(gCEncSIMInfoHolder);

    // Running numbers of the pass, never reset between enclosures or
    // controllers.
    int enclosures = 0;
    QzEnclosureElements elements;
    qzForEachSupportedController([&](U32, U32 ctrlId) {
        VX_ENCL_LIST list;
        QzCommand c(KV_GET_ENCL_LIST, ctrlId, &list, sizeof list);
        if (c.send() != 0)
            return;
        int adapterIndex = (int)GetCtrlIndex(ctrlId);
        U32 count = qzDecodeEnclListCount(&list, sizeof list);
        for (U32 i = 0; i < count; i++) {
            CEnclosureInfo* enc = new CEnclosureInfo();
            enc->m_nAdapterID = adapterIndex;
            U16 deviceId = qzDecodeEnclListEntry(&list, sizeof list, i, enc);
            enc->m_nencloserID = enclosures++;
            qzRun().insert(gEnclosureHolder, enc);

            // The buffer lives on the stack: it cannot fail to be had.
            U8 status[KV_ENCL_STATUS_BUF_SIZE];
            QzCommand s(KV_GET_ENCL_STATUS, ctrlId, status, sizeof status);
            s.rec.enclRef.deviceId = deviceId;
            if (s.send() != 0)
                continue;
            qzDecodeEnclStatus(status, sizeof status, adapterIndex, enc->m_nencloserID, &elements);
            insertAll(gEncFanInfoHolder, elements.fans);
            insertAll(gCEncSlotHolder, elements.slots);
            insertAll(gCEncPSHolder, elements.ps);
            insertAll(gCEncTSHolder, elements.ts);
            insertAll(gCEncAlarmInfoHolder, elements.alarms);
            insertAll(gCEncSIMInfoHolder, elements.sims);
        }
    });
    return 0;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetEnclosureInfo() { return qzCollect(QZ_COLLECTOR_ENCL, collectEnclosureInfo); }
