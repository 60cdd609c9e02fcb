// Library-level records of the storage library interface: the command
// record and its references, controller lists, library version, direct
// firmware command input. Byte-exact little-endian layouts.
#ifndef KOVANAQZ_KOVANA_H
#define KOVANAQZ_KOVANA_H

#include <stddef.h>

#include "types.h"

// ---- command groups and commands --------------------------------------
enum KV_CMD_TYPE : U8 {
    KV_CMD_TYPE_LIB = 0,
    KV_CMD_TYPE_CTRL = 1,
    KV_CMD_TYPE_PD = 2,
    KV_CMD_TYPE_LD = 3,
    KV_CMD_TYPE_CONFIG = 4,
    KV_CMD_TYPE_BBU = 5,
    KV_CMD_TYPE_PASSTHRU = 6,
    KV_CMD_TYPE_EVENT = 7,
    KV_CMD_TYPE_ENCL = 8,
};

// A command is its group in the high byte and its number within the group
// in the low byte.
enum KV_COMMAND : U16 {
    KV_GET_CTRL_LIST = 0x0000,
    KV_REGISTER_AEN = 0x0001,
    KV_UNREGISTER_AEN = 0x0002,
    KV_GET_LIB_VERSION = 0x0004,
    KV_CLEAN_UP_LIB = 0x0009,
    KV_GET_CTRL_INFO = 0x0100,
    KV_GET_CTRL_PROPERTIES = 0x0101,
    KV_SET_CTRL_PROPERTIES = 0x0102,
    KV_GET_PD_LIST = 0x0104,
    KV_GET_ENCL_LIST = 0x0105,
    KV_GET_TOPOLOGY = 0x0106,
    KV_GET_LD_LIST = 0x010D,
    KV_GET_DRIVER_VERSION = 0x0113,
    KV_GET_PD_INFO = 0x0200,
    KV_GET_PD_ALLOWED_OPS = 0x0214,
    KV_GET_LD_INFO = 0x0300,
    KV_GET_LD_PROPERTIES = 0x0301,
    KV_SET_LD_PROPERTIES = 0x0302,
    KV_GET_CONFIG = 0x0400,
    KV_GET_BBU_STATUS = 0x0500,
    KV_GET_BBU_CAPACITY_INFO = 0x0501,
    KV_GET_BBU_DESIGN_INFO = 0x0502,
    KV_GET_BBU_PROPERTIES = 0x0504,
    KV_DCMD_PASSTHRU = 0x0603,
    KV_GET_EVENT_LOG_INFO = 0x0700,
    KV_GET_ENCL_STATUS = 0x0801,
};

static inline U8 KV_CMD_TYPE_OF(KV_COMMAND c) { return (U8)(c >> 8); }
static inline U8 KV_CMD_OF(KV_COMMAND c) { return (U8)(c & 0xFF); }
static inline KV_COMMAND KV_COMMAND_OF(U8 cmdType, U8 cmd) {
    return (KV_COMMAND)(((U16)cmdType << 8) | cmd);
}

// Controller id: number in bits 0-23, library type in bits 24-31.
#define KV_CTRL_NUMBER(id) ((U32)(id) & 0x00FFFFFFu)
#define KV_CTRL_LIBTYPE(id) ((U32)(id) >> 24)
#define KV_MAKE_CTRL_ID(type, number) ((((U32)(type) & 0xFFu) << 24) | ((U32)(number) & 0x00FFFFFFu))

#pragma pack(push, 1)

typedef struct _KV_CTRL_ID {
    U32 ctrlId : 24;
    U32 libType : 8;
} KV_CTRL_ID;
KV_ASSERT_SIZE_ALL(KV_CTRL_ID, 4);

// ---- references (the 8-byte union at offset 8 of the command record) ----
typedef struct _KV_PD_REF {
    U16 deviceId;
    U16 seqNum;
    U32 rsvd;
} KV_PD_REF;
KV_ASSERT_SIZE_ALL(KV_PD_REF, 8);

typedef struct _KV_ENCL_REF {
    U16 deviceId;
    U8 elementIndex;
    U8 rsvd[5];
} KV_ENCL_REF;
KV_ASSERT_SIZE_ALL(KV_ENCL_REF, 8);
KV_ASSERT_OFFSET_ALL(KV_ENCL_REF, elementIndex, 2);

