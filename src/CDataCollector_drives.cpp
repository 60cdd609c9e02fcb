// Physical drive collector: the drive list of every supported controller,
// each drive's information record and its allowed operations, published in
// gCDeviceHolder.
#include <stdio.h>
#include <stdlib.h>

#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "CDevice.h"
#include "QzText.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// Fills three port texts from one of two encodings. With portNumbers, a byte packs two port
// numbers, the low four bits for the first path and the high four for the second. Otherwise a
// bitmap names the connected ports without telling which path uses which, so both path texts
// become "-1".
void setPorts(CDevice* dev, const VX_PD_INFO& info, bool portNumbers)
{
    QzText all(dev->m_nconnectedAdapterPort, sizeof dev->m_nconnectedAdapterPort);
    QzText first(dev->m_nFirstconnectedAdapterPort, sizeof dev->m_nFirstconnectedAdapterPort);
    QzText second(dev->m_nSecondconnectedAdapterPort, sizeof dev->m_nSecondconnectedAdapterPort);
    if (portNumbers) {
        U8 ports = info.connectedPortNumbers;
        // The packed byte is printed whole, in decimal: 0x21 gives "33" here, then "1" for the
        // first path and "2" for the second.
        all.appendf("%d", ports);
        // A zero address means the path is absent. It is shown as "-1" because 0 is itself a
        // possible port number.
        if (info.pathInfo.sasAddr[0])
            first.appendf("%d", ports & 0x0F);
        else
            first.append("-1");
        if (info.pathInfo.sasAddr[1])
            second.appendf("%d", ports >> 4);
        else
            second.append("-1");
    } else {
        // This writes straight into the field that `all` also covers, so nothing may be appended
        // through `all` on this branch.
        FindPortFromBitmap(info.connectedPortBitmap, dev->m_nconnectedAdapterPort);
        first.append("-1");
        second.append("-1");
    }
}

// Prints each flag with its value, zeros included, so the text has the same shape for every drive
// and can be searched for a fixed name.
void setSupportFlags(CDevice* dev, const VX_PD_INFO& info)
{
    const VX_PD_DDF_PD_TYPE& t = info.state.pdType;
    QzText text(dev->m_szpdSupportFlags, sizeof dev->m_szpdSupportFlags);
    text.appendf("Forced_PD_GUID(%d) ", (int)t.forcedPDGUID);
    text.appendf("inVD(%d) ", (int)t.inVD);
    text.appendf("isGlobalSpare(%d) ", (int)t.isGlobalSpare);
    text.appendf("isSpare(%d) ", (int)t.isSpare);
    text.appendf("isForeign(%d) ", (int)t.isForeign);
    text.appendf("intf(%d) ", (int)t.intf);
    dev->m_nDiskType = (int)t.intf;
}

void setSasAddresses(CDevice* dev, const VX_PD_INFO& info)
{
    QzText text(dev->m_szsasAddr, sizeof dev->m_szsasAddr);
    // The record holds two addresses, whatever the path count says.
    unsigned paths = info.pathInfo.count < 2 ? info.pathInfo.count : 2;
    for (unsigned j = 0; j < paths; j++) {
        // Room for the 16 hex digits of a SAS address and the terminator.
        char addr[17];
        FormatSASAddr(info.pathInfo.sasAddr[j], addr);
        if (j == 0)
            text.appendf("%s", addr);
        else
            text.appendf(", %s", addr);
    }
}

