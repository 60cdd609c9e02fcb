// The controller object and its collection: defaults and strict lookups,
// copies, every attribute of a collected controller, the text builders, the
// library type differences, hostile records and failing commands.
#include <string.h>

#include <map>
#include <string>

#include "CAdapter.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "kovanaqz/vx_drv.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Casts away const because the lookup calls take a plain char*. Callers mostly pass string
// literals, so a callee may only read through the pointer.
char* name(const char* n) { return const_cast<char*>(n); }

// Looks the holder up by name on every call, so no test keeps a reference from before a
// reinitialisation.
CBaseHolder& adapters() { return *getObjectHolderByName_c(name("Adapter")); }

// Checks with EXPECT, not ASSERT, because GoogleTest's ASSERT macros need a function that returns
// void. After a failed lookup the test therefore goes on with whatever v holds.
int intAt(int index, const char* attr)
{
    // No test expects this value, so a lookup that answers 1 without writing its output still
    // fails in the caller's comparison.
    int v = -12345;
    EXPECT_EQ(adapters().getValueByIndex(index, name(attr), v), 1) << attr;
    return v;
}

std::string textAt(int index, const char* attr)
{
    // Filled with x so that the only zero byte memchr can find is one the lookup wrote. The
    // strnlen below stays inside the buffer even when that check has failed.
    char buf[512];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(adapters().getValueByIndex(index, name(attr), buf), 1) << attr;
    EXPECT_NE(memchr(buf, 0, sizeof buf), nullptr) << attr;
    return std::string(buf, strnlen(buf, sizeof buf));
}

// Either form, as text, by the attribute's kind in the catalogue.
std::string valueAt(int index, const QzAttrInfo& a)
{
    // The integer becomes decimal text, so one table of strings can hold the expected value of
    // both kinds; -1 compares as "-1".
    return a.kind == QZ_KIND_INT ? std::to_string(intAt(index, a.name)) : textAt(index, a.name);
}

using qztest::start;

// One controller on the first library (type 1) or the second (type 2, or
// `type`), with the given keys.
std::string oneController(const std::string& keys, int lib = 1, int type = 0)
{
    // The controller is always number 0. For example, keys of "manufacturing": {} with lib 2 and
    // type 3 give {"number": 0, "lib_type": 3, "manufacturing": {}} under libkovanaqz-2.
    std::string c = R"({"number": 0)";
    // Type 0 means the key is left out, so the fixture loader settles the type for the library.
    if (type)
        c += ", \"lib_type\": " + std::to_string(type);
    // Empty keys add no comma, which would otherwise leave invalid JSON behind.
    if (!keys.empty())
        c += ", " + keys;
    c += "}";
    return std::string(R"({"libraries": {")") + (lib == 1 ? "libkovanaqz" : "libkovanaqz-2") +
           R"(": {"controllers": [)" + c + "]}}}";
}

// Takes the inside of the object without its braces; an empty string gives "info": {}, a record
// with no field set.
std::string info(const std::string& fields) { return R"("info": {)" + fields + "}"; }

const QzHolderInfo& adapterCatalog()
{
    // The strcmp must match the whole name. If nothing matches, the failure is recorded and the
    // first holder is returned, since a reference has to refer to something; the later checks then
    // run against the wrong attribute list.
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (strcmp(kQzHolders[k].holderName, "Adapter") == 0)
            return kQzHolders[k];
    ADD_FAILURE() << "no Adapter holder in the catalogue";
    return kQzHolders[0];
}

// ---- the object ---------------------------------------------------------

TEST(AdapterObject, DefaultsAndStrictLookups)
{
    // A freshly built object, with no collection run, so what is read below comes from the
    // constructor alone.
    CAdapter a;
    const QzHolderInfo& cat = adapterCatalog();
    size_t ints = 0, texts = 0;
    // The conditional yields one of the two counters itself, and the increment applies to that
    // one.
    for (size_t i = 0; i < cat.attrCount; i++)
        (cat.attrs[i].kind == QZ_KIND_INT ? ints : texts)++;
    // With the 18 texts this makes 121 attributes. Adding one to the catalogue means changing
    // these counts and the expected table of the full controller test.
    EXPECT_EQ(ints, 103u);
    EXPECT_EQ(texts, 18u);

    // The integers that start at 0; an integer not listed here must start at -1. A name misspelt
    // in this table would match nothing and leave its attribute expected at -1.
    const std::map<std::string, int> zeroDefaults = {
        {"m_nSMARTerEnabled", 0}, {"m_nPRCorrectUnconfiguredAreas", 0}, {"m_nUseFdeOnly", 0},
        {"m_nSupportSecurity", 0}, {"m_nSupportPdFwDownload", 0}, {"m_nLockKeyAssigned", 0},
        {"m_nLockKeyFailed", 0}, {"m_nLockKeyNotBackedup", 0}, {"m_nBIOSNotDetected", 0},
        {"m_nCacheIsPinned", 0}, {"m_nReconstruction", 0}, {"m_nDenyLocate", 0},
        {"m_nDenyCC", 0}, {"m_nAllowCtrlEncryption", 0}, {"m_nspinDownTime", 0},
    };
    for (size_t i = 0; i < cat.attrCount; i++) {
        const QzAttrInfo& at = cat.attrs[i];
        if (at.kind == QZ_KIND_INT) {
            // Neither 0 nor -1, so an output left unwritten cannot pass for a default.
            int v = 99;
            ASSERT_EQ(a.getValueByName(name(at.name), v), 1) << at.name;
            EXPECT_EQ(v, zeroDefaults.count(at.name) ? 0 : -1) << at.name;
        } else {
            char buf[512] = "untouched";
            ASSERT_EQ(a.getValueByName(name(at.name), buf), 1) << at.name;
            // The status is the one text that starts empty. Its "N/A" appears only after a
            // collection that found no status to name.
            EXPECT_STREQ(buf, strcmp(at.name, "m_szAdapterStatus") == 0 ? "" : "N/A") << at.name;
        }
    }
    // Builds the string with an explicit length so that it keeps zero bytes. The whole array is
    // checked, not just its first byte, which is all the empty string above proves.
    for (char c : std::string(a.m_szAdapterStatus, sizeof a.m_szAdapterStatus))
        ASSERT_EQ(c, 0);

    // Names not of the class, of the other kind, in other letter case, or
    // null: -1 and the output untouched.
    for (const char* n : {"m_nCacheFlushInterval", "m_nrebuildRate", "m_szProductName", "m_nRebuildRate ", "",
                          "m_nTotalObjectsCount"}) {
        int v = 77;
        EXPECT_EQ(a.getValueByName(name(n), v), -1) << n;
        EXPECT_EQ(v, 77);
    }
    int v = 77;
    EXPECT_EQ(a.getValueByName(nullptr, v), -1);
    // The accepted name is spelt without the r, and the usual spelling is refused in the loop
    // above. Callers depend on this exact string, so correcting it would break them.
    EXPECT_EQ(a.getValueByName(name("m_nCacheFlushInteval"), v), 1);
    // In turn an integer's name asked for as text, a name differing in one letter's case, and a
    // valid name with a character added. Lookup is by exact match, never by prefix.
    for (const char* n : {"m_nRebuildRate", "m_szproductName", "m_szAdapterStatusX"}) {
        char buf[16] = "untouched";
        EXPECT_EQ(a.getValueByName(name(n), buf), -1) << n;
        EXPECT_STREQ(buf, "untouched");
    }
    char buf[16] = "untouched";
    EXPECT_EQ(a.getValueByName(nullptr, buf), -1);
    // The float form refuses even a name that exists as an integer. 1.5 is exact in binary, so
    // comparing with == is reliable here.
    float f = 1.5f;
    EXPECT_EQ(a.getValueByName(name("m_nRebuildRate"), f), -1);
    EXPECT_EQ(f, 1.5f);
    // Setting by name is refused although this attribute exists and can be read, and clone gives
    // null. Copies are made through the constructor and assignment, as in the next test.
    EXPECT_EQ(a.setValueByName(name("m_szProductName"), name("x")), -1);
    EXPECT_EQ(a.clone(), nullptr);
}

