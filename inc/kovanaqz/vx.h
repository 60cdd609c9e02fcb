// Firmware records of the storage library interface: controllers,
// manufacturing data, physical drives, logical drives, configuration,
// enclosures and battery. Byte-exact little-endian layouts.
//
// Flag words. A flag word that is a field of its own is a union type: the
// whole word is `w` (or the name the record gives it, such as `type` or `b`)
// and every named bit is a bitfield of an anonymous struct beside it, so
// both `info.hwPresent.w` and `info.hwPresent.bbu` read it. Bit 0 is the
// least significant bit. A flag byte that has no field name of its own sits
// in its record as an anonymous union: its bits are read directly on the
// record (`span.stateValid`) and the whole byte as `flags` (`flags1`,
// `flags3`, ... by byte position when a record has several). Multi-bit codes
// read with exact mask tests (the cache policy byte) use named masks.
#ifndef KOVANAQZ_VX_H
#define KOVANAQZ_VX_H

#include <stddef.h>

#include "types.h"

// ---- direct firmware commands (input record KV_DCMD_INPUT_T) -------------
enum VX_DCMD_OPCODE : U32 {
    // The fixed U32 base keeps opcodes 32 bits wide on every build. The two values differ only in
    // their last digit, and both result records are 32 bytes, so neither a mixed-up opcode nor a
    // mixed-up record shows in the size of the result.
    VX_DCMD_MFC_MFG_READ = 0x010E0301u,   // result VX_MFC_MFG
    VX_DCMD_MFC_MFG_2_READ = 0x010E0302u, // result VX_MFC_MFG_2
};

// ---- array bounds of the records ----------------------------------------
#define VX_MAX_PORTS 8
// Sizes both firmware component tables of VX_CTRL_INFO: 8 entries of 72 bytes make 576 bytes each,
// so the pending count lands at 184 + 576 = 760. Another value moves the fields behind the tables
// and the offset checks stop the build.
#define VX_MAX_IMAGE_COMPONENTS 8
// Capacity of the fixed logical drive list, which is 8 + 64 x 16 = 1032 bytes whatever its count
// says.
#define VX_MAX_LDS 64
// Part of the VX_LD_CONFIG layout: 64 + 8 x 24 = 256 bytes. VX_CONFIG_DATA packs those records
// back to back, so this value also sets their stride.
#define VX_MAX_SPANS 8
// Part of the VX_ARRAY layout: 32 + 32 x 8 = 288 bytes, the stride of the array section in a
// configuration.
#define VX_MAX_ARRAY_PDS 32
// Part of the VX_SPARE layout: 8 + 16 x 2 = 40 bytes, the stride of the spare section in a
// configuration.
#define VX_MAX_SPARE_ARRAYS 16
// Capacity of the fixed enclosure list: 8 + 32 x 144 = 4616 bytes.
#define VX_MAX_ENCL 32
// Part of the VX_ENCL_INFO layout: 16 + 64 x 2 = 144 bytes. The list that embeds these records
// depends on it as well.
#define VX_MAX_ENCL_SLOTS 64

// Completed fraction of a progress word is in units of 1/VX_PROGRESS_FULL.
#define VX_PROGRESS_FULL 65535u

#pragma pack(push, 1)

// =========================================================================
// Controller
// =========================================================================

typedef struct _VX_PCI_INFO {
    // The four identifiers fill bytes 0 to 7 and the reserved tail brings the record to 32, which
    // is where hostInterface begins in VX_CTRL_INFO.
    U16 vendorId;
    U16 devId;
    U16 subVendorId;
    U16 subDevId;
    U8 reserved[24];
} VX_PCI_INFO;
// Packing gives these records an alignment of 1, so the compiler inserts no gaps and the sizes of
// the members simply add up. The checks turn a changed member into a build error instead of
// shifted firmware data.
KV_ASSERT_SIZE_ALL(VX_PCI_INFO, 32);
KV_ASSERT_OFFSET_ALL(VX_PCI_INFO, devId, 2);
KV_ASSERT_OFFSET_ALL(VX_PCI_INFO, subVendorId, 4);
KV_ASSERT_OFFSET_ALL(VX_PCI_INFO, subDevId, 6);

typedef struct _VX_HOST_INTERFACE {
    union {
        // Whole-byte view of the bits below. A value of 0x0A sets bits 1 and 3, PCIE and SAS_3G.
        U8 flags;
        struct {
            U8 PCIX : 1;
            U8 PCIE : 1;
            U8 iSCSI : 1;
            U8 SAS_3G : 1;
            // The unnamed bits complete the byte. A new flag has to be taken from them, not added
            // after them, or the byte grows and portCount moves.
            U8 : 4;
        };
    };
    U8 reserved1[6];
    // Bound any walk of portAddr by both this count and VX_MAX_PORTS. The count is a full byte and
    // can hold values beyond the eight entries that follow.
    U8 portCount;
    U64 portAddr[VX_MAX_PORTS];
} VX_HOST_INTERFACE;
KV_ASSERT_SIZE_ALL(VX_HOST_INTERFACE, 72);
KV_ASSERT_OFFSET_ALL(VX_HOST_INTERFACE, reserved1, 1);
KV_ASSERT_OFFSET_ALL(VX_HOST_INTERFACE, portCount, 7);
KV_ASSERT_OFFSET_ALL(VX_HOST_INTERFACE, portAddr, 8);

// Same size and same port offsets as the host record, but the flag bits do not match: SAS_3G is
// bit 1 here and bit 3 there. A mask made for one record must not be used on the other.
typedef struct _VX_DEVICE_INTERFACE {
    union {
        U8 flags;
        struct {
            U8 SPI : 1;
            U8 SAS_3G : 1;
            U8 SATA_1_5G : 1;
            U8 SATA_3G : 1;
            U8 SAS_6G : 1;
            U8 : 3;
        };
    };
    // Takes the byte that is the first reserved one in the host record, so the reserved run is
    // five bytes instead of six and portCount stays at offset 7.
    U8 type;
    U8 reserved1[5];
    U8 portCount;
    // Holds ports 0 to 7. VX_CTRL_INFO continues with ports 8 to 15 in deviceInterfacePortAddr2,
    // far from this record, so an index of 8 or more must switch arrays.
    U64 portAddr[VX_MAX_PORTS];
} VX_DEVICE_INTERFACE;
KV_ASSERT_SIZE_ALL(VX_DEVICE_INTERFACE, 72);
KV_ASSERT_OFFSET_ALL(VX_DEVICE_INTERFACE, type, 1);
KV_ASSERT_OFFSET_ALL(VX_DEVICE_INTERFACE, reserved1, 2);
KV_ASSERT_OFFSET_ALL(VX_DEVICE_INTERFACE, portCount, 7);
KV_ASSERT_OFFSET_ALL(VX_DEVICE_INTERFACE, portAddr, 8);

// One firmware image component; all texts.
typedef struct _VX_FLASH_COMP_INFO {
    // These are fixed-width texts. One that fills its array leaves no room for a terminating zero,
    // so limit reads by the array size. The widths add up to 8 + 32 + 16 + 16 = 72.
    char name[8];
    char version[32];
    char buildDate[16];
    char buildTime[16];
} VX_FLASH_COMP_INFO;
KV_ASSERT_SIZE_ALL(VX_FLASH_COMP_INFO, 72);
KV_ASSERT_OFFSET_ALL(VX_FLASH_COMP_INFO, version, 8);
KV_ASSERT_OFFSET_ALL(VX_FLASH_COMP_INFO, buildDate, 40);
KV_ASSERT_OFFSET_ALL(VX_FLASH_COMP_INFO, buildTime, 56);

// Presence bits, readable one by one or as a word. For example w = 0x31 sets bits 0, 4 and 5: bbu,
// memory and flash.
typedef union _VX_HW_PRESENT {
    U32 w;
    struct {
        U32 bbu : 1;
        U32 alarm : 1;
        U32 nvram : 1;
        U32 uart : 1;
        U32 memory : 1;
        U32 flash : 1;
        U32 TPM : 1;
        U32 expander : 1;
        // Eight named bits and these 24 make the 32-bit word. Naming another bit means shrinking
        // this run by one.
        U32 : 24;
    };
} VX_HW_PRESENT;
KV_ASSERT_SIZE_ALL(VX_HW_PRESENT, 4);