void setProgress(CDevice* dev, const VX_PD_INFO& info)
{
    const VX_PD_PROGRESS& p = info.progInfo;
    // In the list's order; the last active one decides.
    const QzOperationProgress ops[] = {
#define QZ_OPERATION(kind, id, code, name, bit, word) QZ_##kind##_PROGRESS(code, name, bit, word)
#define QZ_DRIVE_PROGRESS(code, name, bit, word) {p.active.bit != 0, name, code, p.word},
#define QZ_VIRTUAL_DRIVE_PROGRESS(code, name, bit, word)
#include "QzOperations.def"
#undef QZ_DRIVE_PROGRESS
#undef QZ_VIRTUAL_DRIVE_PROGRESS
    };
    const QzOperationProgress* last = nullptr;
    for (const QzOperationProgress& op : ops)
        if (op.active)
            last = &op;
    dev->m_nOperationType = QZ_OPERATION_NONE;
    dev->m_nOperationProgress = 0.0f;
    QzText text(dev->m_szoperationProgress, sizeof dev->m_szoperationProgress);
    if (last) {
        double percent = qzProgressPercent(last->word);
        text.appendf("%s progress is %f%%", last->name, percent);
        dev->m_nOperationType = last->code;
        dev->m_nOperationProgress = (float)percent;
    }
}

// Joins two sources into one text: the words up to Locate come from the controller's
// allowed-operations answer, the rest from the flags in the drive's own information record.
void setAllowedOperations(CDevice* dev, const VX_PD_INFO& info, KV_PD_ALLOWED_OPER_T allowed)
{
    struct Word {
        bool set;
        const char* word;
    };
    const VX_PD_ALLOWED_OPS& rec = info.allowedOps;
    // Import words make sense only for a foreign drive; for others neither appears. The firmware
    // download pair has no such condition, so exactly one of its two words is listed.
    bool foreign = info.state.pdType.isForeign != 0;
    const Word words[] = {
        {allowed.makeOnline != 0, "MakeOnline "},
        {allowed.makeOffline != 0, "MakeOffline "},
        {allowed.makeFailed != 0, "MakeFailed "},
        {allowed.makeBad != 0, "MakeBad "},
        {allowed.makeUnconfigured != 0, "MakeUnconfigured "},
        {allowed.makeSpare != 0, "MakeSpare "},
        {allowed.removeSpare != 0, "RemoveSpare "},
        {allowed.replaceMissing != 0, "ReplaceMissing "},
        {allowed.markMissing != 0, "MarkMissing "},
        {allowed.startRebuild != 0, "StartRebuild "},
        {allowed.stopRebuild != 0, "StopRebuild "},
        {allowed.locate != 0, "Locate "},
        {rec.pdClear != 0, "PDClear "},
        {rec.startCopyBack != 0, "StartCopyBack "},
        {rec.stopCopyBack != 0, "StopCopyBack "},
        {rec.makeSystem != 0, "MakeSystem "},
        {rec.fwDownloadNotAllowed != 0, "FWDownloadNotAllowed "},
        {rec.fwDownloadNotAllowed == 0, "FWDownloadAllowed "},
        {foreign && rec.foreignImportNotAllowed != 0, "ForeignImportNotAllowed "},
        {foreign && rec.foreignImportNotAllowed == 0, "ForeignImportAllowed "},
    };
    QzText text(dev->m_szDevOpSupport, sizeof dev->m_szDevOpSupport);
    for (const Word& w : words)
        if (w.set)
            text.append(w.word);
}

}  // namespace

// Lists the set bits as port numbers: 0x05 gives "0 2". A zero bitmap or null list returns early
// and leaves the caller's text untouched. The return value is 1 on every path, so it tells nothing
// about the result. The caller's buffer needs 16 bytes for the longest list.
int FindPortFromBitmap(unsigned char p_btmap, char* p_portlist)
{
    if (!p_portlist || !p_btmap)
        return 1;
    // At most "0 1 2 3 4 5 6 7": 15 characters.
    char list[16];
    QzText text(list, sizeof list);
    // The shift becomes zero past the highest set bit and ends the loop early; 0x05 stops at bit
    // 3.
    for (int bit = 0; bit < 8 && (p_btmap >> bit); bit++) {
        if (!(p_btmap & (1u << bit)))
            continue;
        // The space goes in front of every number but the first, so the list has no trailing
        // separator.
        text.appendf(text.length() ? " %d" : "%d", bit);
    }
    // Copies just the text and its terminator, leaving the rest of the caller's buffer as it was.
    memcpy(p_portlist, list, text.length() + 1);
    return 1;
}