// Gives every attribute its own value through the attribute table, then reads it back by name from
// a copy-constructed, an assigned and a self-assigned object. A field left out of the copying, or
// two names sharing one integer field, would show as a wrong value.
TEST(AdapterObject, CopiesAnswerEveryAttributeAsTheirSource)
{
    CAdapter src;
    const QzHolderInfo& cat = adapterCatalog();
    for (size_t i = 0; i < cat.attrCount; i++) {
        const QzAttrInfo& at = cat.attrs[i];
        // Attribute 5 gets 1005 if it is an integer. Values from 1000 up cannot be confused with
        // the defaults 0 and -1.
        if (at.kind == QZ_KIND_INT)
            *CAdapter::attributes().intField(src, at.name) = 1000 + (int)i;
        else {
            // textField reports the field's width through w, and qzCopyText needs that width to
            // stay within the field. The text runs past 600 characters, so a narrower field is
            // filled to its end and the copy is tested at full length.
            unsigned w = 0;
            char* field = CAdapter::attributes().textField(src, at.name, &w);
            qzCopyText(field, w, (std::string("t") + std::to_string(i) + std::string(600, 'z')).c_str());
        }
    }
    CAdapter copy(src);
    CAdapter assigned;
    assigned = src;
    // Assigns the object to itself by way of a reference. src is read again below, so its contents
    // have to survive this.
    CAdapter& self = src;
    src = self;
    for (const CAdapter* o : {&copy, &assigned, &src}) {
        for (size_t i = 0; i < cat.attrCount; i++) {
            const QzAttrInfo& at = cat.attrs[i];
            if (at.kind == QZ_KIND_INT) {
                int v = 0;
                // The cast is needed because getValueByName is not a const method.
                ASSERT_EQ(const_cast<CAdapter*>(o)->getValueByName(name(at.name), v), 1);
                EXPECT_EQ(v, 1000 + (int)i) << at.name;
            } else {
                char want[512], got[512];
                // When o is src itself, this compares the object with itself and proves nothing.
                // The prefix check below is what would notice damage from the self-assignment.
                ASSERT_EQ(src.getValueByName(name(at.name), want), 1);
                ASSERT_EQ(const_cast<CAdapter*>(o)->getValueByName(name(at.name), got), 1);
                EXPECT_STREQ(got, want) << at.name;
                // Compares three characters: "t7z" for attribute 7, "t42" for 42 and "t12" for
                // 120.
                EXPECT_EQ(strncmp(got, ("t" + std::to_string(i) + "zz").c_str(), 3), 0) << at.name;
            }
        }
    }
}

// ---- a whole controller --------------------------------------------------

const char kFullController[] = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0,
  "info": {
    "pci": {"vendorId": "0x1000", "devId": "0x00AB", "subVendorId": "0x1C5A", "subDevId": "0xFFFF"},
    "hostInterface": {"flags": {"PCIE": true, "iSCSI": true}, "portAddr": [1, 2]},
    "deviceInterface": {"flags": {"SAS_3G": true, "SATA_3G": true, "SAS_6G": true}, "portAddr": ["0x500605b000000010"]},
    "imageComponent": [{"name": "APP", "version": "V2", "buildDate": "D3", "buildTime": "T4"},
                       {"name": "BIOS", "version": "B1", "buildTime": "T2"},
                       {"name": "CLI", "version": "C9", "buildDate": "x", "buildTime": "y"}],
    "packageVersion": "P1",
    "maxArms": 11, "maxSpans": 12, "maxArrays": 13, "maxLDs": 14,
    "productName": "Ctrl A", "serialNo": "SER-1",
    "hwPresent": {"bbu": true, "nvram": true, "expander": true}, "expanderFwVersion": "EXP-9",
    "maxConcurrentCmds": 1001, "maxSGECount": 81, "maxRequestSize": 4294967295,
    "ldPresentCount": 21, "ldDegradedCount": 22, "ldOfflineCount": 23,
    "pdPresentCount": 31, "pdDiskPresentCount": 32, "pdDiskPredFailureCount": 33, "pdDiskFailedCount": 34,
    "nvramSize": 41, "memorySize": 42, "flashSize": 43,
    "clusterPermitted": 5, "clusterActive": 6,
    "raidLevels": {"raidLevel_0": true, "raidLevel_5": true, "raidLevel_60": true},
    "adapterOperations": {"rbldRate": true, "bgiRate": true, "patrolRate": true, "clusterSupported": true,
                          "spanningAllowed": true, "revertibleHotSpares": true, "selfDiagnostic": true,
                          "globalHotSpares": true, "abortCCOnError": true, "supportMultipath": true,
                          "supportOCEwithNoDriveAddition": true},
    "ldOperations": {"readPolicy": true, "accessPolicy": true, "reconstruction": true, "denyCC": true, "ldbbm": true},
    "stripeSizeOptions": {"min": 3, "max": 11},
    "pdOperations": {"forceOffline": true, "setPowerStateForCfg": true},
    "pdMixSupport": {"ctrlSupportsSAS": true, "allowMixInEnclosure": true, "allowSataInCluster": true,
                     "allowMixSSDHDDInLD": true},
    "adapterStatus": {"lockKeyAssigned": true, "lockKeyNotBackedup": true, "cacheIsPinned": true},
    "maxLdsPerArray": 51, "partitionsInDDF": 52, "lockKeyBinding": 53},
  "properties": {"seqNum": 48879, "predFailPollInterval": 1234, "intThrottleCount": 61, "intThrottleTimeUs": 62,
    "rebuildRate": 63, "patrolReadRate": 64, "bgiRate": 65, "ccRate": 66, "reconRate": 67,
    "cacheFlushInterval": 68, "spinupDriveCount": 69, "spinupDelay": 70, "clusterEnable": 71, "coercionMode": 72,
    "alarmEnable": 73, "disableAutoRebuild": 74, "disableBatteryWarning": 75, "abortCCOnError": 76,
    "OnOffProperties": {"copyBackDisabled": true, "SMARTerEnabled": true, "useFdeOnly": true,
                        "SSDSMARTerEnabled": true, "enableSpinDownUnconfigured": true, "disableSpinDownHS": true},
    "spinDownTime": 777},
  "driverVersion": {"driverName": "kvdrv", "driverVersion": "9.8.7"},
  "manufacturing": {"rev": "REV01"}}]}}})";