typedef struct _KV_ARRAY_REF {
    U16 seqNum;
    U16 ref;
    U32 rsvd;
} KV_ARRAY_REF;
KV_ASSERT_SIZE_ALL(KV_ARRAY_REF, 8);

typedef struct _KV_LD_REF {
    U16 seqNum;
    U8 targetId;
    U8 rsvd[5];
} KV_LD_REF;
KV_ASSERT_SIZE_ALL(KV_LD_REF, 8);
KV_ASSERT_OFFSET_ALL(KV_LD_REF, targetId, 2);

typedef struct _KV_EVENT_REF {
    U32 seqNum;
    U32 reserved;
} KV_EVENT_REF;
KV_ASSERT_SIZE_ALL(KV_EVENT_REF, 8);

typedef struct _KV_CONFIG_GUID_REF {
    U8 GUIDIndex;
    U8 reserved[7];
} KV_CONFIG_GUID_REF;
KV_ASSERT_SIZE_ALL(KV_CONFIG_GUID_REF, 8);

typedef union _KV_GENERIC_REF {
    U8 ref_1b[8];
    U16 ref_2b[4];
    U32 ref_4b[2];
    U64 ref_8b;
} KV_GENERIC_REF;
KV_ASSERT_SIZE_ALL(KV_GENERIC_REF, 8);

// ---- the command record ------------------------------------------------
typedef struct _KV_LIB_CMD_PARAM_T {
    U8 cmdType;
    U8 cmd;
    U16 reserved0;
    U32 ctrlId;
    union {
        KV_PD_REF pdRef;
        KV_ENCL_REF enclRef;
        KV_ARRAY_REF arrayRef;
        KV_LD_REF ldRef;
        KV_EVENT_REF evtRef;
        KV_CONFIG_GUID_REF configGUIDRef;
        KV_GENERIC_REF genRef;
    };
    union {
        U8 cmdParam_1b[8];
        U16 cmdParam_2b[4];
        U32 cmdParam_4b[2];
        U64 cmdParam_8b;
        void* pCmdParam;
    };
    U32 reserved1;
    U32 dataSize;
    void* pData;
} KV_LIB_CMD_PARAM_T;
KV_ASSERT_SIZE(KV_LIB_CMD_PARAM_T, 36);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, cmd, 1);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, ctrlId, 4);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, pdRef, 8);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, cmdParam_4b, 16);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, reserved1, 24);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, dataSize, 28);
KV_ASSERT_OFFSET_ALL(KV_LIB_CMD_PARAM_T, pData, 32);

// Entry function of a storage library.
typedef U32 (*pProcessLibCommand)(KV_LIB_CMD_PARAM_T* libCmdParam);

// ---- per-library controller list -----------------------------------------
#define KV_MAX_CTRL_PER_LIB 16

typedef struct _KV_CTRL_LIST_T {
    U16 count;
    U8 flags;
    U8 reserved;
    union {
        U32 ctrlId[KV_MAX_CTRL_PER_LIB];
        KV_CTRL_ID cl[KV_MAX_CTRL_PER_LIB];
    };
} KV_CTRL_LIST_T;
KV_ASSERT_SIZE_ALL(KV_CTRL_LIST_T, 68);
KV_ASSERT_OFFSET_ALL(KV_CTRL_LIST_T, flags, 2);
KV_ASSERT_OFFSET_ALL(KV_CTRL_LIST_T, ctrlId, 4);

// ---- library version -------------------------------------------------------
typedef struct _KV_LIB_VER_T {
    char minor[4];
    char major[8];
} KV_LIB_VER_T;
KV_ASSERT_SIZE_ALL(KV_LIB_VER_T, 12);
KV_ASSERT_OFFSET_ALL(KV_LIB_VER_T, major, 4);

// ---- direct firmware command input ---------------------------------------
typedef struct _KV_DCMD_INPUT_T {
    U32 dataTransferLength;
    U32 opCode;
    U32 controlCode;
    U8 flags;
    U8 reserved[3];
    union {
        U8 b[12];
        U16 s[6];
        U32 w[3];
    } mbox;
    void* pData;
} KV_DCMD_INPUT_T;
KV_ASSERT_SIZE(KV_DCMD_INPUT_T, 32);
KV_ASSERT_OFFSET_ALL(KV_DCMD_INPUT_T, opCode, 4);
KV_ASSERT_OFFSET_ALL(KV_DCMD_INPUT_T, flags, 12);
KV_ASSERT_OFFSET_ALL(KV_DCMD_INPUT_T, mbox, 16);
KV_ASSERT_OFFSET_ALL(KV_DCMD_INPUT_T, pData, 28);