// The bit number is not the RAID level, so test the named bits. For example w = 0x24 sets bits 2
// and 5, which are raidLevel_5 and raidLevel_10.
typedef union _VX_RAID_LEVELS {
    U32 w;
    struct {
        U32 raidLevel_0 : 1;
        U32 raidLevel_1 : 1;
        U32 raidLevel_5 : 1;
        U32 raidLevel_1E : 1;
        U32 raidLevel_6 : 1;
        U32 raidLevel_10 : 1;
        U32 raidLevel_50 : 1;
        U32 raidLevel_60 : 1;
        U32 SRL_03 : 1;
        // Named in the negative, unlike its neighbours, so a loop that treats each set bit as a
        // supported level would misread it.
        U32 raidLevel_00_unsupported : 1;
        U32 raidLevel_1E_RLQ0 : 1;
        U32 raidLevel_1E0_RLQ0 : 1;
        U32 : 20;
    };
} VX_RAID_LEVELS;
KV_ASSERT_SIZE_ALL(VX_RAID_LEVELS, 4);

// The word mixes bits of opposite sense: most name something offered, while bits 15 to 17 name
// something denied. A plain test for nonzero therefore says nothing useful about the whole word.
typedef union _VX_ADAPTER_OPERATIONS {
    U32 w;
    struct {
        U32 rbldRate : 1;
        U32 ccRate : 1;
        U32 bgiRate : 1;
        U32 reconRate : 1;
        U32 patrolRate : 1;
        U32 alarmControl : 1;
        U32 clusterSupported : 1;
        U32 bbu : 1;
        U32 spanningAllowed : 1;
        U32 dedicatedHotSpares : 1;
        U32 revertibleHotSpares : 1;
        U32 foreignConfigImport : 1;
        U32 selfDiagnostic : 1;
        U32 allowMixedRedundancyOnArray : 1;
        U32 globalHotSpares : 1;
        U32 denySCSIPassthrough : 1;
        U32 denySMPPassthrough : 1;
        U32 denySTPPassthrough : 1;
        // Bit 18, mask 0x40000. It tells which reading of the shared port byte in VX_PD_INFO
        // applies: connectedPortNumbers when set, connectedPortBitmap when clear.
        U32 supportMoreThan8Phys : 1;
        U32 fwAndEventTimeInGMT : 1;
        U32 supportEnhForeignImport : 1;
        U32 supportEnclEnumeration : 1;
        U32 supportAllowedOps : 1;
        U32 abortCCOnError : 1;
        U32 supportMultipath : 1;
        U32 supportOddEveninRAID1E : 1;
        U32 supportSecurity : 1;
        U32 supportConfigPageModel : 1;
        U32 supportOCEwithNoDriveAddition : 1;
        U32 supportEKM : 1;
        U32 supportSnapshot : 1;
        // Bits 0 to 30 are taken, so this word has a single unnamed bit left.
        U32 : 1;
    };
} VX_ADAPTER_OPERATIONS;
KV_ASSERT_SIZE_ALL(VX_ADAPTER_OPERATIONS, 4);

// Bits 6 and 7 are denials among permissions: for denyLocate and denyCC a clear bit is the
// permissive value. The ten named bits and 22 unnamed ones fill the word.
typedef union _VX_LD_OPERATIONS {
    U32 w;
    struct {
        U32 readPolicy : 1;
        U32 writePolicy : 1;
        U32 ioPolicy : 1;
        U32 accessPolicy : 1;
        U32 diskCachePolicy : 1;
        U32 reconstruction : 1;
        U32 denyLocate : 1;
        U32 denyCC : 1;
        U32 allowCtrlEncryption : 1;
        U32 ldbbm : 1;
        U32 : 22;
    };
} VX_LD_OPERATIONS;
KV_ASSERT_SIZE_ALL(VX_LD_OPERATIONS, 4);

// Controller-wide word, found in VX_CTRL_INFO. The operations open to one particular drive are in
// VX_PD_ALLOWED_OPS, whose bits have other positions. Bits 3 to 7 here are denials, so clear is
// the permissive value.
typedef union _VX_PD_OPERATIONS {
    U32 w;
    struct {
        U32 forceOnline : 1;
        U32 forceOffline : 1;
        U32 forceRebuild : 1;
        U32 denyForceFailed : 1;
        U32 denyForceGoodBad : 1;
        U32 denyMissingReplace : 1;
        U32 denyClear : 1;
        U32 denyLocate : 1;
        U32 supportPowerState : 1;
        U32 setPowerStateForCfg : 1;
        U32 : 22;
    };
} VX_PD_OPERATIONS;
KV_ASSERT_SIZE_ALL(VX_PD_OPERATIONS, 4);

// Seven named bits and 25 unnamed ones. The first two concern drive interfaces and the others
// concern mixing or clustering, so one set bit does not imply another.
typedef union _VX_PD_MIX_SUPPORT {
    U32 w;
    struct {
        U32 ctrlSupportsSAS : 1;
        U32 ctrlSupportsSATA : 1;
        U32 allowMixInEnclosure : 1;
        U32 allowMixInLD : 1;
        U32 allowSataInCluster : 1;
        U32 allowSSDMixInLD : 1;
        U32 allowMixSSDHDDInLD : 1;
        U32 : 25;
    };
} VX_PD_MIX_SUPPORT;
KV_ASSERT_SIZE_ALL(VX_PD_MIX_SUPPORT, 4);

// A 16-bit word, unlike the other controller flag words. In VX_CTRL_INFO it shares four bytes with
// vxAPIVersion, so reading it as 32 bits would pull that version into the upper half.
typedef union _VX_ADAPTER_STATUS {
    U16 w;
    struct {
        U16 supportPdFwDownload : 1;
        U16 lockKeyAssigned : 1;
        U16 lockKeyFailed : 1;
        U16 lockKeyNotBackedup : 1;
        U16 biosNotDetected : 1;
        U16 cacheIsPinned : 1;
        U16 lockKeyRebootRequired : 1;
        U16 rollbackInProgress : 1;
        U16 : 8;
    };
} VX_ADAPTER_STATUS;
KV_ASSERT_SIZE_ALL(VX_ADAPTER_STATUS, 2);

// Two single bytes and a reserved half-word keep the record at four bytes, so pdOperations follows
// at 1512 + 4 = 1516 in VX_CTRL_INFO.
typedef struct _VX_STRIPE_SIZE_OPTIONS {
    U8 min;
    U8 max;
    U16 reserved;
} VX_STRIPE_SIZE_OPTIONS;
KV_ASSERT_SIZE_ALL(VX_STRIPE_SIZE_OPTIONS, 4);
KV_ASSERT_OFFSET_ALL(VX_STRIPE_SIZE_OPTIONS, max, 1);

// Switches named in both senses: copyBackDisabled and disableNCQ turn something off when set,
// enableJBOD turns something on. An all-zero word is therefore not "everything off". For example w
// = 0x2001 sets copyBackDisabled and enableJBOD.
typedef union _VX_CTRL_ON_OFF_PROPERTIES {
    U32 w;
    struct {
        U32 copyBackDisabled : 1;
        U32 SMARTerEnabled : 1;
        U32 prCorrectUnconfiguredAreas : 1;
        U32 useFdeOnly : 1;
        U32 disableNCQ : 1;
        U32 SSDSMARTerEnabled : 1;
        U32 SSDPatrolReadEnabled : 1;
        U32 enableSpinDownUnconfigured : 1;
        U32 autoEnhancedImport : 1;
        U32 enableSecretKeyControl : 1;
        U32 disableOnlineCtrlReset : 1;
        U32 allowBootWithPinnedCache : 1;
        U32 disableSpinDownHS : 1;
        U32 enableJBOD : 1;
        U32 disableCacheBypass : 1;
        U32 : 17;
    };
} VX_CTRL_ON_OFF_PROPERTIES;
KV_ASSERT_SIZE_ALL(VX_CTRL_ON_OFF_PROPERTIES, 4);