// Most counts and rates in the record differ from one another, so an attribute filled from its
// neighbour's field shows up. Flag groups are only partly set, so that both 1 and 0 are expected
// from them.
TEST(AdapterCollection, EveryAttributeOfAFullController)
{
    start(kFullController);
    ASSERT_EQ(adapters().getNoOfInstance(), 1);
    // Several values are derived. maxRequestSize 4294967295 has all 32 bits set and reads as -1 in
    // an int. The device id 0x00AB loses its leading zeros. copyBackDisabled is inverted, so true
    // gives state 0. The BIOS entry has no build date, hence B1:N/A:T2.
    // supportOCEwithNoDriveAddition is set, yet online capacity expansion stays -1 on this library
    // type. The device interface text has no blank after SATA_3G, while the RAID level and
    // hardware lists end in one.
    const std::map<std::string, std::string> expected = {
        {"m_nAdapterID", "0"}, {"m_nSeqNumber", "48879"}, {"m_nRebuildRate", "63"},
        {"m_nReconstructionRate", "67"}, {"m_nAlarmState", "73"}, {"m_nCacheFlushInteval", "68"},
        {"m_nClusterState", "71"}, {"m_nPredFailPollInterval", "1234"}, {"m_nIntThrottleCount", "61"},
        {"m_nIntThrottleTimeUs", "62"}, {"m_nPatrolReadRate", "64"}, {"m_nBgiRate", "65"}, {"m_nCcRate", "66"},
        {"m_nSpinupDelay", "70"}, {"m_nSpinupDriveCount", "69"}, {"m_nCoercionMode", "72"},
        {"m_nNvramSize", "41"}, {"m_nMemorySize", "42"}, {"m_nFlashSize", "43"}, {"m_nVdPresentCount", "21"},
        {"m_nVdDegradedCount", "22"}, {"m_nVdOfflineCount", "23"}, {"m_nPdPresentCount", "31"},
        {"m_nPdDiskPresentCount", "32"}, {"m_nPdDiskPredFailureCount", "33"}, {"m_nPdDiskFailedCount", "34"},
        {"m_nCopyBackState", "0"}, {"m_nMultipathSupport", "1"}, {"m_nMaxLdsPerArray", "51"},
        {"m_nPartitionsInDDF", "52"}, {"m_szVendorId", "0x1000"}, {"m_szDevId", "0xAB"},
        {"m_szSubVendorID", "0x1C5A"}, {"m_szSubDevID", "0xFFFF"}, {"m_nHostInterface", "3"},
        {"m_nHostInterfacePortCnt", "2"}, {"m_szHostInterfacePortportAddr", "0:0000000000000001, 1:0000000000000002"},
        {"m_szDevInterface", "SAS_3G SATA_3GSAS_6G"}, {"m_nDevInterfacePortCnt", "1"},
        {"m_szDevInterfacePortportAddr", "0:500605b000000010"}, {"m_nDevInterfaceType", "1"},
        {"m_szProductName", "Ctrl A"}, {"m_szSerialNo", "SER-1"}, {"m_szFirmwareVersion", "P1:V2:D3:T4"},
        {"m_szBIOSVersion", "B1:N/A:T2"}, {"m_szDriverVersion", "kvdrv:9.8.7"}, {"m_szExpanderVersion", "EXP-9"},
        {"m_nMaxArms", "11"}, {"m_nMaxSpans", "12"}, {"m_nMaxArrays", "13"}, {"m_nMaxLDs", "14"},
        {"m_szHardwarePresent", "BBU NVRAM Expander "}, {"m_szSupportedRaidLevels", "0 5 60 "},
        {"m_nMaxConcurrentCmds", "1001"}, {"m_nMaxSGECount", "81"}, {"m_nMaxRequestSize", "-1"},
        {"m_nClusterPermitted", "5"}, {"m_nClusterStatus", "6"}, {"m_nrbldRateSu", "1"}, {"m_nccRateSu", "0"},
        {"m_nbgiRateSu", "1"}, {"m_nreconRateSu", "0"}, {"m_npatrolRateSu", "1"}, {"m_nalarmControlSu", "0"},
        {"m_nclusterSupported", "1"}, {"m_nbbuSu", "0"}, {"m_nspanningAllowed", "1"},
        {"m_ndedicatedHotSparesSu", "0"}, {"m_nrevertibleHotSparesSu", "1"}, {"m_nforeignConfigImportSu", "0"},
        {"m_nselfDiagnosticSu", "1"}, {"m_nallowMixedRedundancyOnArray", "0"}, {"m_nallowGlobalHotSpares", "1"},
        {"m_ndisableAutoRebuild", "74"}, {"m_ndisableBatteryWarning", "75"}, {"m_nAbortCCOnError", "76"},
        {"m_nAbortCCOnErrorSupported", "1"}, {"m_nsupportOnlineCapacityExpansion", "-1"},
        {"m_nforceOnline", "0"}, {"m_nforceOffline", "1"}, {"m_nforceRebuild", "0"}, {"m_nsupportsSAS", "1"},
        {"m_nsupportsSATA", "0"}, {"m_nallowMixInEnclosure", "1"}, {"m_nallowMixInVD", "0"},
        {"m_nallowSataInCluster", "1"}, {"m_nReadPolicy", "1"}, {"m_nWritePolicy", "0"}, {"m_nIoPolicy", "0"},
        {"m_nAccessPolicy", "1"}, {"m_nMinSize", "3"}, {"m_nMaxSize", "11"}, {"m_ndiskCachePolicy", "0"},
        {"m_nSupported", "1"}, {"m_nSSDSMARTerEnabled", "1"}, {"m_nSSDPatrolReadEnabled", "0"},
        {"m_nallowSSDMixInLD", "0"}, {"m_nallowMixSSDHDDInLD", "1"}, {"m_nenableSpinDownUnconfigured", "1"},
        {"m_nsetPowerStateForCfg", "1"}, {"m_nldbbm", "1"}, {"m_szAPIVersionInfo", "N/A"},
        {"m_szRevisionIdentifier", "REV01"}, {"m_nSMARTerEnabled", "1"}, {"m_nPRCorrectUnconfiguredAreas", "0"},
        {"m_nUseFdeOnly", "1"}, {"m_nSupportSecurity", "0"},
        {"m_szAdapterStatus", "LockKeyAssigned LockKeyNotBackedup CacheIsPinned "},
        {"m_nSupportPdFwDownload", "0"}, {"m_nLockKeyAssigned", "1"}, {"m_nLockKeyFailed", "0"},
        {"m_nLockKeyNotBackedup", "1"}, {"m_nBIOSNotDetected", "0"}, {"m_nCacheIsPinned", "1"},
        {"m_nReconstruction", "1"}, {"m_nDenyLocate", "0"}, {"m_nDenyCC", "1"}, {"m_nAllowCtrlEncryption", "0"},
        {"m_nLockKeyBinding", "53"}, {"m_ndisableSpinDownHS", "1"}, {"m_nspinDownTime", "777"},
    };
    const QzHolderInfo& cat = adapterCatalog();
    for (size_t i = 0; i < cat.attrCount; i++) {
        auto it = expected.find(cat.attrs[i].name);
        // Reports the missing expectation and moves on, so one run lists every attribute that
        // lacks an entry, and the end iterator is not dereferenced.
        if (it == expected.end()) {
            ADD_FAILURE() << "no expected value for " << cat.attrs[i].name;
            continue;
        }
        EXPECT_EQ(valueAt(0, cat.attrs[i]), it->second) << cat.attrs[i].name;
    }
    // The loop proves that each catalogue name is expected; equal sizes then prove that the table
    // holds no name the catalogue lacks.
    EXPECT_EQ(expected.size(), cat.attrCount);
}