#pragma pack(pop)

// ===========================================================================
// Event, enclosure status and topology records.
// ===========================================================================

#include "event.h"
#include "ses.h"
#include "vx.h"

#define KV_MAX_REG_AEN_CTRL 16
#define KV_ENCL_STATUS_BUF_SIZE 1024
#define KV_TOPOLOGY_BUF_SIZE 16384
#define KV_TOPOLOGY_HEAD_MAX_PHY 16

// attachedDeviceType of a topology phy entry. Any other value is a phy
// with nothing to walk into.
enum KV_TOPOLOGY_ATTACHED_TYPE : U8 {
    KV_TOPOLOGY_ATTACHED_NONE = 0,
    KV_TOPOLOGY_ATTACHED_EXPANDER_2 = 2, // both 2 and 3 are expanders
    KV_TOPOLOGY_ATTACHED_EXPANDER_3 = 3,
    KV_TOPOLOGY_ATTACHED_END_DEVICE = 4,
};

#pragma pack(push, 1)

// ---- events ------------------------------------------------------------------
// One event, handed by pointer to the registered callback.
typedef struct _KV_EVENT_DETAIL_T {
    U16 status; // 0: a delivered event; otherwise an error report
    U8 reserved;
    U8 reserved1;
    U32 ctrlId;
    U32 registrationId;
    VX_EVT_DETAIL evtDetail;
} KV_EVENT_DETAIL_T;
KV_ASSERT_SIZE_ALL(KV_EVENT_DETAIL_T, 268);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, reserved1, 3);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, ctrlId, 4);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, registrationId, 8);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, evtDetail, 12);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, evtDetail.code, 20);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, evtDetail.cl, 24);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, evtDetail.args, 44);
KV_ASSERT_OFFSET_ALL(KV_EVENT_DETAIL_T, evtDetail.description, 140);

// Event callback called by the storage library on its own thread.
typedef int (*pCallBackFunc)(KV_EVENT_DETAIL_T* pEventDetail);

// One controller of a registration.
typedef struct _KV_REG_AEN_INFO_T {
    U32 ctrlId;
    VX_EVT_CLASS_LOCALE eventMask;
    U32 evtSeqNum; // first sequence number to deliver
} KV_REG_AEN_INFO_T;
KV_ASSERT_SIZE_ALL(KV_REG_AEN_INFO_T, 12);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_INFO_T, eventMask, 4);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_INFO_T, evtSeqNum, 8);

// Input of KV_REGISTER_AEN, passed through pCmdParam.
typedef struct _KV_REG_AEN_INPUT_T {
    U32 count;
    KV_REG_AEN_INFO_T regAenInfo[KV_MAX_REG_AEN_CTRL];
    pCallBackFunc pFunc;
} KV_REG_AEN_INPUT_T;
KV_ASSERT_SIZE(KV_REG_AEN_INPUT_T, 200);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_INPUT_T, regAenInfo, 4);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_INPUT_T, pFunc, 196);

// Returned by KV_REGISTER_AEN.
typedef struct _KV_REG_AEN_OUTPUT_T {
    U32 regCtrlCount;
    U32 regCtrlId[KV_MAX_REG_AEN_CTRL];
    U32 uniqueId; // needed to cancel the registration
} KV_REG_AEN_OUTPUT_T;
KV_ASSERT_SIZE_ALL(KV_REG_AEN_OUTPUT_T, 72);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_OUTPUT_T, regCtrlId, 4);
KV_ASSERT_OFFSET_ALL(KV_REG_AEN_OUTPUT_T, uniqueId, 68);

// One stored registration.
typedef struct _KVT_AEN_INFO {
    U32 valid;
    KV_REG_AEN_OUTPUT_T regAenOutput;
    VX_EVT_CLASS_LOCALE eventMask[KV_MAX_REG_AEN_CTRL];
} KVT_AEN_INFO;
KV_ASSERT_SIZE_ALL(KVT_AEN_INFO, 140);
KV_ASSERT_OFFSET_ALL(KVT_AEN_INFO, regAenOutput, 4);
KV_ASSERT_OFFSET_ALL(KVT_AEN_INFO, eventMask, 76);

