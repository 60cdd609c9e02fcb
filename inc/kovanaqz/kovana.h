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

#endif