TEST(AdapterCollection, SendsInformationDriverVersionAndManufacturingReadPerController)
{
    // Storage and fixture are set up before InitializeDll because initialisation already runs a
    // collection against them.
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {
        "libkovanaqz": {"controllers": [{"number": 3}]},
        "libkovanaqz-2": {"controllers": [{"number": 5}]}}})");
    InitializeDll("1.0", "1.0");
    // Drops the commands sent during initialisation, so the log below holds those of the one
    // explicit GetCtrlInfo call.
    kvsim_log_clear();
    // GetCtrlInfo is called between SyncForRead and ReleaseSyncForRead. The result is kept in rc
    // so that the release comes before it is checked.
    SyncForRead();
    int rc = GetCtrlInfo();
    ReleaseSyncForRead();
    EXPECT_EQ(rc, 0);

    auto log = qztest::commandLog();
    // Two controllers with three commands each. It has to be an ASSERT because the loop indexes up
    // to entry 5.
    ASSERT_EQ(log.size(), 6u);
    // Numbers 3 and 5 differ from the list positions 0 and 1, so an id built from the position
    // would not match.
    const U32 ids[] = {KV_MAKE_CTRL_ID(1, 3), KV_MAKE_CTRL_ID(2, 5)};
    for (int c = 0; c < 2; c++) {
        // Entries 0 to 2 belong to the first controller and 3 to 5 to the second: one controller
        // is finished before the next begins, in the order information, driver version,
        // manufacturing.
        const kvsim_log_entry* e = &log[(size_t)c * 3];
        EXPECT_EQ(e[0].command, (unsigned)KV_GET_CTRL_INFO);
        EXPECT_EQ(e[0].data_size, sizeof(VX_CTRL_INFO));
        EXPECT_EQ(e[1].command, (unsigned)KV_GET_DRIVER_VERSION);
        EXPECT_EQ(e[1].data_size, sizeof(VX_DRV_DRIVER_VERSION));
        EXPECT_EQ(e[2].command, (unsigned)KV_DCMD_PASSTHRU);
        EXPECT_EQ(e[2].data_size, sizeof(KV_DCMD_INPUT_T));
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(e[k].lib, c + 1);
            EXPECT_EQ(e[k].ctrl_id, ids[c]);
            EXPECT_EQ(e[k].ref, 0u);
            EXPECT_EQ(e[k].param, 0u);
        }
        // Buffers go out zeroed; the direct command asks for the
        // manufacturing record with the fixed values.
        for (int k = 0; k < 2; k++)
            for (unsigned char b : qztest::loggedData(c * 3 + k))
                ASSERT_EQ(b, 0);
        // The extra bytes hold the command structure followed by its result buffer as they were
        // when sent. The size check must pass before the memcpy and the indexing below rely on
        // them.
        std::vector<U8> extra(256);
        int n = kvsim_log_extra(c * 3 + 2, extra.data(), (unsigned)extra.size());
        ASSERT_EQ(n, (int)(sizeof(KV_DCMD_INPUT_T) + sizeof(VX_MFC_MFG)));
        KV_DCMD_INPUT_T in;
        memcpy(&in, extra.data(), sizeof in);
        // The casts pass plain copies of the fields, since EXPECT_EQ takes its arguments by
        // reference.
        EXPECT_EQ((U32)in.dataTransferLength, 32u);
        EXPECT_EQ((U32)in.opCode, (U32)VX_DCMD_MFC_MFG_READ);
        EXPECT_EQ((U32)in.controlCode, 0u);
        EXPECT_EQ((int)in.flags, 2);
        for (U8 b : in.mbox.b)
            EXPECT_EQ(b, 0);
        // Only compared with null. It points to the buffer the collector used while sending, so
        // the contents are checked in the logged copy instead.
        const void* result = in.pData;
        EXPECT_NE(result, nullptr);
        // The result bytes start right after the structure, at offset sizeof in, and 32 of them
        // match the transfer length checked above.
        for (int i = 0; i < 32; i++)
            ASSERT_EQ(extra[sizeof in + i], 0) << i;
    }
}