// ---- physical drive allowed operations ---------------------------------
// Result of KV_GET_PD_ALLOWED_OPS: the same word as VX_PD_INFO.allowedOps.
typedef VX_PD_ALLOWED_OPS KV_PD_ALLOWED_OPER_T;
KV_ASSERT_SIZE_ALL(KV_PD_ALLOWED_OPER_T, 4);

// ---- enclosure status ----------------------------------------------------
// Every element entry is the element's SES status element followed by the
// library's status code.
typedef struct _KV_SLOT_STATUS_T {
    SES_ELMT_STS sesSlotStatusPage;
    U32 slotStatusVal;
} KV_SLOT_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_SLOT_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_SLOT_STATUS_T, slotStatusVal, 4);

typedef struct _KV_POWER_SUPPLY_STATUS_T {
    SES_ELMT_STS sesPowerSupplyStatusPage;
    U32 psStatusVal;
} KV_POWER_SUPPLY_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_POWER_SUPPLY_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_POWER_SUPPLY_STATUS_T, psStatusVal, 4);

typedef struct _KV_FAN_STATUS_T {
    SES_ELMT_STS sesFanStatusPage;
    U32 fanStatusVal;
} KV_FAN_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_FAN_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_FAN_STATUS_T, fanStatusVal, 4);

typedef struct _KV_TEMP_SENSOR_STATUS_T {
    SES_ELMT_TEMP_SNSR_STS sesTempSensorStatusPage;
    U32 tempSensorStatusVal;
} KV_TEMP_SENSOR_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_TEMP_SENSOR_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_TEMP_SENSOR_STATUS_T, sesTempSensorStatusPage.temperature, 2);
KV_ASSERT_OFFSET_ALL(KV_TEMP_SENSOR_STATUS_T, tempSensorStatusVal, 4);

typedef struct _KV_ALARM_STATUS_T {
    SES_ELMT_STS sesAlarmStatusPage;
    U32 alarmStatusVal;
} KV_ALARM_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_ALARM_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_ALARM_STATUS_T, alarmStatusVal, 4);

typedef struct _KV_SIM_STATUS_T {
    SES_ELMT_STS sesSIMPage;
    U32 simStatusVal;
} KV_SIM_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_SIM_STATUS_T, 8);
KV_ASSERT_OFFSET_ALL(KV_SIM_STATUS_T, simStatusVal, 4);

typedef union _KV_ENCL_ELEMENT_STATUS_T {
    KV_SLOT_STATUS_T slot;
    KV_POWER_SUPPLY_STATUS_T ps;
    KV_FAN_STATUS_T fan;
    KV_TEMP_SENSOR_STATUS_T ts;
    KV_ALARM_STATUS_T alarm;
    KV_SIM_STATUS_T sim;
} KV_ENCL_ELEMENT_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_ENCL_ELEMENT_STATUS_T, 8);

// Returned by KV_GET_ENCL_STATUS into a KV_ENCL_STATUS_BUF_SIZE buffer: the
// counts, then the entries of slots, power supplies, fans, temperature
// sensors, alarms and SIMs in that order. sizeof gives the header alone.
typedef struct _KV_ENCL_STATUS_T {
    U32 size;
    U32 slotCount;
    U32 psCount;
    U32 fanCount;
    U32 tsCount;
    U32 alarmCount;
    U32 simCount;
    KV_ENCL_ELEMENT_STATUS_T entries[];
} KV_ENCL_STATUS_T;
KV_ASSERT_SIZE_ALL(KV_ENCL_STATUS_T, 28);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, slotCount, 4);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, psCount, 8);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, fanCount, 12);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, tsCount, 16);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, alarmCount, 20);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, simCount, 24);
KV_ASSERT_OFFSET_ALL(KV_ENCL_STATUS_T, entries, 28);

// Entries that fit in the status buffer after its header.
#define KV_ENCL_STATUS_MAX_ENTRIES \
    ((KV_ENCL_STATUS_BUF_SIZE - sizeof(KV_ENCL_STATUS_T)) / sizeof(KV_ENCL_ELEMENT_STATUS_T))
static_assert(KV_ENCL_STATUS_MAX_ENTRIES == 124, "enclosure status entries");

