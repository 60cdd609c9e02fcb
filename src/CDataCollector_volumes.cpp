// Virtual drives and their spans; the disk cache policy write.
#include <stdio.h>
#include <string.h>

#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "CVirtualDev.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// Writes one word per allowed operation, each ending in a space, so a drive allowing only startCC
// and deleteLD reads "StartCC DeleteLD " with the trailing blank kept. Operations that are not
// allowed leave no trace in the text.
void fillOperationSupport(CVirtualDev* vd, const VX_LD_ALLOWED_OPS& ops)
{
    QzText t(vd->m_szVDOperationSupport, sizeof vd->m_szVDOperationSupport);
    if (ops.startFGI)
        t.append("StartFGI ");
    if (ops.stopFGI)
        t.append("StopFGI ");
    if (ops.startCC)
        t.append("StartCC ");
    if (ops.stopCC)
        t.append("StopCC ");
    if (ops.startRecon)
        t.append("StartRecon ");
    if (ops.deleteLD)
        t.append("DeleteLD ");
}

void fillProgress(CVirtualDev* vd, const VX_LD_PROGRESS& prog)
{
    // In the list's order; the first active one decides.
    const QzOperationProgress ops[] = {
#define QZ_OPERATION(kind, id, code, name, bit, word) QZ_##kind##_PROGRESS(code, name, bit, word)
#define QZ_DRIVE_PROGRESS(code, name, bit, word)
#define QZ_VIRTUAL_DRIVE_PROGRESS(code, name, bit, word) {prog.active.bit != 0, name, code, prog.word},
#include "QzOperations.def"
#undef QZ_DRIVE_PROGRESS
#undef QZ_VIRTUAL_DRIVE_PROGRESS
    };
    const QzOperationProgress* first = nullptr;
    for (const QzOperationProgress& op : ops)
        if (op.active && !first)
            first = &op;
    QzText t(vd->m_szoperationProgress, sizeof vd->m_szoperationProgress);
    vd->m_nOperationType = first ? first->code : QZ_OPERATION_NONE;
    if (!first) {
        t.append("No operation in progress");
        vd->m_nOperationProgress = 0.0f;
        return;
    }
    double percent = qzProgressPercent(first->word);
    t.appendf("%s progress is %f%%", first->name, percent);
    vd->m_nOperationProgress = (float)percent;
}

}  // namespace

// Builds four comma-separated phrases from the policy bits. The caller's buffer must hold the
// longest result: 13 + 14 + 7 + 25 = 59 characters plus the terminator, 60 bytes, since no size is
// passed in.
void fillCachePolicy(char* avdString, unsigned char l_cachePolicy)
{
    if (!avdString)
        return;
    char words[64];
    QzText t(words, sizeof words);
    t.append(l_cachePolicy & VX_LD_CACHE_WRITE_BACK ? "WriteBack," : "WriteThrough,");
    // The read policy is a masked field compared as a whole, not a single flag; a value that is
    // neither adaptive nor read-ahead is shown as ReadAheadNone.
    U8 read = l_cachePolicy & VX_LD_CACHE_READ_MASK;
    t.append(read == VX_LD_CACHE_READ_ADAPTIVE ? "ReadAdaptive," : read == VX_LD_CACHE_READ_AHEAD ? "ReadAhead," : "ReadAheadNone,");
    t.append((l_cachePolicy & VX_LD_CACHE_IO_MASK) == VX_LD_CACHE_IO_CACHED ? "Cached," : "Direct,");
    t.append(l_cachePolicy & VX_LD_CACHE_BAD_BBU_WRITE ? "Write Cache OK if Bad BBU" : "No Write Cache if Bad BBU");
    memcpy(avdString, words, t.length() + 1);
}

// ---- decoders -------------------------------------------------------------------
U32 qzDecodeLdListCount(const void* data, U32 len)
{
    return qzListCount<VX_LD_LIST_ENTRY>(qzRecordOf<U32>(data, len), len, offsetof(VX_LD_LIST, ldList), VX_MAX_LDS);
}

U8 qzDecodeLdListEntry(const void* data, U32 len, U32 i, CVirtualDev* vd)
{
    const VX_LD_LIST_ENTRY entry = qzListEntry<VX_LD_LIST_ENTRY>(data, len, offsetof(VX_LD_LIST, ldList), i);
    vd->m_nseqNum = entry.ref.seqNum;
    vd->m_ntargetId = entry.ref.targetId;
    vd->m_nsize = qzBlocksToInt(entry.size);
    return entry.ref.targetId;
}