// ---- text builders and codes ----------------------------------------------

struct TextCase {
    // An empty string gives a record without any field set, which is how the cases test the text
    // for "nothing present".
    const char* fields;  // of "info"
    const char* attr;
    const char* want;
};

// Needs no members: each case starts its own fixture from its parameter.
class AdapterText : public ::testing::TestWithParam<TextCase> {};

// The port list cases show two limits. Device addresses continue from the first array of eight
// into deviceInterfacePortAddr2, so "0x1F" in the second array's last place is port 15. With a
// count of 18, ports 16 and 17 have no address and appear as "16:" and "17:" with nothing after
// the colon.
TEST_P(AdapterText, BuiltFromTheRecord)
{
    const TextCase& c = GetParam();
    // Each case initialises again with a single controller, so index 0 is the one under test.
    start(oneController(info(c.fields)));
    ASSERT_EQ(adapters().getNoOfInstance(), 1);
    EXPECT_EQ(textAt(0, c.attr), c.want);
}

// Component names match by substring: "xBIOSx" supplies the BIOS version. APP is tried first, so
// "APPBIOS" counts as firmware and not as BIOS, and the last APP match wins, turning A1 into A2. A
// component count of 0 hides a component that is there. Unnamed bits are ignored: interface flags
// 255 read like 31, and a status with only unlisted bits gives "N/A". The expander version is
// shown only if the expander bit is set.
INSTANTIATE_TEST_SUITE_P(
    Builders, AdapterText,
    ::testing::Values(
        TextCase{R"("pci": {"vendorId": "0x00AB"})", "m_szVendorId", "0xAB"},
        TextCase{"", "m_szSubDevID", "0x0"},
        TextCase{"", "m_szHostInterfacePortportAddr", ""},
        TextCase{R"("hostInterface": {"portAddr": [1, 2]})", "m_szHostInterfacePortportAddr",
                 "0:0000000000000001, 1:0000000000000002"},
        TextCase{R"("hostInterface": {"portAddr": ["0xFEDCBA9876543210"]})", "m_szHostInterfacePortportAddr",
                 "0:fedcba9876543210"},
        TextCase{"", "m_szDevInterface", ""},
        TextCase{R"("deviceInterface": {"flags": {"SATA_3G": true, "SAS_6G": true}})", "m_szDevInterface",
                 "SATA_3GSAS_6G"},
        TextCase{R"("deviceInterface": {"flags": 31})", "m_szDevInterface", "SPI SAS_3G SATA_1_5G SATA_3GSAS_6G"},
        TextCase{R"("deviceInterface": {"flags": 255})", "m_szDevInterface",
                 "SPI SAS_3G SATA_1_5G SATA_3GSAS_6G"},
        TextCase{R"("deviceInterface": {"portAddr": [0,1,2,3,4,5,6,7]}, "deviceInterfacePortAddr2": [8, 9])",
                 "m_szDevInterfacePortportAddr",
                 "0:0000000000000000, 1:0000000000000001, 2:0000000000000002, 3:0000000000000003, "
                 "4:0000000000000004, 5:0000000000000005, 6:0000000000000006, 7:0000000000000007, "
                 "8:0000000000000008, 9:0000000000000009"},
        TextCase{R"("deviceInterface": {"portCount": 18}, "deviceInterfacePortAddr2": [0,0,0,0,0,0,0,"0x1F"])",
                 "m_szDevInterfacePortportAddr",
                 "0:0000000000000000, 1:0000000000000000, 2:0000000000000000, 3:0000000000000000, "
                 "4:0000000000000000, 5:0000000000000000, 6:0000000000000000, 7:0000000000000000, "
                 "8:0000000000000000, 9:0000000000000000, 10:0000000000000000, 11:0000000000000000, "
                 "12:0000000000000000, 13:0000000000000000, 14:0000000000000000, 15:000000000000001f, 16:, 17:"},
        TextCase{"", "m_szHardwarePresent", ""},
        TextCase{"", "m_szExpanderVersion", "Not Available"},
        TextCase{R"("hwPresent": 255, "expanderFwVersion": "E1")", "m_szHardwarePresent",
                 "BBU Alarm NVRAM UART Memory Flash TPM Expander "},
        TextCase{R"("hwPresent": {"expander": true}, "expanderFwVersion": "E1")", "m_szExpanderVersion", "E1"},
        TextCase{R"("hwPresent": {"bbu": true}, "expanderFwVersion": "E1")", "m_szExpanderVersion",
                 "Not Available"},
        TextCase{"", "m_szSupportedRaidLevels", ""},
        TextCase{R"("raidLevels": "0xFFF")", "m_szSupportedRaidLevels", "0 1 5 1E 6 10 50 60 SRL03"},
        TextCase{"", "m_szAdapterStatus", "N/A"},
        TextCase{R"("adapterStatus": {"lockKeyRebootRequired": true, "rollbackInProgress": true})",
                 "m_szAdapterStatus", "N/A"},
        TextCase{R"("adapterStatus": 63)", "m_szAdapterStatus",
                 "SupportPdFwDownload LockKeyAssigned LockKeyFailed LockKeyNotBackedup BIOSNotDetected "
                 "CacheIsPinned "},
        TextCase{"", "m_szFirmwareVersion", "N/A"},
        TextCase{R"("imageComponent": [{"name": "APP", "version": "V2"}])", "m_szFirmwareVersion", "N/A:V2:N/A:N/A"},
        TextCase{R"("packageVersion": "P1", "imageComponent": [{"name": "APP", "version": "V2", "buildDate": "D3",
                 "buildTime": "T4"}])",
                 "m_szFirmwareVersion", "P1:V2:D3:T4"},
        TextCase{R"("imageComponent": [{"name": "xBIOSx", "version": "B", "buildDate": "D"}])", "m_szBIOSVersion",
                 "B:D:N/A"},
        TextCase{R"("imageComponent": [{"name": "APP", "version": "A1"}, {"name": "APPBIOS", "version": "A2"},
                 {"name": "BIOS", "version": "B1"}])",
                 "m_szFirmwareVersion", "N/A:A2:N/A:N/A"},
        TextCase{R"("imageComponent": [{"name": "APPBIOS", "version": "A2"}])", "m_szBIOSVersion", "N/A"},
        TextCase{R"("imageComponent": [{"name": "APP", "version": "A1"}], "imageComponentCount": 0)",
                 "m_szFirmwareVersion", "N/A"}));