// ---- topology -------------------------------------------------------------
// Nodes lie in one buffer, the head at offset 0, and point at each other by
// byte offset from the start of the buffer.

// Device bitmap of an expander or end device; only bits 0-7 mean anything.
typedef union _KV_TOPOLOGY_DEVICE_BITMAP {
    U32 deviceWord;
    struct {
        U32 sspInitiator : 1;
        U32 stpInitiator : 1;
        U32 smpInitiator : 1;
        U32 sataHost : 1;
        U32 sspTarget : 1;
        U32 stpTarget : 1;
        U32 smpTarget : 1;
        U32 sataDevice : 1;
        U32 : 24;
    };
} KV_TOPOLOGY_DEVICE_BITMAP;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_DEVICE_BITMAP, 4);

typedef struct _KV_TOPOLOGY_HEAD_PHY_T {
    U8 attachedPhyId;
    U8 attachedDeviceType;
    U16 attachedDeviceOffset;
    union {
        U8 flags;
        struct {
            U8 isDisabled : 1;
            U8 : 7;
        };
    };
    U8 reserved[3];
} KV_TOPOLOGY_HEAD_PHY_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_HEAD_PHY_T, 8);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_PHY_T, attachedDeviceType, 1);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_PHY_T, attachedDeviceOffset, 2);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_PHY_T, flags, 4);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_PHY_T, reserved, 5);

typedef struct _KV_TOPOLOGY_HEAD_NODE_T {
    U8 deviceType;
    U8 reserved;
    U16 totalSize;
    U8 reserved1[3];
    U8 numPhy;
    KV_TOPOLOGY_HEAD_PHY_T phyList[KV_TOPOLOGY_HEAD_MAX_PHY];
} KV_TOPOLOGY_HEAD_NODE_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_HEAD_NODE_T, 136);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_NODE_T, totalSize, 2);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_NODE_T, reserved1, 4);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_NODE_T, numPhy, 7);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_HEAD_NODE_T, phyList, 8);

// Type and phy id swap places against the head's phy entry.
typedef struct _KV_TOPOLOGY_EXPANDER_PHY_T {
    U8 attachedDeviceType;
    U8 attachedPhyId;
    U8 reserved[2];
    U16 attachedDeviceOffset;
    U16 reserved1;
} KV_TOPOLOGY_EXPANDER_PHY_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_EXPANDER_PHY_T, 8);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_PHY_T, attachedPhyId, 1);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_PHY_T, reserved, 2);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_PHY_T, attachedDeviceOffset, 4);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_PHY_T, reserved1, 6);

// An expander: sizeof gives the fixed part; numPhy entries follow.
typedef struct _KV_TOPOLOGY_EXPANDER_NODE_T {
    U8 deviceType;
    U8 numPhy;
    U8 reserved[2];
    KV_TOPOLOGY_DEVICE_BITMAP deviceBitMap;
    U64 sasAddr;
    KV_TOPOLOGY_EXPANDER_PHY_T phyList[];
} KV_TOPOLOGY_EXPANDER_NODE_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_EXPANDER_NODE_T, 16);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_NODE_T, numPhy, 1);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_NODE_T, deviceBitMap, 4);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_NODE_T, sasAddr, 8);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_EXPANDER_NODE_T, phyList, 16);

typedef struct _KV_TOPOLOGY_END_DEVICE_PHY_T {
    U64 sasAddr;
    U32 reserved[2];
} KV_TOPOLOGY_END_DEVICE_PHY_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_END_DEVICE_PHY_T, 16);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_PHY_T, reserved, 8);

// An end device, declared with two phys; numPhy entries follow the fixed
// part at phyList, however many there are.
typedef struct _KV_TOPOLOGY_END_DEVICE_NODE_T {
    U8 deviceType;
    U8 numPhy;
    U16 deviceId;
    KV_TOPOLOGY_DEVICE_BITMAP deviceBitMap;
    U32 reserved;
    KV_TOPOLOGY_END_DEVICE_PHY_T phyList[2];
} KV_TOPOLOGY_END_DEVICE_NODE_T;
KV_ASSERT_SIZE_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, 44);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, numPhy, 1);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, deviceId, 2);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, deviceBitMap, 4);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, reserved, 8);
KV_ASSERT_OFFSET_ALL(KV_TOPOLOGY_END_DEVICE_NODE_T, phyList, 12);

#pragma pack(pop)

#endif
