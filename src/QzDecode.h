// Decoders of the records the storage libraries return. Each takes the bytes
// of one answer, as a pointer and the length of the buffer the command
// filled, and fills objects or gives a plain result. Bytes beyond the length
// read as zero, and nothing beyond it is ever read. A decoder sends no
// command and touches no global, so the collectors are loops that send and
// then decode, and each decoder can be exercised on its own.
#ifndef QZDECODE_H
#define QZDECODE_H

#include <string.h>

#include <vector>

#include "QzCatalog.h"
#include "kovanaqz/kovana.h"
#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

class CAdapter;
class CBBU;
class CBaseObj;
class CDevice;
class CEnclosureInfo;
class CEventInfo;
class CVDSpan;
class CVirtualDev;

// ---- what a controller can answer --------------------------------------------
// The collectors size their buffers from what the controller says, but never
// beyond these bounds, so a hostile count costs at most this much.
// Drives: the slots of the enclosures one enclosure list can report (32
// enclosures of 64 slots). A larger maxPds sizes the drive list for these.
#define QZ_MAX_CTRL_PDS (VX_MAX_ENCL * VX_MAX_ENCL_SLOTS)
// Arrays and logical drives: their maxima in the controller information
// (maxArrays, maxLDs) are bytes.
#define QZ_MAX_CTRL_ARRAYS 255
#define QZ_MAX_CTRL_LD_CONFIGS 255
// Spares: each is one of the controller's drives.
#define QZ_MAX_CTRL_SPARES QZ_MAX_CTRL_PDS
// The largest configuration read: the header with room for all of them
// (220672 bytes).
#define QZ_MAX_CONFIG_SIZE                                                                          \
    ((U32)(sizeof(VX_CONFIG_DATA) + QZ_MAX_CTRL_ARRAYS * sizeof(VX_ARRAY) +                          \
           QZ_MAX_CTRL_LD_CONFIGS * sizeof(VX_LD_CONFIG) + QZ_MAX_CTRL_SPARES * sizeof(VX_SPARE)))

// A record of type R from an answer: its first `len` bytes, the rest zero.
template <class R>
R qzRecordOf(const void* data, U32 len)
{
    R r;
    memset(&r, 0, sizeof r);
    if (data)
        memcpy(&r, data, len < sizeof r ? len : sizeof r);
    return r;
}

// A list answer: `count` entries of type E from byte `first` on. The entries
// that may be read are the count, at most `max` and never past the answer.
template <class E>
U32 qzListCount(U32 count, U32 len, U32 first, U32 max)
{
    U32 room = len < first ? 0 : (len - first) / (U32)sizeof(E);
    if (room > max)
        room = max;
    return count < room ? count : room;
}

// Entry i of such a list: the bytes of it that the answer holds, the rest
// zero (all zero past the answer).
template <class E>
E qzListEntry(const void* data, U32 len, U32 first, U32 i)
{
    U64 at = first + (U64)i * sizeof(E);
    return at < len ? qzRecordOf<E>((const U8*)data + at, len - (U32)at) : qzRecordOf<E>(nullptr, 0);
}

// A progress word as a percentage: its low 16 bits in units of 1/65535.
inline double qzProgressPercent(VX_PROGRESS p)
{
    return (double)(p.w & 0xFFFFu) / (double)VX_PROGRESS_FULL * 100.0;
}

// A size as published: the 64-bit block count shifted right by 11 bits, the
// low 32 bits kept.
inline int qzBlocksToInt(U64 blocks) { return (int)(U32)(blocks >> 11); }

// One operation of a drive's or a virtual drive's progress record, made
// from QzOperations.def: whether it is active, its name and code, and the
// progress word it reports through.
struct QzOperationProgress {
    bool active;
    const char* name;
    int code;
    VX_PROGRESS word;
};

// The element objects of one enclosure status answer, by kind
// (QzEnclosureElementIndex), numbered on from the running numbers of the
// collection pass (which advance).
struct QzEnclosureElements {
    std::vector<CBaseObj*> objects[QZ_ENCLOSURE_ELEMENT_COUNT];
    int next[QZ_ENCLOSURE_ELEMENT_COUNT] = {};
};

// The devices and connected phys of one topology buffer, in publication
// order; their indexes count on from the first ones given.
struct QzTopology {
    std::vector<CBaseObj*> devices, phys;
};

