// Controller commands: information, properties, driver version and the
// direct firmware passthrough (manufacturing record; other opcodes through
// the opcode table).
#include "core.h"

namespace kvsim {

// Answers controller requests by copying records of the addressed controller's model to the
// caller, and fills those same records from the JSON fixture. A request reaches its handler
// through the table that addControllerCommands fills; a firmware passthrough then takes a second
// step through the map returned here, keyed by opcode. The parse functions and the handlers meet
// in the controller's ctrl member, so parsing has to come before the first request for the answers
// to carry fixture values.
std::map<U32, DcmdHandler>& dcmdTable()
{
    // The map is built on the first call, so code in other source files can add opcodes during
    // static initialisation without depending on the order in which files are initialised.
    static std::map<U32, DcmdHandler> table;
    return table;
}

namespace {

// Builds the answer in a local copy, which leaves the properties stored inside the info record as
// they were. After a set command the next call reports the new settings without a second place to
// update.
U32 getCtrlInfo(Request& r)
{
    // The embedded properties are the live ones, changed by the set command.
    VX_CTRL_INFO info = r.ctrl->ctrl.info;
    info.properties = r.ctrl->ctrl.prop;
    r.writeRecord(info);
    return KVSIM_ST_OK;
}

U32 getCtrlProperties(Request& r)
{
    r.writeRecord(r.ctrl->ctrl.prop);
    return KVSIM_ST_OK;
}

// Replaces the whole property record with the caller's bytes. A caller that wants to change one
// rate therefore sends all other fields too, normally as read just before with the get command.
U32 setCtrlProperties(Request& r)
{
    // A shorter buffer is refused before the copy, which would otherwise read past its end; in a
    // longer one the extra bytes are ignored.
    if (r.size() < sizeof(VX_CTRL_PROP))
        return KVSIM_ST_INVALID_SIZE;
    memcpy(&r.ctrl->ctrl.prop, r.data(), sizeof(VX_CTRL_PROP));
    return KVSIM_ST_OK;
}

U32 getDriverVersion(Request& r)
{
    r.writeRecord(r.ctrl->ctrl.driver);
    return KVSIM_ST_OK;
}

// Opcode handler reached through dcmdPassthru, which has already turned away a null buffer or a
// zero length. The input record stays unnamed because the read takes no parameters from it.
U32 mfgRead(Request& r, const KV_DCMD_INPUT_T&, U8* out, U32 len)
{
    const VX_MFC_MFG& m = r.ctrl->ctrl.mfg;
    // Copies the smaller of the two sizes: a 16-byte buffer gets the first 16 bytes of a longer
    // record, and a buffer larger than the record keeps its remaining bytes unchanged. Both cases
    // return success.
    memcpy(out, &m, len < sizeof m ? len : sizeof m);
    return KVSIM_ST_OK;
}

// Input record in the data buffer; its pData receives the firmware data.
// The log keeps the input record and the firmware data buffer as sent.
U32 dcmdPassthru(Request& r)
{
    if (r.size() < sizeof(KV_DCMD_INPUT_T))
        return KVSIM_ST_INVALID_SIZE;
    KV_DCMD_INPUT_T in;
    // The record is copied out of the byte buffer because that buffer need not be aligned for it,
    // and the later steps then work on values that no longer change with the buffer.
    memcpy(&in, r.data(), sizeof in);
    r.keepExtra(&in, sizeof in);
    // A null pData counts as length zero whatever length the record states, so neither the log
    // step nor a handler follows the pointer.
    U32 len = in.pData ? in.dataTransferLength : 0;
    // Only the log is capped: of a 10000-byte transfer it keeps the first 4096 bytes, while the
    // handler still gets the full length.
    if (len)
        r.keepExtra(in.pData, len < 4096 ? len : 4096);
    auto h = dcmdTable().find(in.opCode);
    if (h == dcmdTable().end())
        return KVSIM_ST_INVALID_COMMAND;
    if (!len)
        return KVSIM_ST_INVALID_SIZE;
    // The handler gets the memory at pData directly, not the request's own data buffer, and its
    // status becomes the status of the passthrough.
    return h->second(r, in, (U8*)in.pData, len);
}

using B = Obj::Bit;

void parseFlash(Obj& o, VX_FLASH_COMP_INFO& c)
{
    o.text("name", c.name, sizeof c.name);
    o.text("version", c.version, sizeof c.version);
    o.text("buildDate", c.buildDate, sizeof c.buildDate);
    o.text("buildTime", c.buildTime, sizeof c.buildTime);
}

void parseInfo(Obj& o, VX_CTRL_INFO& info)
{
    o.optObj("pci", [&](Obj& p) {
        // numAt takes an address and a width in bytes, so the width has to follow the field's
        // declaration when a record changes; num takes the field itself.
        p.numAt("vendorId", &info.pci.vendorId, 2);
        p.numAt("devId", &info.pci.devId, 2);
        p.numAt("subVendorId", &info.pci.subVendorId, 2);
        p.numAt("subDevId", &info.pci.subDevId, 2);
    });
    o.optObj("hostInterface", [&](Obj& h) {
        VX_HOST_INTERFACE& hi = info.hostInterface;
        // Each pair names a bit number, not a mask: PCIE and SAS_3G together give 0x02 + 0x08 =
        // 0x0A.
        h.bits("flags", &hi.flags, 1, {{"PCIX", 0}, {"PCIE", 1}, {"iSCSI", 2}, {"SAS_3G", 3}});
        size_t n = h.numsAt("portAddr", hi.portAddr, 8, VX_MAX_PORTS);
        hi.portCount = (U8)n;  // the number of addresses unless given
        h.numAt("portCount", &hi.portCount, 1);
    });
    // Kept outside the nested object because the second port list, which also affects the count,
    // is a key of the outer one.
    bool devCountGiven = false;
    o.optObj("deviceInterface", [&](Obj& d) {
        VX_DEVICE_INTERFACE& di = info.deviceInterface;
        d.bits("flags", &di.flags, 1,
               {{"SPI", 0}, {"SAS_3G", 1}, {"SATA_1_5G", 2}, {"SATA_3G", 3}, {"SAS_6G", 4}});
        d.numAt("type", &di.type, 1);
        di.portCount = (U8)d.numsAt("portAddr", di.portAddr, 8, VX_MAX_PORTS);
        devCountGiven = d.has("portCount");
        d.numAt("portCount", &di.portCount, 1);
    });
    size_t morePorts = o.numsAt("deviceInterfacePortAddr2", info.deviceInterfacePortAddr2, 8, VX_MAX_PORTS);
    // Second-list addresses count on top of a full first list: three of them give VX_MAX_PORTS +
    // 3. A portCount in the fixture wins.
    if (morePorts && !devCountGiven)
        info.deviceInterface.portCount = (U8)(VX_MAX_PORTS + morePorts);

    size_t comps = 0;
    o.each("imageComponent", [&](Obj& c, size_t i) {
        if (i >= VX_MAX_IMAGE_COMPONENTS)
            throw FixtureError(c.path() + ": more than 8 image components");
        parseFlash(c, info.imageComponent[i]);
        comps = i + 1;
    });
    // Set from the list first, so that an explicit imageComponentCount on the next line can
    // replace it, even with a number that differs from the list.
    info.imageComponentCount = (U32)comps;
    o.num("imageComponentCount", info.imageComponentCount);
    o.num("imageCheckWord", info.imageCheckWord);

    o.num("maxArms", info.maxArms);
    o.num("maxSpans", info.maxSpans);
    o.num("maxArrays", info.maxArrays);
    o.num("maxLDs", info.maxLDs);
    o.text("productName", info.productName, sizeof info.productName);
    o.text("serialNo", info.serialNo, sizeof info.serialNo);
    o.bits("hwPresent", &info.hwPresent, 4,
           {{"bbu", 0}, {"alarm", 1}, {"nvram", 2}, {"uart", 3}, {"memory", 4}, {"flash", 5}, {"TPM", 6},
            {"expander", 7}});
    o.num("currentFwTime", info.currentFwTime);
    o.num("maxConcurrentCmds", info.maxConcurrentCmds);
    o.num("maxSGECount", info.maxSGECount);
    o.num("maxRequestSize", info.maxRequestSize);
    o.num("ldPresentCount", info.ldPresentCount);
    o.num("ldDegradedCount", info.ldDegradedCount);
    o.num("ldOfflineCount", info.ldOfflineCount);
    o.num("pdPresentCount", info.pdPresentCount);
    o.num("pdDiskPresentCount", info.pdDiskPresentCount);
    o.num("pdDiskPredFailureCount", info.pdDiskPredFailureCount);
    o.num("pdDiskFailedCount", info.pdDiskFailedCount);
    o.num("nvramSize", info.nvramSize);
    o.num("memorySize", info.memorySize);
    o.num("flashSize", info.flashSize);
    o.num("memCorrectableErrorCount", info.memCorrectableErrorCount);
    o.num("memUnCorrectableErrorCount", info.memUnCorrectableErrorCount);
    o.num("clusterPermitted", info.clusterPermitted);
    o.num("clusterActive", info.clusterActive);
    o.num("maxStripsPerIo", info.maxStripsPerIo);
    // The bit number is not the RAID level: raidLevel_5 is bit 2 (0x04) and raidLevel_10 is bit 5
    // (0x20).
    o.bits("raidLevels", &info.raidLevels, 4,
           {{"raidLevel_0", 0}, {"raidLevel_1", 1}, {"raidLevel_5", 2}, {"raidLevel_1E", 3}, {"raidLevel_6", 4},
            {"raidLevel_10", 5}, {"raidLevel_50", 6}, {"raidLevel_60", 7}, {"SRL_03", 8},
            {"raidLevel_00_unsupported", 9}, {"raidLevel_1E_RLQ0", 10}, {"raidLevel_1E0_RLQ0", 11}});
    // Bit 31 has no name in this table and can be given only by writing the word as a number.
    o.bits("adapterOperations", &info.adapterOperations, 4,
           {{"rbldRate", 0},
            {"ccRate", 1},
            {"bgiRate", 2},
            {"reconRate", 3},
            {"patrolRate", 4},
            {"alarmControl", 5},
            {"clusterSupported", 6},
            {"bbu", 7},
            {"spanningAllowed", 8},
            {"dedicatedHotSpares", 9},
            {"revertibleHotSpares", 10},
            {"foreignConfigImport", 11},
            {"selfDiagnostic", 12},
            {"allowMixedRedundancyOnArray", 13},
            {"globalHotSpares", 14},
            {"denySCSIPassthrough", 15},
            {"denySMPPassthrough", 16},
            {"denySTPPassthrough", 17},
            {"supportMoreThan8Phys", 18},
            {"fwAndEventTimeInGMT", 19},
            {"supportEnhForeignImport", 20},
            {"supportEnclEnumeration", 21},
            {"supportAllowedOps", 22},
            {"abortCCOnError", 23},
            {"supportMultipath", 24},
            {"supportOddEveninRAID1E", 25},
            {"supportSecurity", 26},
            {"supportConfigPageModel", 27},
            {"supportOCEwithNoDriveAddition", 28},
            {"supportEKM", 29},
            {"supportSnapshot", 30}});
    o.bits("ldOperations", &info.ldOperations, 4,
           {{"readPolicy", 0}, {"writePolicy", 1}, {"ioPolicy", 2}, {"accessPolicy", 3}, {"diskCachePolicy", 4},
            {"reconstruction", 5}, {"denyLocate", 6}, {"denyCC", 7}, {"allowCtrlEncryption", 8}, {"ldbbm", 9}});
    o.optObj("stripeSizeOptions", [&](Obj& s) {
        s.num("min", info.stripeSizeOptions.min);
        s.num("max", info.stripeSizeOptions.max);
    });
    // denyLocate is bit 7 here but bit 6 in ldOperations, so the tables cannot be shared.
    o.bits("pdOperations", &info.pdOperations, 4,
           {{"forceOnline", 0}, {"forceOffline", 1}, {"forceRebuild", 2}, {"denyForceFailed", 3},
            {"denyForceGoodBad", 4}, {"denyMissingReplace", 5}, {"denyClear", 6}, {"denyLocate", 7},
            {"supportPowerState", 8}, {"setPowerStateForCfg", 9}});
    o.bits("pdMixSupport", &info.pdMixSupport, 4,
           {{"ctrlSupportsSAS", 0}, {"ctrlSupportsSATA", 1}, {"allowMixInEnclosure", 2}, {"allowMixInLD", 3},
            {"allowSataInCluster", 4}, {"allowSSDMixInLD", 5}, {"allowMixSSDHDDInLD", 6}});
    o.num("eccBucketCount", info.eccBucketCount);
    o.bits("adapterStatus", &info.adapterStatus, 2,
           {{"supportPdFwDownload", 0}, {"lockKeyAssigned", 1}, {"lockKeyFailed", 2}, {"lockKeyNotBackedup", 3},
            {"biosNotDetected", 4}, {"cacheIsPinned", 5}, {"lockKeyRebootRequired", 6},
            {"rollbackInProgress", 7}});
    o.num("vxAPIVersion", info.vxAPIVersion);
    o.num("vxAPIFwdCompatibility", info.vxAPIFwdCompatibility);
    o.num("vxAPIBkwdCompatibility", info.vxAPIBkwdCompatibility);
    o.text("packageVersion", info.packageVersion, sizeof info.packageVersion);
    o.num("maxPds", info.maxPds);
    o.num("maxDedHSPs", info.maxDedHSPs);
    o.num("maxGlobalHSPs", info.maxGlobalHSPs);
    o.num("ddfSize", info.ddfSize);
    o.num("maxLdsPerArray", info.maxLdsPerArray);
    o.num("partitionsInDDF", info.partitionsInDDF);
    o.num("lockKeyBinding", info.lockKeyBinding);
    o.num("maxPITsPerLd", info.maxPITsPerLd);
    o.num("maxViewsPerLd", info.maxViewsPerLd);
    o.num("maxTargetId", info.maxTargetId);
    o.text("expanderFwVersion", info.expanderFwVersion, sizeof info.expanderFwVersion);
}

// Fills the live settings. parseInfo has no key for the copy embedded in the info record, since
// getCtrlInfo overwrites it with this one.
void parseProperties(Obj& o, VX_CTRL_PROP& p)
{
    o.numAt("seqNum", &p.seqNum, 2);
    o.numAt("predFailPollInterval", &p.predFailPollInterval, 2);
    o.numAt("intThrottleCount", &p.intThrottleCount, 2);
    o.numAt("intThrottleTimeUs", &p.intThrottleTimeUs, 2);
    o.num("rebuildRate", p.rebuildRate);
    o.num("patrolReadRate", p.patrolReadRate);
    o.num("bgiRate", p.bgiRate);
    o.num("ccRate", p.ccRate);
    o.num("reconRate", p.reconRate);
    o.num("cacheFlushInterval", p.cacheFlushInterval);
    o.num("spinupDriveCount", p.spinupDriveCount);
    o.num("spinupDelay", p.spinupDelay);
    o.num("clusterEnable", p.clusterEnable);
    o.num("coercionMode", p.coercionMode);
    o.num("alarmEnable", p.alarmEnable);
    o.num("disableAutoRebuild", p.disableAutoRebuild);
    o.num("disableBatteryWarning", p.disableBatteryWarning);
    o.num("eccBucketSize", p.eccBucketSize);
    o.numAt("eccBucketLeakRate", &p.eccBucketLeakRate, 2);
    o.num("restoreHotSpareOnInsertion", p.restoreHotSpareOnInsertion);
    o.num("exposeEnclosureDevices", p.exposeEnclosureDevices);
    o.num("maintainPdFailHistory", p.maintainPdFailHistory);
    o.num("disallowHostRequestReordering", p.disallowHostRequestReordering);
    o.num("abortCCOnError", p.abortCCOnError);
    o.num("loadBalanceMode", p.loadBalanceMode);
    o.num("disableAutoDetectBackplane", p.disableAutoDetectBackplane);
    o.num("snapVDSpace", p.snapVDSpace);
    // Bit 13 is 0x2000, so enableJBOD with copyBackDisabled gives 0x2001.
    o.bits("OnOffProperties", &p.OnOffProperties, 4,
           {{"copyBackDisabled", 0},
            {"SMARTerEnabled", 1},
            {"prCorrectUnconfiguredAreas", 2},
            {"useFdeOnly", 3},
            {"disableNCQ", 4},
            {"SSDSMARTerEnabled", 5},
            {"SSDPatrolReadEnabled", 6},
            {"enableSpinDownUnconfigured", 7},
            {"autoEnhancedImport", 8},
            {"enableSecretKeyControl", 9},
            {"disableOnlineCtrlReset", 10},
            {"allowBootWithPinnedCache", 11},
            {"disableSpinDownHS", 12},
            {"enableJBOD", 13},
            {"disableCacheBypass", 14}});
    o.num("autoSnapVDSpace", p.autoSnapVDSpace);
    o.num("viewSpace", p.viewSpace);
    o.numAt("spinDownTime", &p.spinDownTime, 2);
}

}  // namespace

void addControllerCommands(HandlerTable& t)
{
    t[KV_GET_CTRL_INFO] = getCtrlInfo;
    t[KV_GET_CTRL_PROPERTIES] = getCtrlProperties;
    t[KV_SET_CTRL_PROPERTIES] = setCtrlProperties;
    t[KV_GET_DRIVER_VERSION] = getDriverVersion;
    t[KV_DCMD_PASSTHRU] = dcmdPassthru;
    // Goes into the opcode map and not into t, because dcmdPassthru searches there; without it the
    // manufacturing read is answered as an invalid command.
    dcmdTable()[VX_DCMD_MFC_MFG_READ] = mfgRead;
}

// "info": fields of VX_CTRL_INFO by their record names, nested records as
// objects ("pci", "hostInterface", "deviceInterface", "stripeSizeOptions"),
// image components as a list (the count follows the list unless given),
// port addresses as lists (the port count follows the list unless given);
// flag words as numbers or objects of named bits. "properties": fields of
// VX_CTRL_PROP by name, the live settings that the info record embeds.
// "driverVersion": VX_DRV_DRIVER_VERSION. "manufacturing": VX_MFC_MFG.
void parseController(Obj& controller, Controller& c)
{
    // The four sections write to separate records, so their order does not matter and each may be
    // left out.
    controller.optObj("info", [&](Obj& o) { parseInfo(o, c.ctrl.info); });
    controller.optObj("properties", [&](Obj& o) { parseProperties(o, c.ctrl.prop); });
    controller.optObj("driverVersion", [&](Obj& o) {
        VX_DRV_DRIVER_VERSION& d = c.ctrl.driver;
        o.text("driverSignature", d.driverSignature, sizeof d.driverSignature);
        o.text("osName", d.osName, sizeof d.osName);
        o.text("osVersion", d.osVersion, sizeof d.osVersion);
        o.text("driverName", d.driverName, sizeof d.driverName);
        o.text("driverVersion", d.driverVersion, sizeof d.driverVersion);
        o.text("driverReleaseDate", d.driverReleaseDate, sizeof d.driverReleaseDate);
    });
    controller.optObj("manufacturing", [&](Obj& o) {
        VX_MFC_MFG& m = c.ctrl.mfg;
        o.numAt("mfgDate", &m.mfgDate, 2);
        o.text("sn", m.sn, sizeof m.sn);
        o.numAt("reworkDate", &m.reworkDate, 2);
        o.text("rev", m.rev, sizeof m.rev);
    });
}

}  // namespace kvsim
