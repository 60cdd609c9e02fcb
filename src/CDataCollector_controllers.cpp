// Controller collection (the "Adapter" holder) and the writable controller
// settings.
#include <stdio.h>
#include <string.h>

#include "CAdapter.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "kovanaqz/vx.h"
#include "kovanaqz/vx_drv.h"
#include "sasObjects.h"

namespace {

// Whether a record text (possibly filling its field without a terminator)
// contains `word`.
bool textContains(const char* field, size_t width, const char* word)
{
    char buf[256];
    // The search needs a terminated string, and a field filled to its last byte has none, so
    // strstr on the record itself could run on into the next field.
    qzCopyText(buf, sizeof buf, field, width);
    return strstr(buf, word) != nullptr;
}

// A record text as a terminated string, cut to its field.
struct RecText {
    // Holds at most 255 characters and the terminator; buildTexts sizes its package version buffer
    // from this array.
    char s[256];
    RecText(const char* field, size_t width) { qzCopyText(s, sizeof s, field, width); }
};

struct Word {
    // A bit position, not a mask: buildWords shifts 1 by it, so it must stay below 32.
    U32 bit;
    const char* text;
};

// Words come out in table order, and any space between them is part of the table's text. With
// kRaidLevelWords, flags 0x5 (bits 0 and 2) give "0 5 ".
template <size_t N>
void buildWords(char* field, size_t width, U32 flags, const Word (&words)[N])
{
    QzText t(field, width);
    for (const Word& w : words)
        if (flags & (1u << w.bit))
            t.append(w.text);
}

// "0:addr, 1:addr, ..." for `count` ports; addrOf(j) gives port j's address
// text (possibly empty).
template <class F>
void buildPortList(char* field, size_t width, unsigned count, F addrOf)
{
    QzText t(field, width);
    // Stops once the field is full, so a large reported count costs no useless rounds.
    for (unsigned j = 0; j < count && !t.full(); j++) {
        // Emptied on each round, because addrOf may leave it alone; that port is then listed as
        // its number and a colon. It must hold the 17 bytes that FormatSASAddr writes.
        char addr[20] = "";
        addrOf(j, addr);
        t.appendf(j == 0 ? "%d:%s" : ", %d:%s", (int)j, addr);
    }
}

// "<lead>:<date or N/A>:<time or N/A>" for one firmware image component.
void buildImageVersion(char* field, size_t width, const char* lead, const VX_FLASH_COMP_INFO& c)
{
    QzText t(field, width);
    t.append(lead);
    RecText version(c.version, sizeof c.version), date(c.buildDate, sizeof c.buildDate),
        time(c.buildTime, sizeof c.buildTime);
    t.append(version.s);
    t.append(":");
    t.append(date.s[0] ? date.s : "N/A");
    t.append(":");
    t.append(time.s[0] ? time.s : "N/A");
}

const Word kDevInterfaceWords[] = {
    {0, "SPI "}, {1, "SAS_3G "}, {2, "SATA_1_5G "}, {3, "SATA_3G"}, {4, "SAS_6G"},
};
const Word kHardwareWords[] = {
    {0, "BBU "},    {1, "Alarm "}, {2, "NVRAM "}, {3, "UART "},
    {4, "Memory "}, {5, "Flash "}, {6, "TPM "},   {7, "Expander "},
};
const Word kRaidLevelWords[] = {
    {0, "0 "}, {1, "1 "}, {2, "5 "}, {3, "1E "}, {4, "6 "}, {5, "10 "}, {6, "50 "}, {7, "60 "}, {8, "SRL03"},
};
const Word kAdapterStatusWords[] = {
    {0, "SupportPdFwDownload "}, {1, "LockKeyAssigned "}, {2, "LockKeyFailed "},
    {3, "LockKeyNotBackedup "},  {4, "BIOSNotDetected "}, {5, "CacheIsPinned "},
};

// Copies the numeric fields. libType is the library the controller was listed by; it matters for
// the coercion mode, the three memory sizes, the device interface type and the capacity expansion
// flag. A field skipped for one library keeps the value the CAdapter constructor gave it.
void fillFromRecord(CAdapter& a, const VX_CTRL_INFO& info, U32 libType)
{
    const VX_CTRL_PROP& p = info.properties;
    a.m_nSeqNumber = p.seqNum;
    a.m_nRebuildRate = p.rebuildRate;
    a.m_nReconstructionRate = p.reconRate;
    a.m_nAlarmState = p.alarmEnable;
    a.m_nCacheFlushInteval = p.cacheFlushInterval;
    a.m_nClusterState = p.clusterEnable;
    a.m_nPredFailPollInterval = p.predFailPollInterval;
    a.m_nIntThrottleCount = p.intThrottleCount;
    a.m_nIntThrottleTimeUs = p.intThrottleTimeUs;
    a.m_nPatrolReadRate = p.patrolReadRate;
    a.m_nBgiRate = p.bgiRate;
    a.m_nCcRate = p.ccRate;
    a.m_nSpinupDelay = p.spinupDelay;
    a.m_nSpinupDriveCount = p.spinupDriveCount;
    if (libType == 2) {
        // The second library's codes are translated: 0 becomes 2, 1 stays 1, 2 becomes 3 and any
        // other value becomes 0. In the other branch the code is taken over unchanged, so readers
        // of m_nCoercionMode need not know the library.
        switch (p.coercionMode) {
        case 0: a.m_nCoercionMode = 2; break;
        case 1: a.m_nCoercionMode = 1; break;
        case 2: a.m_nCoercionMode = 3; break;
        default: a.m_nCoercionMode = 0; break;
        }
    } else {
        a.m_nCoercionMode = p.coercionMode;
        a.m_nNvramSize = info.nvramSize;
        a.m_nMemorySize = info.memorySize;
        a.m_nFlashSize = info.flashSize;
    }
    a.m_nVdPresentCount = info.ldPresentCount;
    a.m_nVdDegradedCount = info.ldDegradedCount;
    a.m_nVdOfflineCount = info.ldOfflineCount;
    a.m_nPdPresentCount = info.pdPresentCount;
    a.m_nPdDiskPresentCount = info.pdDiskPresentCount;
    a.m_nPdDiskPredFailureCount = info.pdDiskPredFailureCount;
    a.m_nPdDiskFailedCount = info.pdDiskFailedCount;
    a.m_ndisableAutoRebuild = p.disableAutoRebuild;
    a.m_ndisableBatteryWarning = p.disableBatteryWarning;

    const VX_CTRL_ON_OFF_PROPERTIES& on = p.OnOffProperties;
    // The record holds a "disabled" bit and the object an "enabled" state, so the value is
    // inverted: bit 1 gives 0. The flags copied below keep their sense, including those whose
    // names begin with "disable".
    a.m_nCopyBackState = on.copyBackDisabled ? 0 : 1;
    a.m_nSSDSMARTerEnabled = on.SSDSMARTerEnabled;
    a.m_nSSDPatrolReadEnabled = on.SSDPatrolReadEnabled;
    a.m_nenableSpinDownUnconfigured = on.enableSpinDownUnconfigured;
    a.m_nSMARTerEnabled = on.SMARTerEnabled;
    a.m_nPRCorrectUnconfiguredAreas = on.prCorrectUnconfiguredAreas;
    a.m_nUseFdeOnly = on.useFdeOnly;
    a.m_ndisableSpinDownHS = on.disableSpinDownHS;
    a.m_nspinDownTime = p.spinDownTime;

    const VX_ADAPTER_OPERATIONS& ops = info.adapterOperations;
    a.m_nMultipathSupport = ops.supportMultipath;

    a.m_nHostInterfacePortCnt = info.hostInterface.portCount;
    // Each set interface bit overwrites the code: the highest one wins.
    if (info.hostInterface.PCIX)
        a.m_nHostInterface = 1;
    // The order of these tests is the priority: with both PCIE and SAS_3G set the code ends as 4.
    // With no bit set the field is left as constructed.
    if (info.hostInterface.PCIE)
        a.m_nHostInterface = 2;
    if (info.hostInterface.iSCSI)
        a.m_nHostInterface = 3;
    if (info.hostInterface.SAS_3G)
        a.m_nHostInterface = 4;
    a.m_nDevInterfacePortCnt = info.deviceInterface.portCount;
    // This is the value of the single SAS_6G bit, not a code like the host interface above; the
    // full set of device interface bits goes into m_szDevInterface as words.
    if (libType == 1 || libType == 2)
        a.m_nDevInterfaceType = info.deviceInterface.SAS_6G;

    a.m_nMaxArms = info.maxArms;
    a.m_nMaxSpans = info.maxSpans;
    a.m_nMaxArrays = info.maxArrays;
    a.m_nMaxLDs = info.maxLDs;
    a.m_nMaxLdsPerArray = info.maxLdsPerArray;
    a.m_nPartitionsInDDF = info.partitionsInDDF;
    a.m_nMaxConcurrentCmds = info.maxConcurrentCmds;
    a.m_nMaxSGECount = info.maxSGECount;
    a.m_nMaxRequestSize = (int)info.maxRequestSize;
    a.m_nClusterPermitted = info.clusterPermitted;
    a.m_nClusterStatus = info.clusterActive;

    a.m_nrbldRateSu = ops.rbldRate;
    a.m_nccRateSu = ops.ccRate;
    a.m_nbgiRateSu = ops.bgiRate;
    a.m_nreconRateSu = ops.reconRate;
    a.m_npatrolRateSu = ops.patrolRate;
    a.m_nalarmControlSu = ops.alarmControl;
    a.m_nclusterSupported = ops.clusterSupported;
    a.m_nbbuSu = ops.bbu;
    a.m_nspanningAllowed = ops.spanningAllowed;
    a.m_ndedicatedHotSparesSu = ops.dedicatedHotSpares;
    a.m_nrevertibleHotSparesSu = ops.revertibleHotSpares;
    a.m_nforeignConfigImportSu = ops.foreignConfigImport;
    a.m_nselfDiagnosticSu = ops.selfDiagnostic;
    a.m_nallowMixedRedundancyOnArray = ops.allowMixedRedundancyOnArray;
    a.m_nallowGlobalHotSpares = ops.globalHotSpares;
    if (libType == 2)
        a.m_nsupportOnlineCapacityExpansion = ops.supportOCEwithNoDriveAddition;
    a.m_nSupportSecurity = ops.supportSecurity;
    a.m_nAbortCCOnErrorSupported = ops.abortCCOnError;
    // 2 marks a controller that does not support the setting, which keeps it apart from a
    // supported one that is switched off (0). The support flag must be filled first, and
    // SetCtrlInfo tests the same flag before it writes the setting.
    a.m_nAbortCCOnError = a.m_nAbortCCOnErrorSupported == 1 ? p.abortCCOnError : 2;

    const VX_ADAPTER_STATUS& st = info.adapterStatus;
    a.m_nSupportPdFwDownload = st.supportPdFwDownload;
    a.m_nLockKeyAssigned = st.lockKeyAssigned;
    a.m_nLockKeyFailed = st.lockKeyFailed;
    a.m_nLockKeyNotBackedup = st.lockKeyNotBackedup;
    a.m_nBIOSNotDetected = st.biosNotDetected;
    a.m_nCacheIsPinned = st.cacheIsPinned;
    a.m_nLockKeyBinding = info.lockKeyBinding;

    const VX_PD_MIX_SUPPORT& mix = info.pdMixSupport;
    a.m_nsupportsSAS = mix.ctrlSupportsSAS;
    a.m_nsupportsSATA = mix.ctrlSupportsSATA;
    a.m_nallowMixInEnclosure = mix.allowMixInEnclosure;
    a.m_nallowMixInVD = mix.allowMixInLD;
    a.m_nallowSataInCluster = mix.allowSataInCluster;
    a.m_nallowSSDMixInLD = mix.allowSSDMixInLD;
    a.m_nallowMixSSDHDDInLD = mix.allowMixSSDHDDInLD;

    const VX_PD_OPERATIONS& pdo = info.pdOperations;
    a.m_nforceOnline = pdo.forceOnline;
    a.m_nforceOffline = pdo.forceOffline;
    a.m_nforceRebuild = pdo.forceRebuild;
    a.m_nsetPowerStateForCfg = pdo.setPowerStateForCfg;

    const VX_LD_OPERATIONS& ldo = info.ldOperations;
    a.m_nReadPolicy = ldo.readPolicy;
    a.m_nWritePolicy = ldo.writePolicy;
    a.m_nIoPolicy = ldo.ioPolicy;
    a.m_nAccessPolicy = ldo.accessPolicy;
    a.m_ndiskCachePolicy = ldo.diskCachePolicy;
    a.m_nReconstruction = ldo.reconstruction;
    a.m_nDenyLocate = ldo.denyLocate;
    a.m_nDenyCC = ldo.denyCC;
    a.m_nAllowCtrlEncryption = ldo.allowCtrlEncryption;
    a.m_nldbbm = ldo.ldbbm;
    a.m_nMinSize = info.stripeSizeOptions.min;
    a.m_nMaxSize = info.stripeSizeOptions.max;
}

// Builds the text fields, each cut to its own width. Counts taken from the record are limited
// before they index its fixed arrays, while the numeric count fields set by fillFromRecord keep
// what the controller reported.
void buildTexts(CAdapter& a, const VX_CTRL_INFO& info)
{
    // The ids are not padded with zeros: 0x005B becomes "0x5B".
    snprintf(a.m_szVendorId, sizeof a.m_szVendorId, "0x%X", (unsigned)info.pci.vendorId);
    snprintf(a.m_szDevId, sizeof a.m_szDevId, "0x%X", (unsigned)info.pci.devId);
    snprintf(a.m_szSubVendorID, sizeof a.m_szSubVendorID, "0x%X", (unsigned)info.pci.subVendorId);
    snprintf(a.m_szSubDevID, sizeof a.m_szSubDevID, "0x%X", (unsigned)info.pci.subDevId);

    // The record holds 8 host port addresses: a larger count lists 8.
    unsigned hostPorts = info.hostInterface.portCount;
    if (hostPorts > VX_MAX_PORTS)
        hostPorts = VX_MAX_PORTS;
    buildPortList(a.m_szHostInterfacePortportAddr, sizeof a.m_szHostInterfacePortportAddr, hostPorts,
                  [&](unsigned j, char* addr) { FormatSASAddr(info.hostInterface.portAddr[j], addr); });

    buildWords(a.m_szDevInterface, sizeof a.m_szDevInterface, info.deviceInterface.flags, kDevInterfaceWords);

    // Ports 0-7 and 8-15 come from two lists; ports above 15 have no address.
    buildPortList(a.m_szDevInterfacePortportAddr, sizeof a.m_szDevInterfacePortportAddr,
                  info.deviceInterface.portCount, [&](unsigned j, char* addr) {
                      // Port 9 takes entry 1 of the second list. Past both lists addr is left
                      // empty, so a count of 17 ends with "16:" if the field has room for it.
                      if (j < VX_MAX_PORTS)
                          FormatSASAddr(info.deviceInterface.portAddr[j], addr);
                      else if (j < 2 * VX_MAX_PORTS)
                          FormatSASAddr(info.deviceInterfacePortAddr2[j - VX_MAX_PORTS], addr);
                  });

    qzCopyText(a.m_szProductName, sizeof a.m_szProductName, info.productName, sizeof info.productName);
    qzCopyText(a.m_szSerialNo, sizeof a.m_szSerialNo, info.serialNo, sizeof info.serialNo);

    // The record holds 8 components: a larger count reads 8.
    U32 comps = info.imageComponentCount;
    if (comps > VX_MAX_IMAGE_COMPONENTS)
        comps = VX_MAX_IMAGE_COMPONENTS;
    for (U32 j = 0; j < comps; j++) {
        const VX_FLASH_COMP_INFO& c = info.imageComponent[j];
        // APP is tested before BIOS, so a name containing both counts as firmware. Components of
        // any other name are passed over, and a version field without a matching component keeps
        // its constructed value.
        if (textContains(c.name, sizeof c.name, "APP")) {
            RecText pkg(info.packageVersion, sizeof info.packageVersion);
            // One byte more than the package text's buffer, for the colon: up to 255 characters,
            // ":" and the terminator make 257.
            char lead[sizeof pkg.s + 1];
            snprintf(lead, sizeof lead, "%s:", pkg.s[0] ? pkg.s : "N/A");
            buildImageVersion(a.m_szFirmwareVersion, sizeof a.m_szFirmwareVersion, lead, c);
        } else if (textContains(c.name, sizeof c.name, "BIOS")) {
            // The package version belongs to the firmware text only, so the BIOS text starts
            // directly with the component's own version.
            buildImageVersion(a.m_szBIOSVersion, sizeof a.m_szBIOSVersion, "", c);
        }
    }

    if (info.hwPresent.expander)
        qzCopyText(a.m_szExpanderVersion, sizeof a.m_szExpanderVersion, info.expanderFwVersion,
                   sizeof info.expanderFwVersion);
    else
        qzCopyText(a.m_szExpanderVersion, sizeof a.m_szExpanderVersion, "Not Available");

    buildWords(a.m_szHardwarePresent, sizeof a.m_szHardwarePresent, info.hwPresent.w, kHardwareWords);
    buildWords(a.m_szSupportedRaidLevels, sizeof a.m_szSupportedRaidLevels, info.raidLevels.w, kRaidLevelWords);
    buildWords(a.m_szAdapterStatus, sizeof a.m_szAdapterStatus, info.adapterStatus.w, kAdapterStatusWords);
    // Only this word list gets "N/A" when no known bit is set; the hardware and RAID level lists
    // stay empty.
    if (a.m_szAdapterStatus[0] == 0)
        qzCopyText(a.m_szAdapterStatus, sizeof a.m_szAdapterStatus, "N/A");
}

}  // namespace