// Controller properties: embedded in VX_CTRL_INFO and the whole payload of
// the get/set controller properties commands.
typedef struct _VX_CTRL_PROP {
    // The set command carries all 64 bytes, so to change one property start from a record the get
    // command has filled. Fields left at zero or uninitialised would be sent along with the
    // intended change.
    U16 seqNum;
    U16 predFailPollInterval;
    U16 intThrottleCount;
    U16 intThrottleTimeUs;
    // Fourteen single-byte properties start here, at offset 8, and end at 21. That puts the
    // two-byte eccBucketLeakRate at 22; inserting or dropping one of them would shift everything
    // behind it.
    U8 rebuildRate;
    U8 patrolReadRate;
    U8 bgiRate;
    U8 ccRate;
    U8 reconRate;
    U8 cacheFlushInterval;
    U8 spinupDriveCount;
    U8 spinupDelay;
    U8 clusterEnable;
    U8 coercionMode;
    U8 alarmEnable;
    U8 disableAutoRebuild;
    U8 disableBatteryWarning;
    U8 eccBucketSize;
    U16 eccBucketLeakRate;
    U8 restoreHotSpareOnInsertion;
    U8 exposeEnclosureDevices;
    U8 maintainPdFailHistory;
    U8 disallowHostRequestReordering;
    U8 abortCCOnError;
    U8 loadBalanceMode;
    U8 disableAutoDetectBackplane;
    U8 snapVDSpace;
    // A full flag word among single bytes. Eight byte fields, 24 to 31, come before it, so it
    // starts at 32, or at 1536 + 32 = 1568 inside VX_CTRL_INFO.
    VX_CTRL_ON_OFF_PROPERTIES OnOffProperties;
    U8 autoSnapVDSpace;
    U8 viewSpace;
    U16 spinDownTime;
    // Completes 40 + 24 = 64 bytes. A property added at the end must shorten this array by its own
    // size.
    U8 reserved[24];
} VX_CTRL_PROP;
KV_ASSERT_SIZE_ALL(VX_CTRL_PROP, 64);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, predFailPollInterval, 2);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, intThrottleCount, 4);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, intThrottleTimeUs, 6);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, rebuildRate, 8);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, patrolReadRate, 9);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, bgiRate, 10);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, ccRate, 11);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, reconRate, 12);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, cacheFlushInterval, 13);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, spinupDriveCount, 14);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, spinupDelay, 15);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, clusterEnable, 16);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, coercionMode, 17);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, alarmEnable, 18);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, disableAutoRebuild, 19);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, disableBatteryWarning, 20);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, eccBucketLeakRate, 22);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, restoreHotSpareOnInsertion, 24);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, abortCCOnError, 28);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, snapVDSpace, 31);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, OnOffProperties, 32);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, autoSnapVDSpace, 36);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, spinDownTime, 38);
KV_ASSERT_OFFSET_ALL(VX_CTRL_PROP, reserved, 40);

// Controller information, returned by KV_GET_CTRL_INFO.
typedef struct _VX_CTRL_INFO {
    // The embedded records set the position of everything later: 32 + 72 + 72 = 176, the offset of
    // imageCheckWord. Resizing one of them breaks the checks of this record as well as its own.
    VX_PCI_INFO pci;
    VX_HOST_INTERFACE hostInterface;
    VX_DEVICE_INTERFACE deviceInterface;
    U32 imageCheckWord;
    // Counts the used entries of the table that follows. Limit it to VX_MAX_IMAGE_COMPONENTS
    // before using it as a loop bound, because the field can hold much larger values.
    U32 imageComponentCount;
    VX_FLASH_COMP_INFO imageComponent[VX_MAX_IMAGE_COMPONENTS];
    // The pending table has its own count, independent of imageComponentCount. Its entries start
    // at 764 and end at 764 + 576 = 1340, where maxArms begins.
    U32 pendingImageComponentCount;
    VX_FLASH_COMP_INFO pendingImageComponent[VX_MAX_IMAGE_COMPONENTS];
    U8 maxArms;
    U8 maxSpans;
    U8 maxArrays;
    U8 maxLDs;
    // From here texts and numbers alternate: 80 bytes of product name and 32 of serial number
    // bring the next field to 1344 + 112 = 1456. Limit reads of both texts by their array sizes.
    char productName[80];
    char serialNo[32];
    VX_HW_PRESENT hwPresent;
    U32 currentFwTime;
    U16 maxConcurrentCmds;
    U16 maxSGECount;
    U32 maxRequestSize;
    // The one 32-bit limit in a run of 16-bit ones. Two half-words before it keep it on a multiple
    // of four, at 1468.
    U16 ldPresentCount;
    U16 ldDegradedCount;
    U16 ldOfflineCount;
    U16 pdPresentCount;
    U16 pdDiskPresentCount;
    U16 pdDiskPredFailureCount;
    U16 pdDiskFailedCount;
    U16 nvramSize;
    U16 memorySize;
    U16 flashSize;
    U16 memCorrectableErrorCount;
    U16 memUnCorrectableErrorCount;
    U8 clusterPermitted;
    U8 clusterActive;
    U16 maxStripsPerIo;
    VX_RAID_LEVELS raidLevels;
    VX_ADAPTER_OPERATIONS adapterOperations;
    VX_LD_OPERATIONS ldOperations;
    VX_STRIPE_SIZE_OPTIONS stripeSizeOptions;
    VX_PD_OPERATIONS pdOperations;
    VX_PD_MIX_SUPPORT pdMixSupport;
    U16 eccBucketCount;
    // Filler that keeps the fields behind it in place: 1524 + 2 + 2 = 1528 for adapterStatus.
    U16 reserved2;
    VX_ADAPTER_STATUS adapterStatus;
    U16 vxAPIVersion;
    U16 vxAPIFwdCompatibility;
    U16 vxAPIBkwdCompatibility;
    // The same record the properties commands use, so one set of accessors serves both. It
    // occupies 1536 to 1599.
    VX_CTRL_PROP properties;
    char packageVersion[96];
    // Index with the port number less 8: port 10 is entry 2, at 1696 + 2 x 8 = 1712.
    U64 deviceInterfacePortAddr2[VX_MAX_PORTS]; // device ports 8 to 15
    U8 reserved3[128];
    U16 pdsForRaidLevels[16]; // min/max drive counts per RAID level, 6 reserved
    U16 maxPds;
    U16 maxDedHSPs;
    U16 maxGlobalHSPs;
    U16 ddfSize;
    U8 maxLdsPerArray;
    U8 partitionsInDDF;
    U8 lockKeyBinding;
    U8 maxPITsPerLd;
    U8 maxViewsPerLd;
    U8 maxTargetId;
    U16 maxBvlVdSize;
    U16 maxConfigurableSSCSize;
    U16 currentSSCsize;
    // Twelve bytes of text with no separate length, so stop at the array size if no zero is found
    // earlier.
    char expanderFwVersion[12];
    // Spare space up to the fixed 2048 bytes: 1952 + 96. New trailing fields have to be carved out
    // of it so that the total stays the same.
    U8 pad[96];
} VX_CTRL_INFO;
KV_ASSERT_SIZE_ALL(VX_CTRL_INFO, 2048);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci, 0);
// Offsets inside embedded records are checked from the start of the outer record too. That catches
// a change that keeps an inner record's size but reorders its members.
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci.vendorId, 0);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci.devId, 2);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci.subVendorId, 4);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci.subDevId, 6);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pci.reserved, 8);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, hostInterface, 32);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, hostInterface.portCount, 39);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, hostInterface.portAddr, 40);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, deviceInterface, 104);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, deviceInterface.type, 105);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, deviceInterface.portCount, 111);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, deviceInterface.portAddr, 112);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, imageCheckWord, 176);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, imageComponentCount, 180);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, imageComponent, 184);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pendingImageComponentCount, 760);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pendingImageComponent, 764);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxArms, 1340);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxSpans, 1341);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxArrays, 1342);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxLDs, 1343);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, productName, 1344);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, serialNo, 1424);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, hwPresent, 1456);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, currentFwTime, 1460);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxConcurrentCmds, 1464);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxSGECount, 1466);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxRequestSize, 1468);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, ldPresentCount, 1472);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, ldDegradedCount, 1474);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, ldOfflineCount, 1476);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdPresentCount, 1478);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdDiskPresentCount, 1480);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdDiskPredFailureCount, 1482);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdDiskFailedCount, 1484);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, nvramSize, 1486);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, memorySize, 1488);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, flashSize, 1490);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, memCorrectableErrorCount, 1492);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, memUnCorrectableErrorCount, 1494);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, clusterPermitted, 1496);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, clusterActive, 1497);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxStripsPerIo, 1498);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, raidLevels, 1500);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, adapterOperations, 1504);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, ldOperations, 1508);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, stripeSizeOptions.min, 1512);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, stripeSizeOptions.max, 1513);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdOperations, 1516);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdMixSupport, 1520);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, eccBucketCount, 1524);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, adapterStatus, 1528);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, vxAPIVersion, 1530);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, vxAPIBkwdCompatibility, 1534);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, properties, 1536);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, properties.OnOffProperties, 1568);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, packageVersion, 1600);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, deviceInterfacePortAddr2, 1696);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, reserved3, 1760);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pdsForRaidLevels, 1888);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxPds, 1920);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxDedHSPs, 1922);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxGlobalHSPs, 1924);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, ddfSize, 1926);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxLdsPerArray, 1928);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, partitionsInDDF, 1929);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, lockKeyBinding, 1930);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, maxTargetId, 1933);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, currentSSCsize, 1938);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, expanderFwVersion, 1940);
KV_ASSERT_OFFSET_ALL(VX_CTRL_INFO, pad, 1952);