TEST(AdapterCollection, HostInterfaceCodeIsTheHighestSetBit)
{
    // The code is the position of the highest set bit among the lowest four, counted from 1. 0x0A
    // is 8 + 2, so 8 decides and gives 4; 0x05 is 4 + 1 and gives 3. 0xF0 has none of the four and
    // gives -1, just like 0.
    const struct {
        int flags;
        int code;
    } cases[] = {{0, -1}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {0x0A, 4}, {0x05, 3}, {0xF0, -1}, {0xFF, 4}};
    std::string ctrls;
    // Case i becomes controller number i, so one initialisation covers all the cases and the
    // holder index is also the case index.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        if (i)
            ctrls += ", ";
        ctrls += R"({"number": )" + std::to_string(i) + R"(, "info": {"hostInterface": {"flags": )" +
                 std::to_string(cases[i].flags) + "}}}";
    }
    start(R"({"libraries": {"libkovanaqz": {"controllers": [)" + ctrls + "]}}}");
    // Stops here on a missing controller, as the later indexes would no longer line up with the
    // cases.
    ASSERT_EQ(adapters().getNoOfInstance(), (int)(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(intAt((int)i, "m_nHostInterface"), cases[i].code) << "flags " << cases[i].flags;
}

// Controller 0 lacks the operation bit for aborting, controller 1 has it. The copy back state is
// the inverse of bit 0 of OnOffProperties.
TEST(AdapterCollection, AbortOnErrorAndCopyBackFollowTheirBits)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": [
        {"number": 0, "properties": {"abortCCOnError": 1, "OnOffProperties": 1}},
        {"number": 1, "info": {"adapterOperations": {"abortCCOnError": true}},
         "properties": {"abortCCOnError": 0, "OnOffProperties": 4294967294}}]}}})");
    // The property is 1, but the controller does not report support, so the answer is 2 and not
    // the property. Controller 1 reports support, and its property 0 comes through unchanged.
    EXPECT_EQ(intAt(0, "m_nAbortCCOnError"), 2);
    EXPECT_EQ(intAt(0, "m_nAbortCCOnErrorSupported"), 0);
    EXPECT_EQ(intAt(0, "m_nCopyBackState"), 0);
    EXPECT_EQ(intAt(1, "m_nAbortCCOnError"), 0);
    // 4294967294 is 0xFFFFFFFE, every bit except bit 0. The state is thus 1 whatever the other
    // bits say.
    EXPECT_EQ(intAt(1, "m_nCopyBackState"), 1);
}

// ---- library types ---------------------------------------------------------

TEST(AdapterCollection, SecondLibraryTypeDiffers)
{
    // Type 1 passes these through unchanged. Type 2 maps them to the row below: 0 to 2, 1 stays 1,
    // 2 to 3, and both 3 and the out-of-range 200 to 0.
    const int modes[] = {0, 1, 2, 3, 200};
    const int type2[] = {2, 1, 3, 0, 0};
    std::string first, second, third;
    for (int i = 0; i < 5; i++) {
        std::string c = R"({"number": )" + std::to_string(i) + R"(, "info": {"nvramSize": 7, "memorySize": 8,
            "flashSize": 9, "deviceInterface": {"flags": {"SAS_6G": true}},
            "adapterOperations": {"supportOCEwithNoDriveAddition": true}}, "properties": {"coercionMode": )" +
                        std::to_string(modes[i]) + "}}";
        // Both libraries get the same five controllers, so a difference in the results can come
        // only from the library type. The numbers may repeat because a controller id also includes
        // the library.
        first += (i ? ", " : "") + c;
        second += (i ? ", " : "") + c;
    }
    // A controller of the second library with another type: as type 1, but
    // without the device interface type.
    third = R"({"number": 9, "lib_type": 3, "info": {"nvramSize": 7, "deviceInterface": {"flags": 16},
        "adapterOperations": {"supportOCEwithNoDriveAddition": true}}, "properties": {"coercionMode": 0}})";
    start(R"({"libraries": {"libkovanaqz": {"controllers": [)" + first +
          R"(]}, "libkovanaqz-2": {"controllers": [)" + second + ", " + third + "]}}}");
    // Five, five and one. The first library comes first, so indexes 0 to 4 are type 1, 5 to 9 type
    // 2, and 10 is the controller with type 3.
    ASSERT_EQ(adapters().getNoOfInstance(), 11);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(intAt(i, "m_nCoercionMode"), modes[i]);
        EXPECT_EQ(intAt(i, "m_nNvramSize"), 7);
        EXPECT_EQ(intAt(i, "m_nMemorySize"), 8);
        EXPECT_EQ(intAt(i, "m_nFlashSize"), 9);
        EXPECT_EQ(intAt(i, "m_nsupportOnlineCapacityExpansion"), -1);
        EXPECT_EQ(intAt(i, "m_nDevInterfaceType"), 1);

        EXPECT_EQ(intAt(5 + i, "m_nCoercionMode"), type2[i]) << "mode " << modes[i];
        // The record does carry 7, 8 and 9 for the three sizes; for type 2 they are not taken over
        // and the default -1 remains.
        EXPECT_EQ(intAt(5 + i, "m_nNvramSize"), -1);
        EXPECT_EQ(intAt(5 + i, "m_nMemorySize"), -1);
        EXPECT_EQ(intAt(5 + i, "m_nFlashSize"), -1);
        // The same bit that type 1 ignores is used here.
        EXPECT_EQ(intAt(5 + i, "m_nsupportOnlineCapacityExpansion"), 1);
        EXPECT_EQ(intAt(5 + i, "m_nDevInterfaceType"), 1);
    }
    // Mode 0 stays 0, where type 2 would have turned it into 2: the mapping depends on the type,
    // not on which library the controller is in.
    EXPECT_EQ(intAt(10, "m_nCoercionMode"), 0);
    EXPECT_EQ(intAt(10, "m_nNvramSize"), 7);
    EXPECT_EQ(intAt(10, "m_nsupportOnlineCapacityExpansion"), -1);
    // Stays at the default although the record's interface flags are not zero.
    EXPECT_EQ(intAt(10, "m_nDevInterfaceType"), -1);
}