// ---- decoders -------------------------------------------------------------------
void qzDecodeCtrlInfo(const void* data, U32 len, U32 libType, CAdapter* a)
{
    const VX_CTRL_INFO info = qzRecordOf<VX_CTRL_INFO>(data, len);
    // The library type affects numeric fields only; the texts are built the same way for both
    // libraries.
    fillFromRecord(*a, info, libType);
    buildTexts(*a, info);
}

// Joins the two names as "name:version". The colon is written even if one side is empty.
void qzDecodeDriverVersion(const void* data, U32 len, CAdapter* a)
{
    const VX_DRV_DRIVER_VERSION drv = qzRecordOf<VX_DRV_DRIVER_VERSION>(data, len);
    RecText name(drv.driverName, sizeof drv.driverName), ver(drv.driverVersion, sizeof drv.driverVersion);
    QzText t(a->m_szDriverVersion, sizeof a->m_szDriverVersion);
    t.appendf("%s:%s", name.s, ver.s);
}

void qzDecodeMfgRevision(const void* data, U32 len, CAdapter* a)
{
    const VX_MFC_MFG mfg = qzRecordOf<VX_MFC_MFG>(data, len);
    qzCopyText(a->m_szRevisionIdentifier, sizeof a->m_szRevisionIdentifier, mfg.rev, sizeof mfg.rev);
}