// ---- manufacturing data (direct firmware command results) ---------------
// A packed manufacturing date; its parts are not read.
typedef struct _VX_MFC_DATE {
    // Wrapping the value in a struct makes it a type of its own, so it cannot be mixed with a
    // plain number by accident, while still taking two bytes.
    U16 w;
} VX_MFC_DATE;
KV_ASSERT_SIZE_ALL(VX_MFC_DATE, 2);

typedef struct _VX_MFC_MFG {
    // The two-byte date shifts the text after it to offset 2. The pieces add up to 2 + 16 + 2 + 8
    // + 4 = 32.
    VX_MFC_DATE mfgDate;
    char sn[16];
    VX_MFC_DATE reworkDate;
    char rev[8];
    U8 reserved[4];
} VX_MFC_MFG;
KV_ASSERT_SIZE_ALL(VX_MFC_MFG, 32);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG, sn, 2);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG, reworkDate, 18);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG, rev, 20);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG, reserved, 28);

// Battery FRU record.
typedef struct _VX_MFC_MFG_2 {
    // Eight characters may fill the array completely, so copy with an explicit length. The
    // remaining 24 bytes are reserved.
    char batteryFRU[8];
    U8 resv1[8];
    U8 resv2[16];
} VX_MFC_MFG_2;
KV_ASSERT_SIZE_ALL(VX_MFC_MFG_2, 32);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG_2, resv1, 8);
KV_ASSERT_OFFSET_ALL(VX_MFC_MFG_2, resv2, 16);

// =========================================================================
// Physical drives
// =========================================================================

typedef struct _VX_PD_REF {
    // The pair is embedded at the start of VX_PD_INFO, VX_ARRAY_PD and VX_SPARE, so a drive is
    // referred to in the same four-byte form in all of them.
    U16 deviceId;
    U16 seqNum;
} VX_PD_REF;
KV_ASSERT_SIZE_ALL(VX_PD_REF, 4);
KV_ASSERT_OFFSET_ALL(VX_PD_REF, seqNum, 2);

// One entry of the drive list. Bytes 4 and 5 carry the enclosure index and
// slot number only in event arguments; the drive list leaves them unused.
typedef struct _VX_PD_ADDRESS {
    U16 deviceId;
    // Test for 0xFFFF before looking this value up as an enclosure, since that value stands for no
    // device.
    U16 enclDeviceId; // 0xFFFF: no enclosure
    U8 enclIndex;
    U8 slotNumber;
    U8 scsiDevType;
    // One byte with two readings. A bitmap has a bit for each of eight ports and cannot express
    // more, so controllers with more phys use the other reading. VX_PD_INFO has the same union.
    union {
        U8 connectedPortBitmap;
        U8 connectedPortNumbers;
    };
    U64 sasAddr[2];
} VX_PD_ADDRESS;
KV_ASSERT_SIZE_ALL(VX_PD_ADDRESS, 24);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, enclDeviceId, 2);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, enclIndex, 4);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, slotNumber, 5);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, scsiDevType, 6);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, connectedPortBitmap, 7);
KV_ASSERT_OFFSET_ALL(VX_PD_ADDRESS, sasAddr, 8);

// Drive list: a header followed by `count` entries (the buffer is sized
// 8 + 24 x maxPds); sizeof gives the header alone.
typedef struct _VX_PD_LIST {
    // Entry i starts at 8 + 24 x i. With maxPds of 240, for example, the buffer needs 8 + 5760 =
    // 5768 bytes.
    U32 size;
    // Limit this by the number of entries the buffer was allocated for. The flexible array has no
    // bound of its own and sizeof does not include it.
    U32 count;
    VX_PD_ADDRESS addr[];
} VX_PD_LIST;
KV_ASSERT_SIZE_ALL(VX_PD_LIST, 8);
KV_ASSERT_OFFSET_ALL(VX_PD_LIST, count, 4);
KV_ASSERT_OFFSET_ALL(VX_PD_LIST, addr, 8);

// Standard inquiry data from byte 8 on.
typedef struct _SCSI_INQUIRY_DATA {
    // These are byte arrays of fixed width with no terminator. Text taken from them needs an
    // explicit length, or a product name would run on into the revision that follows it.
    U8 vendorID[8];
    U8 productID[16];
    U8 productRevLevel[4];
    U8 info[32];
} SCSI_INQUIRY_DATA;
KV_ASSERT_SIZE_ALL(SCSI_INQUIRY_DATA, 60);
KV_ASSERT_OFFSET_ALL(SCSI_INQUIRY_DATA, productID, 8);
KV_ASSERT_OFFSET_ALL(SCSI_INQUIRY_DATA, productRevLevel, 24);
KV_ASSERT_OFFSET_ALL(SCSI_INQUIRY_DATA, info, 28);

// Flag bits at the bottom and a four-bit code at the top. For example w = 0x2002 gives inVD = 1
// and intf = 2, since intf is w shifted right by 12.
typedef union _VX_PD_DDF_PD_TYPE {
    U16 w;
    struct {
        U16 forcedPDGUID : 1;
        U16 inVD : 1;
        U16 isGlobalSpare : 1;
        U16 isSpare : 1;
        U16 isForeign : 1;
        // Seven unnamed bits, 5 to 11, hold intf at bits 12 to 15. A new flag must shrink this gap
        // or the code would move.
        U16 : 7;
        U16 intf : 4;
    };
} VX_PD_DDF_PD_TYPE;
KV_ASSERT_SIZE_ALL(VX_PD_DDF_PD_TYPE, 2);

typedef struct _VX_PD_DDF_TYPE {
    VX_PD_DDF_PD_TYPE pdType;
    U16 reserved;
} VX_PD_DDF_TYPE;
KV_ASSERT_SIZE_ALL(VX_PD_DDF_TYPE, 4);

typedef struct _VX_PD_PATH_INFO {
    // Limit this to 2 before using it as an index bound, since sasAddr and connectorIndex have two
    // entries each.
    U8 count;
    U8 isPathBroken;
    U8 connectorIndex[2];
    U8 reserved[4];
    U64 sasAddr[2];
    U8 reserved2[16];
} VX_PD_PATH_INFO;
KV_ASSERT_SIZE_ALL(VX_PD_PATH_INFO, 40);
KV_ASSERT_OFFSET_ALL(VX_PD_PATH_INFO, isPathBroken, 1);
KV_ASSERT_OFFSET_ALL(VX_PD_PATH_INFO, connectorIndex, 2);
KV_ASSERT_OFFSET_ALL(VX_PD_PATH_INFO, sasAddr, 8);
KV_ASSERT_OFFSET_ALL(VX_PD_PATH_INFO, reserved2, 24);

// Progress word: the low 16 bits are the completed fraction in units of
// 1/VX_PROGRESS_FULL; the high half is not read.
typedef union _VX_PROGRESS {
    // To get a percentage, multiply before dividing: 32768 x 100 / 65535 = 50 in integer
    // arithmetic. Dividing first gives 0 for anything below full. The largest product, 6553500,
    // fits easily in 32 bits.
    U32 w;
    struct {
        // Little-endian order puts the low 16 bits first, which is why this member overlays the
        // low half of w. Using w itself as the fraction would include the unread upper half.
        U16 progress;
        U16 rsvd;
    };
} VX_PROGRESS;
KV_ASSERT_SIZE_ALL(VX_PROGRESS, 4);

// Four named bits against three progress words in VX_PD_PROGRESS, so bit positions cannot simply
// be turned into word positions here.
typedef union _VX_PD_PROGRESS_ACTIVE {
    U32 w;
    struct {
        U32 rbld : 1;
        U32 patrol : 1;
        U32 clear : 1;
        U32 copyBack : 1;
        U32 : 28;
    };
} VX_PD_PROGRESS_ACTIVE;
KV_ASSERT_SIZE_ALL(VX_PD_PROGRESS_ACTIVE, 4);

// Copy-back has no progress word of its own; it reports through `rbld`.
typedef struct _VX_PD_PROGRESS {
    // Look here first: the words below describe an operation only while its bit is set. For
    // example active.w = 0x08 is copyBack alone, and its fraction is then taken from rbld.
    VX_PD_PROGRESS_ACTIVE active;
    VX_PROGRESS rbld;
    VX_PROGRESS patrol;
    VX_PROGRESS clear;
    // Four unused progress words, 16 bytes, complete the 32-byte block. VX_PD_INFO depends on that
    // size for badBlockTableFull at 260 + 32 = 292.
    VX_PROGRESS reserved[4];
} VX_PD_PROGRESS;
KV_ASSERT_SIZE_ALL(VX_PD_PROGRESS, 32);
KV_ASSERT_OFFSET_ALL(VX_PD_PROGRESS, rbld, 4);
KV_ASSERT_OFFSET_ALL(VX_PD_PROGRESS, patrol, 8);
KV_ASSERT_OFFSET_ALL(VX_PD_PROGRESS, clear, 12);
KV_ASSERT_OFFSET_ALL(VX_PD_PROGRESS, reserved, 16);

