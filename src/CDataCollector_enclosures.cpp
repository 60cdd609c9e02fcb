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

// What an element reads besides its status: a sensor's temperature.
void readingOf(CBaseObj*, const KV_ENCL_ELEMENT_STATUS_T&) {}
void readingOf(CEncTSInfo* t, const KV_ENCL_ELEMENT_STATUS_T& e) { t->m_nTemp = e.ts.sesTempSensorStatusPage.temperature; }

// The objects of one kind of element: entries [first, first + count) after
// the header, those that lie inside the answer. Each gets the enclosure's
// number, the kind's running number and the entry's status code plus one.
template <class T>
void elementsOf(const U8* data, U32 len, U64 first, U32 count, int adapterIndex, int enclosureId, int T::*number,
                int T::*status, int& next, std::vector<CBaseObj*>& out)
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
        readingOf(obj, e);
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
    // Each kind's entries follow those of the kinds before it in the list.
    U64 first = 0;
    QzEnclosureElements& o = *out;
#define QZ_ENCLOSURE_ELEMENT(cls, number, status, count, words)                                          \
    elementsOf(bytes, len, first, st.count, adapterIndex, enclosureId, &cls::number, &cls::status,         \
               o.next[QZ_ENCLOSURE_ELEMENT_##cls], o.objects[QZ_ENCLOSURE_ELEMENT_##cls]);                \
    first += st.count;
#include "QzEnclosureElements.def"
}

// ---- the collector ------------------------------------------------------------------
namespace {

CBaseHolder& elementHolder(int kind) { return qzHolderAt(kQzEnclosureElements[kind].holder); }

int collectEnclosureInfo()
{
    qzRun().rebuild(gEnclosureHolder);
    for (int k = 0; k < QZ_ENCLOSURE_ELEMENT_COUNT; k++)
        qzRun().rebuild(elementHolder(k));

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
            for (int k = 0; k < QZ_ENCLOSURE_ELEMENT_COUNT; k++) {
                for (CBaseObj* obj : elements.objects[k])
                    qzRun().insert(elementHolder(k), obj);
                elements.objects[k].clear();
            }
        }
    });
    return 0;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetEnclosureInfo() { return qzCollect(QZ_COLLECTOR_ENCL, collectEnclosureInfo); }