extern "C" {

// ---- controllers (VX_CTRL_INFO, VX_DRV_DRIVER_VERSION, VX_MFC_MFG) -------------
// Every attribute the controller information gives, texts included;
// libType is the controller's library type.
void qzDecodeCtrlInfo(const void* data, U32 len, U32 libType, CAdapter* a);
void qzDecodeDriverVersion(const void* data, U32 len, CAdapter* a);
void qzDecodeMfgRevision(const void* data, U32 len, CAdapter* a);

// ---- physical drives (VX_PD_LIST, VX_PD_INFO, KV_PD_ALLOWED_OPER_T) -------------
// Entries of a drive list that may be read: the count the list gives, at
// most `capacity` and never past the answer.
U32 qzDecodePdListCount(const void* data, U32 len, U32 capacity);
// Device id and enclosure of list entry i (one that qzDecodePdListCount
// allows); returns the device id.
U16 qzDecodePdListEntry(const void* data, U32 len, U32 i, CDevice* dev);
// A drive from its record; 0 when the record is not a disk's (the drive is
// not published). portNumbers: the connected-port byte holds port numbers;
// multipath: the controller supports multipath.
int qzDecodePdInfo(const void* data, U32 len, int portNumbers, int multipath, CDevice* dev);
// The allowed-operation words from the allowed operations and the drive's
// record.
void qzDecodePdAllowedOps(const void* ops, U32 opsLen, const void* info, U32 infoLen, CDevice* dev);

// ---- virtual drives (VX_LD_LIST, VX_LD_INFO) --------------------------------------
U32 qzDecodeLdListCount(const void* data, U32 len);
// Target id, sequence number and size of list entry i; returns the target id.
U8 qzDecodeLdListEntry(const void* data, U32 len, U32 i, CVirtualDev* vd);
// A virtual drive from its record, and its spans (at most VX_MAX_SPANS into
// `spans`), numbered on from *spanNumber; returns the number of spans.
// libTypeZero: the controller's library type is 0.
int qzDecodeLdInfo(const void* data, U32 len, int libTypeZero, CVirtualDev* vd, int* spanNumber, CVDSpan** spans);

// ---- configuration (VX_CONFIG_DATA) ------------------------------------------------
// The size of the second read that a first answer calls for, at most
// QZ_MAX_CONFIG_SIZE; 0 for none.
U32 qzConfigSecondReadSize(const void* data, U32 len);
// The arrays and spares of a configuration (at most QZ_MAX_CTRL_ARRAYS and
// QZ_MAX_CTRL_SPARES), numbered on from *arrayNumber and *spareNumber.
void qzDecodeConfig(const void* data, U32 len, int adapterIndex, int* arrayNumber, int* spareNumber,
                    std::vector<CBaseObj*>* arrays, std::vector<CBaseObj*>* spares);

// ---- enclosures (VX_ENCL_LIST, KV_ENCL_STATUS_T) -------------------------------------
U32 qzDecodeEnclListCount(const void* data, U32 len);
// The attributes of list record i but the controller and running number;
// returns the enclosure's device id.
U16 qzDecodeEnclListEntry(const void* data, U32 len, U32 i, CEnclosureInfo* enc);
void qzDecodeEnclStatus(const void* data, U32 len, int adapterIndex, int enclosureId, QzEnclosureElements* out);

// ---- battery (VX_BBU_STATUS, _CAPACITY_INFO, _DESIGN_INFO, _PROPERTIES, VX_MFC_MFG_2)
void qzDecodeBbuStatus(const void* data, U32 len, CBBU* bbu);
void qzDecodeBbuCapacity(const void* data, U32 len, CBBU* bbu);
void qzDecodeBbuDesign(const void* data, U32 len, CBBU* bbu);
void qzDecodeBbuProperties(const void* data, U32 len, CBBU* bbu);
void qzDecodeBbuFru(const void* data, U32 len, CBBU* bbu);
// Whether the controller information says a battery is fitted.
int qzCtrlInfoHasBattery(const void* data, U32 len);

// ---- topology (the KV_GET_TOPOLOGY buffer) ---------------------------------------------
// The depth-first walk of one controller's buffer.
void qzDecodeTopology(const void* data, U32 len, int adapterIndex, int firstDevice, int firstPhy, QzTopology* out);

// ---- events (KV_EVENT_DETAIL_T) -------------------------------------------------------
// The trap record of an event (its status not 0 gives nothing); 1 when the
// event's code calls for a trap.
int qzTranslateEvent(const void* data, U32 len, CEventInfo* info);

}

#endif