// Operations allowed on a drive; also the whole KV_PD_ALLOWED_OPER_T.
typedef union _VX_PD_ALLOWED_OPS {
    // Most bits allow an operation when set, but foreignImportNotAllowed (bit 13) and
    // fwDownloadNotAllowed (bit 16) forbid one. An all-zero word thus withholds the operations and
    // leaves those two without a ban.
    U32 w;
    struct {
        U32 makeOnline : 1;
        U32 makeOffline : 1;
        U32 makeFailed : 1;
        U32 makeBad : 1;
        U32 makeUnconfigured : 1;
        U32 makeSpare : 1;
        U32 removeSpare : 1;
        U32 replaceMissing : 1;
        U32 markMissing : 1;
        U32 startRebuild : 1;
        U32 stopRebuild : 1;
        U32 locate : 1;
        U32 pdClear : 1;
        U32 foreignImportNotAllowed : 1;
        U32 startCopyBack : 1;
        U32 stopCopyBack : 1;
        U32 fwDownloadNotAllowed : 1;
        U32 reprovision : 1;
        U32 makeSystem : 1;
        U32 : 13;
    };
} VX_PD_ALLOWED_OPS;
KV_ASSERT_SIZE_ALL(VX_PD_ALLOWED_OPS, 4);

// Independent bits, so several can be set together: w = 0x07 is fdeCapable, fdeEnabled and
// secured, with locked clear.
typedef union _VX_PD_SECURITY {
    U16 w;
    struct {
        U16 fdeCapable : 1;
        U16 fdeEnabled : 1;
        U16 secured : 1;
        U16 locked : 1;
        U16 foreign : 1;
        U16 needsEKM : 1;
        U16 : 10;
    };
} VX_PD_SECURITY;
KV_ASSERT_SIZE_ALL(VX_PD_SECURITY, 2);

// Drive information, returned by KV_GET_PD_INFO.
typedef struct _VX_PD_INFO {
    VX_PD_REF ref;
    union {
        // The raw bytes and the split view cover the same 96 bytes: 8 of header, 60 of
        // SCSI_INQUIRY_DATA and 28 of tail. In the whole record inquiry.vendorID is therefore at 4
        // + 8 = 12.
        U8 inquiryData[96];
        struct {
            U8 inquiryHeader[8];
            SCSI_INQUIRY_DATA inquiry; // inquiry bytes 8 to 67
            U8 inquiryTail[28];
        };
    };
    U8 vpdPage83[64];
    U8 notSupported;
    U8 scsiDevType; // 0 = disk
    // Decide by supportMoreThan8Phys in the controller's adapterOperations before reading this
    // byte. Nothing in the drive record itself tells the two meanings apart.
    union {
        U8 connectedPortBitmap;
        U8 connectedPortNumbers; // when the controller supports more than 8 phys
    };
    U8 deviceSpeed;
    U32 mediaErrCount;
    U32 otherErrCount;
    U32 predFailCount;
    U32 lastPredFailEventSeqNum;
    // Two bytes wide, as in VX_ARRAY_PD, so the states of a drive and of an array member can be
    // compared directly.
    U16 fwState;
    U8 disabledForRemoval;
    U8 linkSpeed;
    VX_PD_DDF_TYPE state;
    VX_PD_PATH_INFO pathInfo;
    // The three 64-bit sizes sit side by side at 232, 240 and 248. They are separate values, so
    // code that compares drives must use the same one for both.
    U64 rawSize;
    U64 nonCoercedSize;
    U64 coercedSize;
    U16 enclDeviceId;
    U8 enclIndex;
    // Two names for the byte at 259. Writing one changes the other, and the record has no flag
    // here that says which one applies.
    union {
        U8 slotNumber;
        U8 enclConnectorIndex;
    };
    // Occupies 260 to 291. Its bits and words follow the drive rules, where copy-back shares the
    // rebuild word, not those of VX_LD_PROGRESS.
    VX_PD_PROGRESS progInfo;
    U8 badBlockTableFull;
    U8 unusableInCurrentConfig;
    // As long as vpdPage83 but not next to it: that array ends at 164 and this one starts at 294.
    // The two cannot be read as one 128-byte block.
    U8 vpdPage83Ext[64];
    U8 powerState;
    U8 enclPosition;
    VX_PD_ALLOWED_OPS allowedOps;
    U16 copyBackPartnerId;
    U16 enclPartnerDeviceId;
    VX_PD_SECURITY security;
    U8 mediaType;
    U8 notCertified;
    // The three bridge texts have the same widths as the vendor, product and revision fields of
    // SCSI_INQUIRY_DATA: 8, 16 and 4 bytes, again without a terminator. They come before
    // satBridgeExists in the record, so check that byte first.
    U8 bridgeVendor[8];
    U8 bridgeProductIdentification[16];
    U8 bridgeProductRevisionLevel[4];
    U8 satBridgeExists;
    U8 interfaceType;
    U8 pad[2];
    // Fills the record up to 404 + 108 = 512 bytes. A field added here must shorten it by the same
    // amount.
    U8 reserved1[108];
} VX_PD_INFO;
KV_ASSERT_SIZE_ALL(VX_PD_INFO, 512);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, ref.seqNum, 2);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, inquiryData, 4);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, inquiry.vendorID, 12);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, inquiry.productID, 20);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, vpdPage83, 100);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, notSupported, 164);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, scsiDevType, 165);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, connectedPortBitmap, 166);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, connectedPortNumbers, 166);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, deviceSpeed, 167);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, mediaErrCount, 168);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, otherErrCount, 172);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, predFailCount, 176);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, lastPredFailEventSeqNum, 180);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, fwState, 184);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, disabledForRemoval, 186);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, linkSpeed, 187);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, state, 188);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.count, 192);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.isPathBroken, 193);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.connectorIndex, 194);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.reserved, 196);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.sasAddr, 200);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pathInfo.reserved2, 216);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, rawSize, 232);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, nonCoercedSize, 240);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, coercedSize, 248);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, enclDeviceId, 256);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, enclIndex, 258);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, slotNumber, 259);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, progInfo, 260);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, progInfo.rbld, 264);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, progInfo.patrol, 268);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, progInfo.clear, 272);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, badBlockTableFull, 292);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, unusableInCurrentConfig, 293);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, vpdPage83Ext, 294);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, powerState, 358);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, enclPosition, 359);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, allowedOps, 360);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, copyBackPartnerId, 364);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, enclPartnerDeviceId, 366);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, security, 368);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, mediaType, 370);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, notCertified, 371);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, bridgeVendor, 372);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, bridgeProductIdentification, 380);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, bridgeProductRevisionLevel, 396);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, satBridgeExists, 400);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, interfaceType, 401);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, pad, 402);
KV_ASSERT_OFFSET_ALL(VX_PD_INFO, reserved1, 404);

// =========================================================================
// Logical drives
// =========================================================================

typedef struct _VX_LD_REF {
    // Four bytes like VX_PD_REF, but the identifier is one byte here and two bytes there.
    // Overlaying one reference on the other would merge the reserved byte into the identifier.
    U8 targetId;
    U8 reserved;
    U16 seqNum;
} VX_LD_REF;
KV_ASSERT_SIZE_ALL(VX_LD_REF, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_REF, seqNum, 2);

typedef struct _VX_LD_LIST_ENTRY {
    VX_LD_REF ref;
    U8 state;
    // Three filler bytes keep size at offset 8 and the entry at 16 bytes.
    U8 reserved[3];
    U64 size;
} VX_LD_LIST_ENTRY;
KV_ASSERT_SIZE_ALL(VX_LD_LIST_ENTRY, 16);
KV_ASSERT_OFFSET_ALL(VX_LD_LIST_ENTRY, state, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_LIST_ENTRY, size, 8);

typedef struct _VX_LD_LIST {
    // Limit this to VX_MAX_LDS before walking ldList. Unlike the drive list, the array has a fixed
    // length, so sizeof covers the complete record. Entry i starts at 8 + 16 x i.
    U32 ldCount;
    U32 reserved;
    VX_LD_LIST_ENTRY ldList[VX_MAX_LDS];
} VX_LD_LIST;
KV_ASSERT_SIZE_ALL(VX_LD_LIST, 1032);
KV_ASSERT_OFFSET_ALL(VX_LD_LIST, reserved, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_LIST, ldList, 8);

