// Controller event records: classes, locales, the event detail with its
// argument views, and the event log information.
#ifndef KOVANAQZ_EVENT_H
#define KOVANAQZ_EVENT_H

#include <stddef.h>

#include "types.h"
#include "vx.h"

// Event class: a signed value, carried as one byte in VX_EVT_CLASS_LOCALE.
// The classes come from the list the host tools read for their words:
// VX_EVT_CLASS_DEBUG -2 to VX_EVT_CLASS_DEAD 4.
enum VX_EVT_CLASS : int32_t {
#define QZ_EVENT_CLASS(name, value, word) VX_EVT_CLASS_##name = value,
#include "../QzEventClasses.def"
};
static_assert(sizeof(VX_EVT_CLASS) == 4, "VX_EVT_CLASS size");

// Locale bits: the kinds of object an event concerns. The names follow the
// inventory each bit calls for on refresh; bit 4 has no name of its own.
#define VX_EVT_LOCALE_LD 0x0001u
#define VX_EVT_LOCALE_PD 0x0002u
#define VX_EVT_LOCALE_ENCL 0x0004u
#define VX_EVT_LOCALE_BBU 0x0008u
#define VX_EVT_LOCALE_CTRL 0x0020u
#define VX_EVT_LOCALE_CONFIG 0x0040u
#define VX_EVT_LOCALE_ALL 0xFFFFu

#pragma pack(push, 1)

// Class and locale of an event, or an event mask of a registration:
// locale bits 0-15, class bits 24-31.
typedef union _VX_EVT_CLASS_LOCALE {
    U32 w;
    struct {
        U16 locale;
        U8 reserved;
        S8 evtClass; // a VX_EVT_CLASS value
    };
} VX_EVT_CLASS_LOCALE;
KV_ASSERT_SIZE_ALL(VX_EVT_CLASS_LOCALE, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_CLASS_LOCALE, reserved, 2);
KV_ASSERT_OFFSET_ALL(VX_EVT_CLASS_LOCALE, evtClass, 3);

// Returned by KV_GET_EVENT_LOG_INFO.
typedef struct _VX_EVT_LOG_INFO {
    U32 newestSeqNum;
    U32 oldestSeqNum;
    U32 clearSeqNum;
    U32 shutdownSeqNum;
    U32 bootSeqNum;
} VX_EVT_LOG_INFO;
KV_ASSERT_SIZE_ALL(VX_EVT_LOG_INFO, 20);
KV_ASSERT_OFFSET_ALL(VX_EVT_LOG_INFO, oldestSeqNum, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_LOG_INFO, clearSeqNum, 8);
KV_ASSERT_OFFSET_ALL(VX_EVT_LOG_INFO, shutdownSeqNum, 12);
KV_ASSERT_OFFSET_ALL(VX_EVT_LOG_INFO, bootSeqNum, 16);

// ---- event arguments -------------------------------------------------------
// Logical drive argument: bits 0-15 are the virtual drive number.
typedef struct _VX_EVT_ARG_LD {
    U16 ldNum;
    U16 reserved;
} VX_EVT_ARG_LD;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_LD, 4);

// Physical drive argument: device id, enclosure index, slot number.
typedef struct _VX_EVT_ARG_PD {
    U16 deviceId;
    U8 enclIndex;
    U8 slotNumber;
} VX_EVT_ARG_PD;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_PD, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD, enclIndex, 2);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD, slotNumber, 3);

typedef struct _VX_EVT_ARG_LD_STATE {
    VX_EVT_ARG_LD ld;
    U32 prevState;
    U32 newState;
} VX_EVT_ARG_LD_STATE;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_LD_STATE, 12);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_LD_STATE, prevState, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_LD_STATE, newState, 8);

// Also the layout of a power state change.
typedef struct _VX_EVT_ARG_PD_STATE {
    VX_EVT_ARG_PD pd;
    U32 prevState;
    U32 newState;
} VX_EVT_ARG_PD_STATE;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_PD_STATE, 12);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD_STATE, prevState, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD_STATE, newState, 8);

typedef struct _VX_EVT_ARG_CDB_SENSE {
    VX_EVT_ARG_PD pd;
    U8 cdbLength;
    U8 senseLength;
    U8 reserved[2];
    U8 cdb[16];
    U8 sense[64];
    U64 sasAddr;
} VX_EVT_ARG_CDB_SENSE;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_CDB_SENSE, 96);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_CDB_SENSE, cdbLength, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_CDB_SENSE, senseLength, 5);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_CDB_SENSE, cdb, 8);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_CDB_SENSE, sense, 24);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_CDB_SENSE, sasAddr, 88);

typedef struct _VX_EVT_ARG_PD_PATH_INFO {
    VX_EVT_ARG_PD pd;
    U32 path;
    U64 sasAddr;
} VX_EVT_ARG_PD_PATH_INFO;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_PD_PATH_INFO, 16);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD_PATH_INFO, path, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD_PATH_INFO, sasAddr, 8);

typedef struct _VX_EVT_ARG_PD_FRU {
    VX_EVT_ARG_PD pd;
    char FRU[16]; // not necessarily terminated
} VX_EVT_ARG_PD_FRU;
KV_ASSERT_SIZE_ALL(VX_EVT_ARG_PD_FRU, 20);
KV_ASSERT_OFFSET_ALL(VX_EVT_ARG_PD_FRU, FRU, 4);

// The argument area; the event code decides which view applies.
typedef union _VX_EVT_ARGS {
    U32 rate;
    char str[96];
    VX_EVT_ARG_LD ld;
    VX_EVT_ARG_LD_STATE ldState;
    VX_EVT_ARG_PD pd;
    VX_EVT_ARG_PD_STATE pdState;
    VX_EVT_ARG_PD_STATE pdPowerState;
    VX_EVT_ARG_CDB_SENSE cdbSense;
    VX_PD_ADDRESS pdAddr;
    VX_EVT_ARG_PD_PATH_INFO pdPathInfo;
    VX_EVT_ARG_PD_FRU pdFRU;
    U8 b[96];
} VX_EVT_ARGS;
KV_ASSERT_SIZE_ALL(VX_EVT_ARGS, 96);

typedef struct _VX_EVT_DETAIL {
    U32 seqNum;
    U32 timeStamp;
    U32 code;
    VX_EVT_CLASS_LOCALE cl;
    U8 argType;
    U8 reserved1[15];
    VX_EVT_ARGS args;
    char description[128];
} VX_EVT_DETAIL;
KV_ASSERT_SIZE_ALL(VX_EVT_DETAIL, 256);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, timeStamp, 4);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, code, 8);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, cl, 12);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, argType, 16);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, reserved1, 17);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, args, 32);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, args.pdAddr.enclIndex, 36);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, args.pdAddr.slotNumber, 37);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, args.cdbSense.sense, 56);
KV_ASSERT_OFFSET_ALL(VX_EVT_DETAIL, description, 128);

#pragma pack(pop)

#endif