// ---- decoders -------------------------------------------------------------------
U32 qzDecodePdListCount(const void* data, U32 len, U32 capacity)
{
    return qzListCount<VX_PD_ADDRESS>(qzRecordOf<VX_PD_LIST>(data, len).count, len, sizeof(VX_PD_LIST), capacity);
}

U16 qzDecodePdListEntry(const void* data, U32 len, U32 i, CDevice* dev)
{
    const VX_PD_ADDRESS entry = qzListEntry<VX_PD_ADDRESS>(data, len, sizeof(VX_PD_LIST), i);
    dev->m_nphysDevID = entry.deviceId;
    dev->m_nenclDeviceId = entry.enclDeviceId == 0xFFFF ? -1 : entry.enclDeviceId;
    return entry.deviceId;
}

int qzDecodePdInfo(const void* data, U32 len, int portNumbers, int multipath, CDevice* dev)
{
    const VX_PD_INFO info = qzRecordOf<VX_PD_INFO>(data, len);
    // SCSI device type 0 is a direct-access disk. Anything else, such as an enclosure device,
    // returns 0 before a field is filled, and the collector drops the object.
    if (info.scsiDevType != 0)
        return 0;
    // SCSI inquiry texts have a fixed width and no terminator, so the field size must be passed
    // along.
    qzCopyText(dev->m_szVendorID, sizeof dev->m_szVendorID, (const char*)info.inquiry.vendorID,
               sizeof info.inquiry.vendorID);
    qzCopyText(dev->m_szProductID, sizeof dev->m_szProductID, (const char*)info.inquiry.productID,
               sizeof info.inquiry.productID);
    dev->m_nDevSeq = info.ref.seqNum;
    dev->m_noemSupported = info.notSupported;
    dev->m_noemCertified = info.notCertified;
    dev->m_nscsiDevType = info.scsiDevType;

    setPorts(dev, info, portNumbers != 0);

    dev->m_ndeviceSpeed = info.deviceSpeed;
    dev->m_nmediaErrCount = (int)info.mediaErrCount;
    dev->m_notherErrCount = (int)info.otherErrCount;
    dev->m_npredFailCount = (int)info.predFailCount;
    dev->m_npdState = info.fwState;
    dev->m_ndisabledForRemoval = info.disabledForRemoval;
    dev->m_nlinkSpeed = info.linkSpeed;
    dev->m_nrawSize = qzBlocksToInt(info.rawSize);
    dev->m_nnonCoercedSize = qzBlocksToInt(info.nonCoercedSize);
    dev->m_ncoercedSize = qzBlocksToInt(info.coercedSize);
    dev->m_nenclIndex = info.enclIndex;
    dev->m_nslotNumber = info.slotNumber;
    dev->m_nmediatype = info.mediaType;
    dev->m_npowerState = info.powerState;
    dev->m_nFDECapable = info.security.fdeCapable;
    dev->m_nFDEEnabled = info.security.fdeEnabled;
    dev->m_nSecured = info.security.secured;
    dev->m_nLocked = info.security.locked;
    dev->m_nForeign = info.security.foreign;
    // The partner id is kept only where the controller supports multipath; otherwise it is 0.
    dev->m_nPartnerDevId = multipath ? info.enclPartnerDeviceId : 0;

    setSupportFlags(dev, info);
    setSasAddresses(dev, info);
    setProgress(dev, info);
    return 1;
}

// Needs the drive's information record as well as the operations answer, so the collector calls it
// only after both commands have succeeded.
void qzDecodePdAllowedOps(const void* ops, U32 opsLen, const void* info, U32 infoLen, CDevice* dev)
{
    setAllowedOperations(dev, qzRecordOf<VX_PD_INFO>(info, infoLen), qzRecordOf<KV_PD_ALLOWED_OPER_T>(ops, opsLen));
}