// ---- the collector ------------------------------------------------------------------
namespace {

// Every controller of the list, supported or not: this collector is the one
// that says which are.
int collectCtrlInfo()
{
    qzRun().rebuild(gCAdapterHolder);
    U32 status = 0;
    // Both limits are needed: the merged list has a limit of its own, and GetCtrlIndex looks no
    // further than QZ_MAX_CTRL.
    for (U32 i = 0; i < gCtrlList.count && i < QZ_MAX_CTRL; i++) {
        U32 ctrlId = gCtrlList.ctrlId[i];

        VX_CTRL_INFO info;
        QzCommand get(KV_GET_CTRL_INFO, ctrlId, &info, sizeof info);
        status = get.send();
        // A controller that does not answer gets no adapter object, and the loop goes on with the
        // next. Its position in gCtrlList stays taken, so the indexes of the others do not move
        // up.
        if (status != 0)
            continue;

        CAdapter* a = new CAdapter();
        a->m_nAdapterID = (int)GetCtrlIndex(ctrlId);
        // Being listed with readable information is what sets this mark; SetCtrlInfo refuses an
        // object where it is 0.
        a->m_nSupported = 1;
        qzDecodeCtrlInfo(&info, sizeof info, KV_CTRL_LIBTYPE(ctrlId), a);

        VX_DRV_DRIVER_VERSION drv;
        QzCommand dv(KV_GET_DRIVER_VERSION, ctrlId, &drv, sizeof drv);
        // The driver version and the manufacturing revision are extras: if either command fails,
        // its text stays as constructed and the adapter is still inserted.
        status = dv.send();
        if (status == 0)
            qzDecodeDriverVersion(&drv, sizeof drv, a);

        VX_MFC_MFG mfg;
        status = qzSendDcmd(ctrlId, VX_DCMD_MFC_MFG_READ, &mfg, sizeof mfg);
        if (status == 0)
            qzDecodeMfgRevision(&mfg, sizeof mfg, a);

        // Inserted only after all decoding, so the run receives a finished object; nothing here
        // touches it afterwards.
        qzRun().insert(gCAdapterHolder, a);
    }
    // The status of the last command sent, which for a controller that answered is the revision
    // read. A nonzero result therefore does not mean that no adapter was collected.
    return (int)status;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetCtrlInfo() { return qzCollect(QZ_COLLECTOR_CTRL, collectCtrlInfo); }

namespace {

// A writable setting: the properties field it sets (offset and width in the
// record) and the values accepted.
struct Setting {
    // Must equal the attribute name that callers pass, character for character, as findSetting
    // compares with strcmp.
    const char* name;
    size_t offset;
    // In bytes, 1 or 2. SetCtrlInfo copies from a 16-bit value, so a wider field would need that
    // code changed as well.
    unsigned width;
    // Both ends are accepted. hi must fit the width, because only the low bytes are written: 256
    // in a one-byte field would be stored as 0.
    int lo, hi;
};

// The complete list of writable attributes: a name without a row is refused. A new one or two-byte
// setting needs just a row, unless it depends on a support flag as m_nAbortCCOnError does.
const Setting kSettings[] = {
    {"m_nPredFailPollInterval", offsetof(VX_CTRL_PROP, predFailPollInterval), 2, 0, 65535},
    {"m_nIntThrottleCount", offsetof(VX_CTRL_PROP, intThrottleCount), 2, 0, 65535},
    {"m_nIntThrottleTimeUs", offsetof(VX_CTRL_PROP, intThrottleTimeUs), 2, 0, 65535},
    {"m_nPatrolReadRate", offsetof(VX_CTRL_PROP, patrolReadRate), 1, 0, 100},
    {"m_nBgiRate", offsetof(VX_CTRL_PROP, bgiRate), 1, 0, 100},
    {"m_nSpinupDelay", offsetof(VX_CTRL_PROP, spinupDelay), 1, 0, 255},
    {"m_nSpinupDriveCount", offsetof(VX_CTRL_PROP, spinupDriveCount), 1, 0, 255},
    {"m_nRebuildRate", offsetof(VX_CTRL_PROP, rebuildRate), 1, 0, 100},
    {"m_nCcRate", offsetof(VX_CTRL_PROP, ccRate), 1, 0, 100},
    {"m_nReconstructionRate", offsetof(VX_CTRL_PROP, reconRate), 1, 0, 100},
    {"m_nAlarmState", offsetof(VX_CTRL_PROP, alarmEnable), 1, 0, 1},
    {"m_nAbortCCOnError", offsetof(VX_CTRL_PROP, abortCCOnError), 1, 0, 1},
};

const Setting* findSetting(const char* name)
{
    if (!name)
        return nullptr;
    for (const Setting& s : kSettings)
        if (strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

}  // namespace

// Changes one setting by reading the controller's properties, altering one field and writing the
// record back. Returns 0 when written, -1 when refused here, and otherwise the status of the
// failed command. The object's own fields are not updated, so the new value shows after the next
// collection. Through CBaseHolder::setValueByIndex this runs with the read lock held, for as long
// as both commands take.
int CAdapter::SetCtrlInfo(char* attributeName, int val)
{
    if (m_nSupported == 0)
        return -1;
    // Only a position of the controller list names a controller to write to.
    if (m_nAdapterID < 0 || m_nAdapterID >= (int)gCtrlList.count || m_nAdapterID >= QZ_MAX_CTRL)
        return -1;
    // m_nAdapterID was stored at collection time and is looked up in the list as it is now.
    U32 ctrlId = gCtrlList.ctrlId[m_nAdapterID];

    VX_CTRL_PROP read;
    QzCommand get(KV_GET_CTRL_PROPERTIES, ctrlId, &read, sizeof read);
    U32 status = get.send();
    // The read comes before the name and range checks, so if the controller does not answer, the
    // caller gets the command's status even for an unknown attribute.
    if (status != 0)
        return (int)status;
    const Setting* s = findSetting(attributeName);
    // The range is tested on the full int, before the value is narrowed to 16 bits; tested later,
    // 65536 would already have become 0 and would pass.
    if (!s || val < s->lo || val > s->hi)
        return -1;
    // Extra condition for this one setting: its range alone would let it through on a controller
    // that does not offer it.
    if (strcmp(s->name, "m_nAbortCCOnError") == 0 && m_nAbortCCOnErrorSupported != 1)
        return -1;

    // The record goes back as read but for the one field, in its width.
    VX_CTRL_PROP changed;
    QzCommand set(KV_SET_CTRL_PROPERTIES, ctrlId, &changed, sizeof changed);
    memcpy(&changed, &read, sizeof changed);
    U16 v = (U16)val;
    // The low byte comes first in memory, so copying one byte takes the value of a one-byte
    // setting: 30 is stored as 1E. For a two-byte setting, 300 is stored as 2C 01. On a big-endian
    // machine the one-byte copy would take the wrong half.
    memcpy((U8*)&changed + s->offset, &v, s->width);  // little-endian
    // The command carries the sequence number of the record the change is based on, so it has to
    // come from this same read and not from m_nSeqNumber, which dates from the last collection.
    set.rec.genRef.ref_2b[0] = read.seqNum;
    return (int)set.send();
}