// Cache policy byte. The read and I/O policies are two-bit codes tested
// whole, so the byte is read through these masks.
typedef struct _VX_LD_CACHE_STRUCT {
    // The one-byte struct makes the default and the current policy the same type, so one decoder
    // handles both. For example b = 0x1D is write-back, adaptive read-ahead, write cache kept with
    // a bad battery, and direct I/O.
    U8 b;
} VX_LD_CACHE_STRUCT;
KV_ASSERT_SIZE_ALL(VX_LD_CACHE_STRUCT, 1);

// A single bit, so a plain bit test is enough here, unlike the read and I/O codes.
#define VX_LD_CACHE_WRITE_BACK 0x01u    // clear: write-through
// Mask first, then compare. Testing for 0x04 alone would also match the adaptive code 0x0C, which
// contains that bit. A masked value of zero is neither read-ahead nor adaptive.
#define VX_LD_CACHE_READ_MASK 0x0Cu
#define VX_LD_CACHE_READ_AHEAD 0x04u    // under VX_LD_CACHE_READ_MASK
#define VX_LD_CACHE_READ_ADAPTIVE 0x0Cu // under VX_LD_CACHE_READ_MASK
#define VX_LD_CACHE_BAD_BBU_WRITE 0x10u // write cache kept with a bad battery
// Both bits must be set for cached I/O. With just 0x20 or 0x40 set, the masked value differs from
// 0x60 and the policy counts as direct.
#define VX_LD_CACHE_IO_MASK 0x60u
#define VX_LD_CACHE_IO_CACHED 0x60u // under VX_LD_CACHE_IO_MASK; else direct

typedef struct _VX_LD_PROPERTIES {
    VX_LD_REF ldRef;
    // Copy at most 16 bytes and add the terminator in the destination. A name that uses all 16 is
    // followed immediately by the cache policy byte.
    char name[16]; // not necessarily terminated
    // The default and the current policy can differ, and they are not adjacent: offsets 20 and 23,
    // with the access and disk cache policies between them. Choose the one that answers the
    // question asked.
    VX_LD_CACHE_STRUCT defaultCachePolicy;
    U8 accessPolicy;
    U8 diskCachePolicy;
    VX_LD_CACHE_STRUCT currentCachePolicy;
    U8 noBGI;
    union {
        U8 flags;
        struct {
            U8 autoSnapshot : 1;
            U8 disableAutoDeleteOldestPIT : 1;
            U8 : 6;
        };
    };
    // Brings the properties to 32 bytes, so params starts at 32 in VX_LD_CONFIG.
    U8 reserved1[6];
} VX_LD_PROPERTIES;
KV_ASSERT_SIZE_ALL(VX_LD_PROPERTIES, 32);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, name, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, defaultCachePolicy, 20);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, accessPolicy, 21);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, diskCachePolicy, 22);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, currentCachePolicy, 23);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, noBGI, 24);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, flags, 25);
KV_ASSERT_OFFSET_ALL(VX_LD_PROPERTIES, reserved1, 26);

typedef struct _VX_LD_PARAMETERS {
    // The sixteen single-byte members starting here, plus 16 reserved bytes, make 32. A field
    // wider than a byte would have to come out of the reserved part.
    U8 PRL;
    U8 RLQ;
    U8 SRL;
    U8 stripeSize;
    U8 numDrives;
    // Number of valid entries in the span array of VX_LD_CONFIG. Limit it to VX_MAX_SPANS before
    // looping, because the byte can hold up to 255.
    U8 spanDepth;
    U8 state;
    U8 initState;
    U8 isConsistent;
    U8 isMorphing;
    U8 encryptionType;
    U8 isCachePinned;
    U8 badBlocksExist;
    U8 snapshotEnabled;
    U8 notReady;
    U8 isSSCD;
    U8 rsvd2[16];
} VX_LD_PARAMETERS;
KV_ASSERT_SIZE_ALL(VX_LD_PARAMETERS, 32);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, RLQ, 1);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, SRL, 2);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, stripeSize, 3);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, numDrives, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, spanDepth, 5);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, state, 6);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, initState, 7);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, encryptionType, 10);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, badBlocksExist, 12);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, isSSCD, 15);
KV_ASSERT_OFFSET_ALL(VX_LD_PARAMETERS, rsvd2, 16);

typedef struct _VX_SPAN {
    U64 startBlock;
    U64 numBlocks;
    // VX_ARRAY carries an arrayRef of the same width. Find the array by comparing these values;
    // its position in the configuration is a separate thing.
    U16 arrayRef;
    union {
        // Validity bit and state in one byte. Read state only when stateValid is set: flags = 0x07
        // gives stateValid 1 and state 3, while 0x06 gives the same state marked as not valid.
        U8 flags;
        struct {
            U8 stateValid : 1;
            U8 state : 7;
        };
    };
    U8 reserved[5];
} VX_SPAN;
KV_ASSERT_SIZE_ALL(VX_SPAN, 24);
KV_ASSERT_OFFSET_ALL(VX_SPAN, numBlocks, 8);
KV_ASSERT_OFFSET_ALL(VX_SPAN, arrayRef, 16);
KV_ASSERT_OFFSET_ALL(VX_SPAN, flags, 18);
KV_ASSERT_OFFSET_ALL(VX_SPAN, reserved, 19);

// One logical drive's configuration: also the element of the skipped
// logical drive section of VX_CONFIG_DATA.
typedef struct _VX_LD_CONFIG {
    // Properties and parameters take 32 bytes each, so the spans start at 64 and the record ends
    // at 64 + 192 = 256. The full span array is present even for a drive with one span.
    VX_LD_PROPERTIES properties;
    VX_LD_PARAMETERS params;
    VX_SPAN span[VX_MAX_SPANS]; // the first params.spanDepth are valid
} VX_LD_CONFIG;
KV_ASSERT_SIZE_ALL(VX_LD_CONFIG, 256);
KV_ASSERT_OFFSET_ALL(VX_LD_CONFIG, params, 32);
KV_ASSERT_OFFSET_ALL(VX_LD_CONFIG, span, 64);

// The bits are in the same order as the words of VX_LD_PROGRESS, so bit n belongs to the word at
// offset 4 + 4 x n. For example recon is bit 3 and its word is at 16.
typedef union _VX_LD_PROGRESS_ACTIVE {
    U32 w;
    struct {
        U32 cc : 1;
        U32 bgi : 1;
        U32 fgi : 1;
        U32 recon : 1;
        U32 : 28;
    };
} VX_LD_PROGRESS_ACTIVE;
KV_ASSERT_SIZE_ALL(VX_LD_PROGRESS_ACTIVE, 4);

typedef struct _VX_LD_PROGRESS {
    // Check the bit before trusting the matching word. Each of the four operations has a word of
    // its own, so several can be reported at once.
    VX_LD_PROGRESS_ACTIVE active;
    VX_PROGRESS cc;
    VX_PROGRESS bgi;
    VX_PROGRESS fgi;
    VX_PROGRESS recon;
    // With the reserved words the block is 4 + 16 + 16 = 36 bytes, four more than the drive
    // version, so the two must not be swapped.
    VX_PROGRESS reserved[4];
} VX_LD_PROGRESS;
KV_ASSERT_SIZE_ALL(VX_LD_PROGRESS, 36);
KV_ASSERT_OFFSET_ALL(VX_LD_PROGRESS, cc, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_PROGRESS, bgi, 8);
KV_ASSERT_OFFSET_ALL(VX_LD_PROGRESS, fgi, 12);
KV_ASSERT_OFFSET_ALL(VX_LD_PROGRESS, recon, 16);
KV_ASSERT_OFFSET_ALL(VX_LD_PROGRESS, reserved, 20);

// Each bit names an operation, not a state. enableSnapshot and disableSnapshot say what may be
// requested; whether snapshots are on is told by snapshotEnabled in VX_LD_PARAMETERS.
typedef union _VX_LD_ALLOWED_OPS {
    U32 w;
    struct {
        U32 startFGI : 1;
        U32 stopFGI : 1;
        U32 startCC : 1;
        U32 stopCC : 1;
        U32 startRecon : 1;
        U32 deleteLD : 1;
        U32 secure : 1;
        U32 enableSnapshot : 1;
        U32 disableSnapshot : 1;
        U32 rollbackPIT : 1;
        U32 createPITView : 1;
        U32 deleteView : 1;
        U32 enableAutoSnapshot : 1;
        U32 disableAutoSnapshot : 1;
        U32 SSCCacheable : 1;
        U32 : 17;
    };
} VX_LD_ALLOWED_OPS;
KV_ASSERT_SIZE_ALL(VX_LD_ALLOWED_OPS, 4);

