// Enclosure collector: every enclosure of every supported controller and
// the elements of each, numbered across the whole run.
#include "CDataCollector.h"
#include "QzCollection.h"
#include "CEnclosureInfo.h"
#include "QzText.h"
#include "sasObjects.h"

namespace {

const U16 kNoDrive1 = 0x00FF;
const U16 kNoDrive2 = 0xFFFF;

// Running numbers of one collection pass, never reset between enclosures
// or controllers.
struct Counters {
    int enclosures = 0, fans = 0, slots = 0, ps = 0, ts = 0, alarms = 0, sims = 0;
};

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

// One kind of element in the status buffer: its first entry and its count
// as the header gives them, bounded by the entries the buffer holds.
struct Kind {
    U64 first;
    U32 count;

    // Entry k, or null when it lies beyond the buffer.
    const KV_ENCL_ELEMENT_STATUS_T* entry(const KV_ENCL_STATUS_T* st, U32 k) const
    {
        U64 at = first + k;
        return at < KV_ENCL_STATUS_MAX_ENTRIES ? &st->entries[at] : nullptr;
    }
};

template <class T>
T* newElement(U32 ctrlId, int enclosureId)
{
    T* obj = new T();
    obj->m_nAdapterID = (int)GetCtrlIndex(ctrlId);
    obj->m_nencloserID = enclosureId;
    return obj;
}

// Creates the element objects of one enclosure from its status buffer.
void publishElements(const KV_ENCL_STATUS_T* st, U32 ctrlId, int enclosureId, Counters& n)
{
    // Entries lie in the order slots, power supplies, fans, sensors,
    // alarms, SIMs; sums are 64-bit so that hostile counts cannot wrap.
    const U32 counts[6] = {st->slotCount, st->psCount, st->fanCount, st->tsCount, st->alarmCount, st->simCount};
    Kind kinds[6];
    U64 at = 0;
    for (int i = 0; i < 6; i++) {
        kinds[i].first = at;
        kinds[i].count = counts[i];
        at += counts[i];
    }
    const Kind& slots = kinds[0];
    const Kind& ps = kinds[1];
    const Kind& fans = kinds[2];
    const Kind& ts = kinds[3];
    const Kind& alarms = kinds[4];
    const Kind& sims = kinds[5];

    const KV_ENCL_ELEMENT_STATUS_T* e;
    for (U32 k = 0; k < fans.count && (e = fans.entry(st, k)); k++) {
        CEncFanInfo* o = newElement<CEncFanInfo>(ctrlId, enclosureId);
        o->m_nfanID = n.fans++;
        o->m_nfanStatus = (int)(e->fan.fanStatusVal + 1u);
        qzRun().insert(gEncFanInfoHolder, o);
    }
    for (U32 k = 0; k < slots.count && (e = slots.entry(st, k)); k++) {
        CEncSlotInfo* o = newElement<CEncSlotInfo>(ctrlId, enclosureId);
        o->m_nSlotID = n.slots++;
        o->m_nSlotStatus = (int)(e->slot.slotStatusVal + 1u);
        qzRun().insert(gCEncSlotHolder, o);
    }
    for (U32 k = 0; k < ps.count && (e = ps.entry(st, k)); k++) {
        CEncPSInfo* o = newElement<CEncPSInfo>(ctrlId, enclosureId);
        o->m_nPSID = n.ps++;
        o->m_nPSStatus = (int)(e->ps.psStatusVal + 1u);
        qzRun().insert(gCEncPSHolder, o);
    }
    for (U32 k = 0; k < ts.count && (e = ts.entry(st, k)); k++) {
        CEncTSInfo* o = newElement<CEncTSInfo>(ctrlId, enclosureId);
        o->m_nTSID = n.ts++;
        o->m_nTemp = e->ts.sesTempSensorStatusPage.temperature;
        o->m_nTSStatus = (int)(e->ts.tempSensorStatusVal + 1u);
        qzRun().insert(gCEncTSHolder, o);
    }
    for (U32 k = 0; k < alarms.count && (e = alarms.entry(st, k)); k++) {
        CEncAlarmInfo* o = newElement<CEncAlarmInfo>(ctrlId, enclosureId);
        o->m_nAlarmID = n.alarms++;
        o->m_nAlarmStatus = (int)(e->alarm.alarmStatusVal + 1u);
        qzRun().insert(gCEncAlarmInfoHolder, o);
    }
    for (U32 k = 0; k < sims.count && (e = sims.entry(st, k)); k++) {
        CEncSIMInfo* o = newElement<CEncSIMInfo>(ctrlId, enclosureId);
        o->m_nSIMID = n.sims++;
        o->m_nSIMStatus = (int)(e->sim.simStatusVal + 1u);
        qzRun().insert(gCEncSIMInfoHolder, o);
    }
}

}  // namespace

namespace {

int collectEnclosureInfo()
{
    Counters n;
    qzRun().rebuild(gEnclosureHolder);
    qzRun().rebuild(gEncFanInfoHolder);
    qzRun().rebuild(gCEncSlotHolder);
    qzRun().rebuild(gCEncPSHolder);
    qzRun().rebuild(gCEncTSHolder);
    qzRun().rebuild(gCEncAlarmInfoHolder);
    qzRun().rebuild(gCEncSIMInfoHolder);

    for (U32 p = 0; p < gCtrlList.count && p < QZ_MAX_CTRL; p++) {
        int supported = -1;
        supported = qzRun().adapterSupported((int)p);
        if (supported == 0)
            continue;
        U32 ctrlId = gCtrlList.ctrlId[p];

        VX_ENCL_LIST list;
        QzCommand c(KV_GET_ENCL_LIST, ctrlId, &list, sizeof list);
        if (c.send() != 0)
            continue;

        // A count beyond the list's room reads only the records it holds.
        for (U32 i = 0; i < list.count && i < VX_MAX_ENCL; i++) {
            const VX_ENCL_INFO& rec = list.encl[i];
            CEnclosureInfo* enc = new CEnclosureInfo();
            enc->m_nAdapterID = (int)GetCtrlIndex(ctrlId);
            enc->m_nslotCount = rec.slotCount;
            enc->m_npsCount = rec.psCount;
            enc->m_nfanCount = rec.fanCount;
            enc->m_ntempSensorCount = rec.tempSensorCount;
            enc->m_nalarmCount = rec.alarmCount;
            enc->m_nSIMCount = rec.SIMCount;
            enc->m_npdCount = rec.pdCount;
            enc->m_ndeviceId = rec.deviceId;
            enc->m_nencloserIndex = rec.index;
            enc->m_nencloserID = n.enclosures++;
            enc->m_nisFault = rec.isFault == 1 ? 1 : 0;
            buildDriveIds(rec, enc->m_szpdIds, sizeof enc->m_szpdIds);
            qzRun().insert(gEnclosureHolder, enc);

            // The buffer lives on the stack: it cannot fail to be had.
            U8 status[KV_ENCL_STATUS_BUF_SIZE];
            QzCommand s(KV_GET_ENCL_STATUS, ctrlId, status, sizeof status);
            s.rec.enclRef.deviceId = rec.deviceId;
            if (s.send() != 0)
                continue;
            publishElements((const KV_ENCL_STATUS_T*)status, ctrlId, enc->m_nencloserID, n);
        }
    }
    return 0;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetEnclosureInfo() { return qzCollect(collectEnclosureInfo); }