// ---- failures ------------------------------------------------------------

TEST(AdapterCollection, AFailingControllerIsAbsentAndLaterOnesKeepTheirListPosition)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {
        "libkovanaqz": {"controllers": [{"number": 0, "info": {"serialNo": "A"}}, {"number": 1, "info": {"serialNo": "B"}}]},
        "libkovanaqz-2": {"controllers": [{"number": 0, "info": {"serialNo": "C"}}]}}})");
    // Set after the fixture is loaded and before InitializeDll, so the first collection already
    // meets the failure.
    kvsim_fail(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 0, 0x33, 0);
    InitializeDll("1.0", "1.0");
    // Three controllers are listed and two are held. The failing one leaves no placeholder, so C
    // moves up to index 1.
    ASSERT_EQ(adapters().getNoOfInstance(), 2);
    EXPECT_EQ(textAt(0, "m_szSerialNo"), "A");
    EXPECT_EQ(intAt(0, "m_nAdapterID"), 0);
    EXPECT_EQ(textAt(1, "m_szSerialNo"), "C");
    // The adapter id counts list positions, including the controller that failed: A is 0, B would
    // be 1, C is 2. Holder index and adapter id therefore must not be used for one another.
    EXPECT_EQ(intAt(1, "m_nAdapterID"), 2);
    // Nothing more is asked of the failing controller.
    EXPECT_EQ(kvsim_log_count_of(KV_GET_DRIVER_VERSION, KV_MAKE_CTRL_ID(1, 1)), 0);
    EXPECT_EQ(kvsim_log_count_of(KV_DCMD_PASSTHRU, KV_MAKE_CTRL_ID(1, 1)), 0);

    // The collection answers its last command's status.
    kvsim_fail(KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(2, 0), KVSIM_ANY_REF, 0, 0x44, 0);
    SyncForRead();
    int rc = GetCtrlInfo();
    ReleaseSyncForRead();
    // Controller B still fails with 0x33 in this run, but C comes later and its 0x44 is what is
    // returned.
    EXPECT_EQ(rc, 0x44);
    // C was held after the first collection and is gone now, so each run rebuilds the holder and
    // keeps no stale entries.
    EXPECT_EQ(adapters().getNoOfInstance(), 1);
}

// Unlike a failed information command, these two failures leave the controller in the holder and
// cost it only the text that the command would have supplied.
TEST(AdapterCollection, DriverVersionOrManufacturingFailureKeepsNA)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [
        {"number": 0, "driverVersion": {"driverName": "d", "driverVersion": "1"}, "manufacturing": {"rev": "R"}},
        {"number": 1, "driverVersion": {"driverName": "d", "driverVersion": "1"}, "manufacturing": {"rev": "R"}}]}}})");
    // The failures hit different controllers and different commands, so each controller also shows
    // that its other text still arrives.
    kvsim_fail(KV_GET_DRIVER_VERSION, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, 0x21, 1);
    kvsim_fail(KV_DCMD_PASSTHRU, KV_MAKE_CTRL_ID(1, 1), KVSIM_ANY_REF, 0, 0x22, 1);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(adapters().getNoOfInstance(), 2);
    EXPECT_EQ(textAt(0, "m_szDriverVersion"), "N/A");
    // The manufacturing command is still sent after the driver version command has failed.
    EXPECT_EQ(textAt(0, "m_szRevisionIdentifier"), "R");
    EXPECT_EQ(textAt(1, "m_szDriverVersion"), "d:1");
    EXPECT_EQ(textAt(1, "m_szRevisionIdentifier"), "N/A");
    EXPECT_EQ(intAt(1, "m_nSupported"), 1);

    SyncForRead();
    int rc = GetCtrlInfo();
    ReleaseSyncForRead();
    // The last command is the manufacturing read of controller 1. The 0x21 of controller 0 was
    // followed by commands that succeeded, so it does not reach the caller.
    EXPECT_EQ(rc, 0x22);
}

TEST(AdapterCollection, NoControllersLeavesTheHolderEmpty)
{
    qztest::preloadStorage();
    qztest::loadFixture(R"({"libraries": {}})");
    InitializeDll("1.0", "1.0");
    // With no controller there is no command to fail, so the collection below still returns 0.
    EXPECT_EQ(adapters().getNoOfInstance(), 0);
    SyncForRead();
    EXPECT_EQ(GetCtrlInfo(), 0);
    ReleaseSyncForRead();
}

// ---- hostile records -------------------------------------------------------

void startWithRecord(const VX_CTRL_INFO& rec)
{
    // The override replaces the information answer with raw bytes, which lets a test set texts
    // without terminators and counts that exceed their arrays. It has to be in place before
    // InitializeDll, which runs the collection.
    qztest::preloadStorage();
    qztest::loadFixture(oneController(""));
    kvsim_override(KV_GET_CTRL_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &rec, sizeof rec, 0);
    InitializeDll("1.0", "1.0");
    // A failed ASSERT leaves only this function, not the test that called it. It also requires the
    // void return type.
    ASSERT_EQ(adapters().getNoOfInstance(), 1);
}

// Clears the record as bytes, padding included, so each test sets just the fields it is about.
VX_CTRL_INFO blankRecord()
{
    VX_CTRL_INFO rec;
    memset(&rec, 0, sizeof rec);
    return rec;
}