// Logical drive information, returned by KV_GET_LD_INFO.
typedef struct _VX_LD_INFO {
    // The whole configuration comes first, so offsets inside it are the same in both records, for
    // example the name at 4. The size that follows is at 256.
    VX_LD_CONFIG ldConfig;
    U64 size;
    VX_LD_PROGRESS progInfo;
    U16 clusterOwnerDeviceId;
    // A byte of its own, separate from the recon bit in progInfo.active. The percentage comes from
    // the progress block, not from here.
    U8 reconstructActive;
    union {
        U8 flags;
        struct {
            U8 snapshotRepository : 1;
            U8 autoSnapshotEnabled : 1;
            U8 : 6;
        };
    };
    U8 logicalVPDPage83[64];
    VX_LD_ALLOWED_OPS allowedOps;
    // Completes 372 + 12 = 384 bytes.
    U8 reserved2[12];
} VX_LD_INFO;
KV_ASSERT_SIZE_ALL(VX_LD_INFO, 384);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, ldConfig.properties, 0);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, ldConfig.properties.name, 4);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, ldConfig.params, 32);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, ldConfig.span, 64);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, size, 256);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, progInfo, 264);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, progInfo.cc, 268);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, clusterOwnerDeviceId, 300);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, reconstructActive, 302);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, flags, 303);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, logicalVPDPage83, 304);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, allowedOps, 368);
KV_ASSERT_OFFSET_ALL(VX_LD_INFO, reserved2, 372);

// =========================================================================
// Configuration
// =========================================================================

typedef struct _VX_ARRAY_PD_ENCL {
    U8 pd;
    U8 slot;
} VX_ARRAY_PD_ENCL;
KV_ASSERT_SIZE_ALL(VX_ARRAY_PD_ENCL, 2);

// One member drive of an array.
typedef struct _VX_ARRAY_PD {
    // Reference, state and enclosure position make eight bytes, the stride of the member table in
    // VX_ARRAY.
    VX_PD_REF ref;
    U16 fwState;
    VX_ARRAY_PD_ENCL encl;
} VX_ARRAY_PD;
KV_ASSERT_SIZE_ALL(VX_ARRAY_PD, 8);
KV_ASSERT_OFFSET_ALL(VX_ARRAY_PD, fwState, 4);
KV_ASSERT_OFFSET_ALL(VX_ARRAY_PD, encl, 6);
KV_ASSERT_OFFSET_ALL(VX_ARRAY_PD, encl.slot, 7);

typedef struct _VX_ARRAY {
    U64 size;
    // Limit this to VX_MAX_ARRAY_PDS before walking the members. The table keeps its full length,
    // so unused entries still take up space and may hold stale data.
    U8 numDrives; // valid entries of pd
    U8 reserved;
    // The array's own identifier, the value that spans and spares use to point at it.
    U16 arrayRef;
    // Fills the header to 32 bytes, so member i starts at 32 + 8 x i.
    U8 pad[20];
    VX_ARRAY_PD pd[VX_MAX_ARRAY_PDS];
} VX_ARRAY;
KV_ASSERT_SIZE_ALL(VX_ARRAY, 288);
KV_ASSERT_OFFSET_ALL(VX_ARRAY, numDrives, 8);
KV_ASSERT_OFFSET_ALL(VX_ARRAY, arrayRef, 10);
KV_ASSERT_OFFSET_ALL(VX_ARRAY, pad, 12);
KV_ASSERT_OFFSET_ALL(VX_ARRAY, pd, 32);

typedef union _VX_SPARE_TYPE {
    // The whole byte is called type here instead of w. For example 0x03 is a dedicated and
    // revertible spare without enclosure affinity.
    U8 type;
    struct {
        U8 dedicated : 1;
        U8 revertible : 1;
        U8 enclAffinity : 1;
        U8 : 5;
    };
} VX_SPARE_TYPE;
KV_ASSERT_SIZE_ALL(VX_SPARE_TYPE, 1);

typedef struct _VX_SPARE {
    VX_PD_REF ref;
    VX_SPARE_TYPE spareType;
    U8 reserved[2];
    // Limit this to VX_MAX_SPARE_ARRAYS. The array is stored at full length, so a spare takes 40
    // bytes even when no array is listed.
    U8 arrayCount; // valid entries of arrayRef
    U16 arrayRef[VX_MAX_SPARE_ARRAYS];
} VX_SPARE;
KV_ASSERT_SIZE_ALL(VX_SPARE, 40);
KV_ASSERT_OFFSET_ALL(VX_SPARE, spareType, 4);
KV_ASSERT_OFFSET_ALL(VX_SPARE, reserved, 5);
KV_ASSERT_OFFSET_ALL(VX_SPARE, arrayCount, 7);
KV_ASSERT_OFFSET_ALL(VX_SPARE, arrayRef, 8);

// Configuration: this header, then arrayCount VX_ARRAY, logDrvCount
// VX_LD_CONFIG and sparesCount VX_SPARE, packed one after the other.
// sizeof gives the header alone; `size` is the size of the whole.
typedef struct _VX_CONFIG_DATA {
    // Use this to allocate or bound the buffer, because sizeof stops at the header. With two
    // arrays, one logical drive and one spare the parts add up to 32 + 576 + 256 + 40 = 904 bytes.
    U32 size;
    // The counts are also needed to find the later sections: logical drives start at 32 + 288 x
    // arrayCount, and spares 256 x logDrvCount after that. With two arrays and one logical drive
    // these are 608 and 864.
    U16 arrayCount;
    U16 arraySize;
    U16 logDrvCount;
    U16 logDrvSize;
    U16 sparesCount;
    U16 sparesSize;
    U8 reserved[16];
    // Types the first section only. Logical drives and spares have no member because their
    // position depends on the counts, so they are reached by byte address from here.
    VX_ARRAY array[];
} VX_CONFIG_DATA;
KV_ASSERT_SIZE_ALL(VX_CONFIG_DATA, 32);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, arrayCount, 4);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, arraySize, 6);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, logDrvCount, 8);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, logDrvSize, 10);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, sparesCount, 12);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, sparesSize, 14);
KV_ASSERT_OFFSET_ALL(VX_CONFIG_DATA, array, 32);

// A configuration of one array, one logical drive and one spare.
#define VX_CONFIG_DATA_ONE_OF_EACH_SIZE \
    (sizeof(VX_CONFIG_DATA) + sizeof(VX_ARRAY) + sizeof(VX_LD_CONFIG) + sizeof(VX_SPARE))
// The sum is 32 + 288 + 256 + 40. Checking it proves that the header counts without any array
// entry and that no padding enters between the parts.
static_assert(VX_CONFIG_DATA_ONE_OF_EACH_SIZE == 616, "one-of-each configuration size");

// =========================================================================
// Enclosures
// =========================================================================

typedef struct _VX_ENCL_INFO {
    U16 deviceId;
    U8 index;
    // Limit slot numbers to VX_MAX_ENCL_SLOTS before indexing pdId, since this byte can hold more
    // than 64.
    U8 slotCount;
    U8 psCount;
    U8 fanCount;
    U8 tempSensorCount;
    U8 alarmCount;
    U8 SIMCount;
    U8 isFault; // 1 = faulty
    U8 type;
    U8 reserved;
    U8 enclPosition;
    U8 enclConnectorIndex;
    U8 slotOffset; // number of the first slot
    U8 pdCount;
    // Both empty markers have to be tested; checking 0xFFFF alone would take 0x00FF for a real
    // drive id. Unused entries are still part of the record.
    U16 pdId[VX_MAX_ENCL_SLOTS]; // by slot number; 0x00FF or 0xFFFF: empty
} VX_ENCL_INFO;
KV_ASSERT_SIZE_ALL(VX_ENCL_INFO, 144);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, index, 2);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, slotCount, 3);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, psCount, 4);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, fanCount, 5);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, tempSensorCount, 6);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, alarmCount, 7);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, SIMCount, 8);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, isFault, 9);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, type, 10);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, enclPosition, 12);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, slotOffset, 14);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, pdCount, 15);
KV_ASSERT_OFFSET_ALL(VX_ENCL_INFO, pdId, 16);