// ---- the collector ------------------------------------------------------------------
namespace {

int collectDeviceInfo()
{
    qzRun().rebuild(gCDeviceHolder);
    // The lambda below sets this through its reference capture; the result is that of the last
    // command sent.
    U32 status = 0;
    // Runs on across controllers, which makes it unique in the pass. It also advances for a device
    // that is dropped later, so numbers can have gaps: if the third device is no disk, the drives
    // get 0, 1, 3.
    int devIndex = 0;

    // A return inside the lambda leaves only the current controller; the ones after it are still
    // collected.
    qzForEachSupportedController([&](U32, U32 ctrlId) {
        VX_CTRL_INFO ctrl;
        QzCommand ci(KV_GET_CTRL_INFO, ctrlId, &ctrl, sizeof ctrl);
        status = ci.send();
        bool ctrlRead = status == 0;
        // Without the controller record, its flags and maxPds must read as zero and not as
        // leftovers. Capacity is then 0, the list is only a header, and no drive is published for
        // this controller.
        if (!ctrlRead)
            memset(&ctrl, 0, sizeof ctrl);
        // Chooses how setPorts reads the port byte: an eight-bit map can't name ports above 7.
        bool portNumbers = ctrlRead && ctrl.adapterOperations.supportMoreThan8Phys;
        bool multipath = ctrl.adapterOperations.supportMultipath != 0;

        // Room for maxPds entries, at most the drives a controller can
        // have; the list never publishes more than that.
        U32 capacity = ctrl.maxPds < QZ_MAX_CTRL_PDS ? ctrl.maxPds : QZ_MAX_CTRL_PDS;
        U32 listSize = (U32)sizeof(VX_PD_LIST) + (U32)sizeof(VX_PD_ADDRESS) * capacity;
        // Owned by this lambda: each return after this point must free it, as must the normal end.
        VX_PD_LIST* list = (VX_PD_LIST*)calloc(1, listSize);
        if (!list)
            return;
        QzCommand cl(KV_GET_PD_LIST, ctrlId, list, listSize);
        status = cl.send();
        if (status != 0) {
            free(list);
            return;
        }
        U32 count = qzDecodePdListCount(list, listSize, capacity);
        int adapterIndex = (int)GetCtrlIndex(ctrlId);

        for (U32 i = 0; i < count; i++) {
            CDevice* dev = new CDevice();
            dev->m_nDevIndex = devIndex++;
            dev->m_nAdapterID = adapterIndex;
            U16 deviceId = qzDecodePdListEntry(list, listSize, i, dev);

            VX_PD_INFO info;
            QzCommand pi(KV_GET_PD_INFO, ctrlId, &info, sizeof info);
            // Drive commands name the drive by the device id from its list entry; devIndex is only
            // a number for the published object.
            pi.rec.pdRef.deviceId = deviceId;
            status = pi.send();
            if (status != 0) {
                // A drive that is listed but can't be read is still published, with just its
                // numbers and the ids from the list entry.
                qzRun().insert(gCDeviceHolder, dev);
                continue;
            }
            if (!qzDecodePdInfo(&info, sizeof info, portNumbers, multipath, dev)) {
                // The object was never inserted, so it still belongs to this loop and has to be
                // deleted here.
                delete dev;
                continue;
            }

            KV_PD_ALLOWED_OPER_T allowed;
            QzCommand ao(KV_GET_PD_ALLOWED_OPS, ctrlId, &allowed, sizeof allowed);
            ao.rec.pdRef.deviceId = deviceId;
            status = ao.send();
            // If this command fails, the drive is published all the same, only without its
            // operation words.
            if (status == 0)
                qzDecodePdAllowedOps(&allowed, sizeof allowed, &info, sizeof info, dev);

            qzRun().insert(gCDeviceHolder, dev);
        }
        free(list);
    });
    return (int)status;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetDeviceInfo() { return qzCollect(QZ_COLLECTOR_PD, collectDeviceInfo); }