// Fills the drive and creates its spans. The drive's m_nAdapterID and m_nvirtualDevID must be set
// beforehand, as each span copies them. The spans array needs room for VX_MAX_SPANS pointers; the
// caller takes over the objects in the first n slots, n being the return value.
int qzDecodeLdInfo(const void* data, U32 len, int libTypeZero, CVirtualDev* vd, int* spanNumber, CVDSpan** spans)
{
    const VX_LD_INFO info = qzRecordOf<VX_LD_INFO>(data, len);
    const VX_LD_PROPERTIES& prop = info.ldConfig.properties;
    const VX_LD_PARAMETERS& params = info.ldConfig.params;
    vd->m_nclusterOwnerDeviceId = info.clusterOwnerDeviceId;
    vd->m_nstate = params.state;
    qzCopyText(vd->m_szname, sizeof vd->m_szname, prop.name, sizeof prop.name);
    fillCachePolicy(vd->m_szCurrentCachePolicy, prop.currentCachePolicy.b);
    vd->m_naccessPolicy = prop.accessPolicy;
    vd->m_ndiskCachePolicy = prop.diskCachePolicy;
    vd->m_nbgiState = prop.noBGI;
    vd->m_nprl = params.PRL;
    vd->m_nrLQ = params.RLQ;
    if (libTypeZero)
        vd->m_nsRL = params.SRL;
    vd->m_nstripeSize = params.stripeSize;
    vd->m_nnumDrives = params.numDrives;
    vd->m_nspanDepth = params.spanDepth;
    vd->m_ninitState = params.initState;
    vd->m_nbadBlocksExist = params.badBlocksExist;
    vd->m_nEncryptionType = params.encryptionType;
    fillOperationSupport(vd, info.allowedOps);
    fillCachePolicy(vd->m_szDefaultCachePolicy, prop.defaultCachePolicy.b);
    fillProgress(vd, info.progInfo);

    // Spans; the array list keeps the references that fit whole.
    QzText arrays(vd->m_szArrayId, sizeof vd->m_szArrayId);
    bool arraysFit = true;
    // The reported depth is limited to the span array's size, though m_nspanDepth keeps the value
    // as reported.
    U32 depth = params.spanDepth < VX_MAX_SPANS ? params.spanDepth : VX_MAX_SPANS;
    for (U32 j = 0; j < depth; j++) {
        const VX_SPAN& s = info.ldConfig.span[j];
        CVDSpan* span = new CVDSpan();
        span->m_nAdapterID = vd->m_nAdapterID;
        // The counter belongs to the caller and runs on across drives: starting at 5, a drive with
        // two spans takes 5 and 6 and leaves 7.
        span->m_nSpanID = (*spanNumber)++;
        span->m_nVDIndex = vd->m_nvirtualDevID;
        span->m_nStartBlock = qzBlocksToInt(s.startBlock);
        span->m_nNumBlocks = qzBlocksToInt(s.numBlocks);
        span->m_nArrayRef = s.arrayRef;
        // After the first reference that does not fit, no later one is tried; otherwise a shorter
        // one could slip in and leave a gap in the sequence.
        if (arraysFit)
            arraysFit = arrays.appendWholef("%d ", (int)s.arrayRef);
        spans[j] = span;
    }
    return (int)depth;
}

// ---- the collector ------------------------------------------------------------------
namespace {

// Rebuilds drives and spans in the same run, because spans refer to drives by m_nvirtualDevID,
// which is renumbered from 0 here and continues across controllers.
int collectVDInfo()
{
    qzRun().rebuild(gVDHolder);
    qzRun().rebuild(gSpanHolder);
    int vdNumber = 0;
    int spanNumber = 0;
    U32 status = 0;

    VX_LD_LIST list;
    VX_LD_INFO info;
    qzForEachSupportedController([&](U32 p, U32 ctrlId) {
        int adapterIndex = (int)GetCtrlIndex(ctrlId);
        bool libTypeZero = gCtrlList.cl[p].libType == 0;

        QzCommand listCmd(KV_GET_LD_LIST, ctrlId, &list, sizeof list);
        status = listCmd.send();
        // Leaves only this controller's callback, before any drive is created for it.
        if (status != 0)
            return;
        U32 count = qzDecodeLdListCount(&list, sizeof list);
        for (U32 i = 0; i < count; i++) {
            CVirtualDev* vd = new CVirtualDev();
            vd->m_nAdapterID = adapterIndex;
            vd->m_nvirtualDevID = vdNumber++;
            U8 targetId = qzDecodeLdListEntry(&list, sizeof list, i, vd);

            QzCommand infoCmd(KV_GET_LD_INFO, ctrlId, &info, sizeof info);
            infoCmd.rec.ldRef.targetId = targetId;
            status = infoCmd.send();
            if (status == 0) {
                CVDSpan* spans[VX_MAX_SPANS];
                int n = qzDecodeLdInfo(&info, sizeof info, libTypeZero, vd, &spanNumber, spans);
                for (int j = 0; j < n; j++)
                    qzRun().insert(gSpanHolder, spans[j]);
            }
            // Inserted even when the details could not be read, so the drive still appears with
            // its sequence number, target id and size from the list.
            qzRun().insert(gVDHolder, vd);
        }
    });
    return (int)status;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetVDInfo() { return qzCollect(QZ_COLLECTOR_VD, collectVDInfo); }

// Reads the drive's properties, changes one field and writes the record back. Returns 0 on success
// and 1 on any failure. iControllerID is a position in gCtrlList, while iVDID is sent as the
// target id, not matched against m_nvirtualDevID.
int SetVDDiskCachePolicy(int iVal, int iControllerID, int iVDID)
{
    if (iControllerID < 0 || iControllerID >= (int)gCtrlList.count || iControllerID >= QZ_MAX_CTRL)
        return 1;
    if (!gpProcessLibCommand)
        return 1;  // libraries unloaded: nothing can be written
    U32 ctrlId = gCtrlList.ctrlId[iControllerID];

    VX_LD_PROPERTIES prop;
    QzCommand get(KV_GET_LD_PROPERTIES, ctrlId, &prop, sizeof prop);
    get.rec.ldRef.targetId = (U8)iVDID;
    // Without a successful read there is nothing valid to write back, so the write is not
    // attempted.
    if (get.send() != 0)
        return 1;

    // Only this field changes; the others go back as they were just read.
    prop.diskCachePolicy = (U8)iVal;
    // The record is the input here: build the command without zeroing it.
    VX_LD_PROPERTIES out = prop;
    QzCommand set(KV_SET_LD_PROPERTIES, ctrlId, nullptr, 0);
    set.rec.ldRef.targetId = (U8)iVDID;
    set.rec.pData = &out;
    set.rec.dataSize = sizeof out;
    return set.send() == 0 ? 0 : 1;
}