TEST(AdapterHostile, TextsThatFillTheirFieldsAreCut)
{
    VX_CTRL_INFO rec = blankRecord();
    // Texts are filled to the last byte with a different letter for each, so reading past a
    // field's end would bring foreign letters into the result.
    memset(rec.productName, 'p', sizeof rec.productName);
    memset(rec.serialNo, 's', sizeof rec.serialNo);
    memset(rec.expanderFwVersion, 'e', sizeof rec.expanderFwVersion);
    memset(rec.packageVersion, 'k', sizeof rec.packageVersion);
    // Sets the expander bit along with the rest; without it the expander version would read "Not
    // Available".
    rec.hwPresent.w = 0xFFFFFFFF;
    rec.imageComponentCount = 2;
    memcpy(rec.imageComponent[0].name, "APPAPPAP", 8);  // no terminator
    memset(rec.imageComponent[0].version, 'v', 32);
    memset(rec.imageComponent[0].buildDate, 'd', 16);
    memset(rec.imageComponent[0].buildTime, 't', 16);
    memcpy(rec.imageComponent[1].name, "BIOSBIOS", 8);
    memset(rec.imageComponent[1].version, 'b', 32);
    memset(rec.imageComponent[1].buildDate, 'd', 16);
    memset(rec.imageComponent[1].buildTime, 't', 16);
    startWithRecord(rec);
    // The product name is cut to 47 characters, while the serial number and expander version below
    // come back at 32 and 12.
    EXPECT_EQ(textAt(0, "m_szProductName"), std::string(47, 'p'));
    EXPECT_EQ(textAt(0, "m_szSerialNo"), std::string(32, 's'));
    EXPECT_EQ(textAt(0, "m_szExpanderVersion"), std::string(12, 'e'));
    EXPECT_EQ(textAt(0, "m_szHardwarePresent"), "BBU Alarm NVRAM UART Memory Flash TPM Expander ");
    // The four parts and three colons come to 163 characters, so the firmware text must hold the
    // longest combination uncut.
    EXPECT_EQ(textAt(0, "m_szFirmwareVersion"),
              std::string(96, 'k') + ":" + std::string(32, 'v') + ":" + std::string(16, 'd') + ":" +
                  std::string(16, 't'));
    EXPECT_EQ(textAt(0, "m_szBIOSVersion"),
              std::string(32, 'b') + ":" + std::string(16, 'd') + ":" + std::string(16, 't'));
}

TEST(AdapterHostile, NamesAreReadWithinTheirEightBytes)
{
    VX_CTRL_INFO rec = blankRecord();
    rec.imageComponentCount = 1;
    // Fills all eight bytes without a terminator. A search that ran on would reach "APP" in the
    // version and report "N/A:APP:N/A:N/A".
    memcpy(rec.imageComponent[0].name, "XXXXXXXX", 8);
    memcpy(rec.imageComponent[0].version, "APP", 3);  // right after the name
    startWithRecord(rec);
    EXPECT_EQ(textAt(0, "m_szFirmwareVersion"), "N/A");
}

TEST(AdapterHostile, CountsBeyondTheRecordStopAtIt)
{
    VX_CTRL_INFO rec = blankRecord();
    rec.hostInterface.portCount = 200;
    // Address j + 1 at port j keeps the two apart, so the last valid entry reads "7:" followed by
    // ...08.
    for (int j = 0; j < 8; j++)
        rec.hostInterface.portAddr[j] = (U64)j + 1;
    rec.deviceInterface.portCount = 255;
    rec.imageComponentCount = 0xFFFFFFFF;
    // Index 7 is the last of the eight components, so it must still be read while the loop stops
    // right behind it.
    memcpy(rec.imageComponent[7].name, "APP", 3);
    memcpy(rec.imageComponent[7].version, "LAST", 4);
    // What a ninth component would be: the pending count and components.
    memcpy(&rec.pendingImageComponentCount, "APP", 4);
    memcpy(rec.pendingImageComponent[0].name, "BEYOND", 6);
    startWithRecord(rec);

    // The count is reported as the record gives it; only the address list is limited to the
    // addresses that exist.
    EXPECT_EQ(intAt(0, "m_nHostInterfacePortCnt"), 200);
    std::string host = textAt(0, "m_szHostInterfacePortportAddr");
    EXPECT_EQ(host, "0:0000000000000001, 1:0000000000000002, 2:0000000000000003, 3:0000000000000004, "
                    "4:0000000000000005, 5:0000000000000006, 6:0000000000000007, 7:0000000000000008");
    // The last APP match wins, so reading a ninth component would have replaced LAST.
    EXPECT_EQ(textAt(0, "m_szFirmwareVersion"), "N/A:LAST:N/A:N/A");

    EXPECT_EQ(intAt(0, "m_nDevInterfacePortCnt"), 255);
    std::string dev = textAt(0, "m_szDevInterfacePortportAddr");
    // All 255 entries would need 1674 characters. The text is cut to 511 plus the terminator,
    // which fits the 512-byte buffer in textAt exactly.
    EXPECT_EQ(dev.size(), 511u);
    EXPECT_EQ(dev.compare(0, 20, "0:0000000000000000, "), 0);
    // Ports from 16 on have no address but are still listed, unlike in the host list, which ends
    // at port 7.
    EXPECT_NE(dev.find(", 15:0000000000000000, 16:, 17:, "), std::string::npos);
}

TEST(AdapterHostile, DriverAndManufacturingTextsWithoutTerminator)
{
    qztest::preloadStorage();
    qztest::loadFixture(oneController(""));
    VX_DRV_DRIVER_VERSION drv;
    // Fills the whole structure first, so bytes outside the two texts are x and would be
    // recognised if a read ran over.
    memset(&drv, 'x', sizeof drv);
    memset(drv.driverName, 'n', sizeof drv.driverName);
    memset(drv.driverVersion, 'v', sizeof drv.driverVersion);
    kvsim_override(KV_GET_DRIVER_VERSION, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &drv, sizeof drv, 0);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(adapters().getNoOfInstance(), 1);
    // Each part stops at its own field width, 20 and 32, although no terminator follows either of
    // them.
    EXPECT_EQ(textAt(0, "m_szDriverVersion"), std::string(20, 'n') + ":" + std::string(32, 'v'));
}

TEST(AdapterHostile, RevisionFillingItsFieldIsKeptWhole)
{
    // All eight characters must survive; a copy that gave up the last byte for a terminator would
    // return "1234567".
    start(oneController(R"("manufacturing": {"rev": "12345678"})"));
    ASSERT_EQ(adapters().getNoOfInstance(), 1);
    EXPECT_EQ(textAt(0, "m_szRevisionIdentifier"), "12345678");
}

}  // namespace