typedef struct _VX_ENCL_LIST {
    // Limit this to VX_MAX_ENCL. Enclosure i starts at 8 + 144 x i, and the list always takes its
    // full 4616 bytes.
    U32 count;
    U32 pad;
    VX_ENCL_INFO encl[VX_MAX_ENCL];
} VX_ENCL_LIST;
KV_ASSERT_SIZE_ALL(VX_ENCL_LIST, 4616);
KV_ASSERT_OFFSET_ALL(VX_ENCL_LIST, pad, 4);
KV_ASSERT_OFFSET_ALL(VX_ENCL_LIST, encl, 8);

// =========================================================================
// Battery
// =========================================================================

// batteryType values that select the layout of VX_BBU_STATUS.detail.
#define VX_BBU_TYPE_IBBU 1 // detail.ibbu
// Compare batteryType with both values. For any other type neither named layout is selected, and
// the raw bytes of the detail union are all that can be used.
#define VX_BBU_TYPE_BBU 2  // detail.bbu

// Conditions that can occur together, so test bits, not the whole word. For example w = 0x48 is
// chargeActive and learnCycleActive.
typedef union _VX_BBU_FW_STATUS {
    U32 w;
    struct {
        U32 packMissing : 1;
        U32 voltageLow : 1;
        U32 temperatureHigh : 1;
        U32 chargeActive : 1;
        U32 dischargeActive : 1;
        U32 learnCycleRequested : 1;
        U32 learnCycleActive : 1;
        U32 learnCycleFailed : 1;
        U32 learnCycleTimeout : 1;
        U32 i2cErrorsDetected : 1;
        U32 : 22;
    };
} VX_BBU_FW_STATUS;
KV_ASSERT_SIZE_ALL(VX_BBU_FW_STATUS, 4);

// Status detail of battery type 1.
typedef struct _VX_IBBU_STATE {
    // The first two fields match those of VX_BBU_STATE in offset and width, so both types agree up
    // to byte 4 and differ after it. Offset 8 is chargingCurrent here but fullChargeCapacity
    // there.
    U16 gasGuageStatus;
    U16 relativeStateOfCharge;
    U8 pad0[4];
    U16 chargingCurrent;
    U16 absoluteStateOfCharge;
    U16 maxError;
    U8 reserved[18];
} VX_IBBU_STATE;
KV_ASSERT_SIZE_ALL(VX_IBBU_STATE, 32);
KV_ASSERT_OFFSET_ALL(VX_IBBU_STATE, relativeStateOfCharge, 2);
KV_ASSERT_OFFSET_ALL(VX_IBBU_STATE, chargingCurrent, 8);
KV_ASSERT_OFFSET_ALL(VX_IBBU_STATE, absoluteStateOfCharge, 10);
KV_ASSERT_OFFSET_ALL(VX_IBBU_STATE, maxError, 12);
KV_ASSERT_OFFSET_ALL(VX_IBBU_STATE, reserved, 14);

// Status detail of battery type 2.
typedef struct _VX_BBU_STATE {
    U16 gasGuageStatus;
    U16 relativeStateOfCharge;
    U16 chargerStatus;
    U16 remainingCapacity;
    U16 fullChargeCapacity;
    // Two single bytes at 10 and 11, where the other battery type keeps the 16-bit
    // absoluteStateOfCharge. Reading the wrong layout gives plausible but meaningless numbers.
    U8 isSOHGood;
    U8 autoLearnModeSupport;
    U8 reserved[20];
} VX_BBU_STATE;
KV_ASSERT_SIZE_ALL(VX_BBU_STATE, 32);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, relativeStateOfCharge, 2);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, chargerStatus, 4);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, remainingCapacity, 6);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, fullChargeCapacity, 8);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, isSOHGood, 10);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, autoLearnModeSupport, 11);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATE, reserved, 12);

typedef union _VX_BBU_STATUS_DETAIL {
    VX_IBBU_STATE ibbu; // batteryType VX_BBU_TYPE_IBBU
    VX_BBU_STATE bbu;   // batteryType VX_BBU_TYPE_BBU
    // Raw view that fixes the union at 32 bytes and allows a dump when the type is unknown.
    U8 b[32];
} VX_BBU_STATUS_DETAIL;
KV_ASSERT_SIZE_ALL(VX_BBU_STATUS_DETAIL, 32);

typedef struct _VX_BBU_STATUS {
    // Read this before touching detail, since it alone decides which member of the union is
    // meaningful.
    U8 batteryType;
    U8 reserved;
    U16 voltage;
    // Signed, unlike the voltage and temperature beside it. The raw value 0xFF38 reads as -200; an
    // unsigned type would turn it into 65336.
    S16 current;
    U16 temperature;
    VX_BBU_FW_STATUS fwStatus;
    // Pads the common part to 12 + 20 = 32 bytes, so detail fills the second half of the record.
    U8 pad[20];
    VX_BBU_STATUS_DETAIL detail;
} VX_BBU_STATUS;
KV_ASSERT_SIZE_ALL(VX_BBU_STATUS, 64);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, voltage, 2);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, current, 4);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, temperature, 6);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, fwStatus, 8);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, pad, 12);
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, detail, 32);
// Checks through both the union and its member: 32 for detail plus 4 for the field.
KV_ASSERT_OFFSET_ALL(VX_BBU_STATUS, detail.bbu.chargerStatus, 36);

typedef struct _VX_BBU_CAPACITY_INFO {
    // Eleven two-byte values fill 22 bytes and the reserved tail completes 48. The charge and
    // maxError fields also occur in the status details, but at other offsets, so the records
    // cannot share a cast.
    U16 relativeStateOfCharge;
    U16 absoluteStateOfCharge;
    U16 remainingCapacity;
    U16 fullChargeCapacity;
    U16 runTimeToEmpty;
    U16 averageTimeToEmpty;
    U16 averageTimeToFull;
    U16 cycleCount;
    U16 maxError;
    U16 remainingCapacityAlarm;
    U16 reminingTimeAlarm;
    U8 reserved[26];
} VX_BBU_CAPACITY_INFO;
KV_ASSERT_SIZE_ALL(VX_BBU_CAPACITY_INFO, 48);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, absoluteStateOfCharge, 2);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, remainingCapacity, 4);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, fullChargeCapacity, 6);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, runTimeToEmpty, 8);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, averageTimeToEmpty, 10);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, averageTimeToFull, 12);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, cycleCount, 14);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, maxError, 16);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, remainingCapacityAlarm, 18);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, reminingTimeAlarm, 20);
KV_ASSERT_OFFSET_ALL(VX_BBU_CAPACITY_INFO, reserved, 22);

typedef struct _VX_BBU_DESIGN_INFO {
    // Four bytes wide, whereas VX_MFC_DATE has two, so the two dates are not interchangeable.
    U32 mfgDate; // packed manufacturing date
    U16 designCapacity;
    U16 designVoltage;
    U16 specificationInfo;
    U16 serialNumber;
    U16 packStatConfiguration;
    // The name texts are fixed at 12 and 8 bytes and run directly into each other at offset 26.
    // Give the length explicitly when copying them.
    char mfgName[12];
    char deviceName[8];
    // An odd length of five puts mfgData at the odd offset 39. That is fine for byte arrays, but a
    // wider field placed there would be unaligned.
    U8 deviceChemistry[5];
    U8 mfgData[8];
    U8 reserved[17];
} VX_BBU_DESIGN_INFO;
KV_ASSERT_SIZE_ALL(VX_BBU_DESIGN_INFO, 64);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, designCapacity, 4);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, designVoltage, 6);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, specificationInfo, 8);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, serialNumber, 10);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, packStatConfiguration, 12);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, mfgName, 14);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, deviceName, 26);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, deviceChemistry, 34);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, mfgData, 39);
KV_ASSERT_OFFSET_ALL(VX_BBU_DESIGN_INFO, reserved, 47);

typedef struct _VX_BBU_PROPERTIES {
    // Two 32-bit values and two single bytes, then 22 reserved bytes up to 32. Clear the reserved
    // part when building a record from scratch, so that no leftover memory is passed on.
    U32 autoLearnPeriod;
    U32 nextLearnTime;
    U8 learnDelayInterval;
    U8 autoLearnMode;
    U8 reserved[22];
} VX_BBU_PROPERTIES;
KV_ASSERT_SIZE_ALL(VX_BBU_PROPERTIES, 32);
KV_ASSERT_OFFSET_ALL(VX_BBU_PROPERTIES, nextLearnTime, 4);
KV_ASSERT_OFFSET_ALL(VX_BBU_PROPERTIES, learnDelayInterval, 8);
KV_ASSERT_OFFSET_ALL(VX_BBU_PROPERTIES, autoLearnMode, 9);
KV_ASSERT_OFFSET_ALL(VX_BBU_PROPERTIES, reserved, 10);

#pragma pack(pop)

#endif
