// The storage library bridge, the merged controller list and the collectors
// that fill the holders. The implementation is split by concern over the
// CDataCollector_*.cpp units.
#ifndef CDATACOLLECTOR_H
#define CDATACOLLECTOR_H

#include <pthread.h>
#include <string.h>

#include "kovanaqz/kovana.h"
#include "kovanaqz/types.h"

class CEventInfo;

// The agent's event callback.
typedef int (*pCallBackNotification)(CEventInfo* pCEventInfo);

#define QZ_MAX_CTRL 32
#define QZ_MAX_CTRL_MERGED 30
#define QZ_CTRL_INDEX_NONE 255
#define QZ_MAX_AEN_REG 32
// Registrations needed for the merged list: 16 controllers each.
#define QZ_MAX_AEN_BATCHES 2
// Room of a controller's list of visited expanders; width of the device
// detail text.
#define QZ_TOPOLOGY_MAX_EXPANDERS 128
#define QZ_TOPOLOGY_DETAIL_WIDTH 64

#pragma pack(push, 1)
typedef struct _QZ_CTRL_LIST_T {
    U16 count;
    U8 flagsQZ;
    U8 flagsQZ2;
    union {
        U32 ctrlId[QZ_MAX_CTRL];
        KV_CTRL_ID cl[QZ_MAX_CTRL];
    };
} QZ_CTRL_LIST_T;
#pragma pack(pop)
KV_ASSERT_SIZE_ALL(QZ_CTRL_LIST_T, 132);
KV_ASSERT_OFFSET_ALL(QZ_CTRL_LIST_T, flagsQZ2, 3);
KV_ASSERT_OFFSET_ALL(QZ_CTRL_LIST_T, ctrlId, 4);

// One registered event class and the registration's id.
class evt_ID {
public:
    evt_ID() : mClass(VX_EVT_CLASS_INFO), m_nUniqueID(0) {}
    VX_EVT_CLASS mClass;
    int m_nUniqueID;
};

// Built by start-up before any other thread runs in the plug-in, read
// without a lock afterwards.
extern QZ_CTRL_LIST_T gCtrlList;
// Written by registration (startEventProcessing) on the agent's thread.
extern KVT_AEN_INFO gEventRegInfo[QZ_MAX_AEN_REG];
// The entry of class c is at c + 1: only the classes -1 and 0 have one.
extern evt_ID g_evt_ID[2];
// The refresh thread's handle and id; guarded by the thread start mutex of
// the events unit.
extern pthread_t p_thread;
extern int g_dwThreadID;
// Set by start-up, cleared by shutdown once no other thread runs in the
// plug-in; read without a lock in between.
extern pProcessLibCommand gpProcessLibCommandQZ;
extern pProcessLibCommand gpProcessLibCommandQZ2;
extern pProcessLibCommand gpProcessLibCommand;

extern "C" {

// Routing entry: sends the command to the library its controller belongs to.
U32 GenericProcessLibCommand(KV_LIB_CMD_PARAM_T* libCmdParam);

int InitializeLibrary();
int UnInitializeLibrary();
int GetLibraryVersion(char* szVer);
U32 GetCtrlIndex(U32 ctrlIdAndLibType);
void FormatSASAddr(U64 addr, char* pAddrBuff);
int HexDump(char* fp, U8* dump, int count);

// Collectors. Each sends its commands without the read lock and publishes
// what it built under it (QzCollection.h); called by a thread that holds
// the read lock, it publishes under that hold.
int GetCtrlInfo();
int GetEnclosureInfo();
int GetBBUInfo();
int GetDeviceInfo();
// Writes the numbers of the set bits of a port bitmap ("0 2"); nothing for 0.
int FindPortFromBitmap(unsigned char p_btmap, char* p_portlist);
int GetVDInfo();
int GetArrayAndSpareInfo();
int GetTopologyInfo();

// Topology walk over one controller's KV_TOPOLOGY_BUF_SIZE-byte buffer.
void visitTopologyDFS(void* pBuf, int adapterIndex);
void visitExDFS(void* pBuf, int offset, int adapterIndex, U64* ExpSASAddrList, int* ExpCount, int parentIndex);
void visitEdDFS(void* pBuf, int offset, int parentIndex, int attachedPhyId, int adapterIndex);
// Writes at most QZ_TOPOLOGY_DETAIL_WIDTH bytes, the terminator included.
void convertDeviceBitmap(KV_TOPOLOGY_DEVICE_BITMAP deviceBitMap, char* text);

// The storage library's event callback: queues the event for the refresh
// thread and, for a listed code, hands a trap to the agent. Returns status.
int AENCallBack(KV_EVENT_DETAIL_T* pEventDetail);
unsigned long registerNotification(pCallBackNotification pFn, int nEventType);
int UnregisterForAEN();
void* ProcessAllEvents(void* lpParameter);
// The collectors a queued event's locale bits call for (refresh set bits).
U16 qzRefreshSetOf(U16 locale);
// Every collector, in start-up order (controllers, enclosures, battery,
// drives, virtual drives, arrays and spares, topology); inside a run.
void qzCollectInStartUpOrder();
// Waits until the refresh thread, if one was started, has ended.
void qzJoinRefreshThread();

}

// One command record, zeroed, with its data buffer zeroed too. Fill in the
// reference or parameter fields a command needs, then send().
struct QzCommand {
    KV_LIB_CMD_PARAM_T rec;

    QzCommand(KV_COMMAND command, U32 ctrlId, void* data, U32 dataSize)
    {
        memset(&rec, 0, sizeof rec);
        rec.cmdType = KV_CMD_TYPE_OF(command);
        rec.cmd = KV_CMD_OF(command);
        rec.ctrlId = ctrlId;
        rec.dataSize = dataSize;
        rec.pData = data;
        if (data && dataSize)
            memset(data, 0, dataSize);
    }

    // Through routing; 0 without issuing when no routing entry is installed.
    U32 send() { return gpProcessLibCommand ? gpProcessLibCommand(&rec) : 0; }
};

// A direct firmware command (KV_DCMD_PASSTHRU): the input record for
// `opCode` (transfer length `len`, control code 0, flags 2, a zero mailbox)
// naming `result`, a buffer of `len` bytes that is zeroed first.
inline U32 qzSendDcmd(U32 ctrlId, U32 opCode, void* result, U32 len)
{
    if (result && len)
        memset(result, 0, len);
    KV_DCMD_INPUT_T in;
    QzCommand c(KV_DCMD_PASSTHRU, ctrlId, &in, sizeof in);
    in.dataTransferLength = len;
    in.opCode = opCode;
    in.controlCode = 0;
    in.flags = 2;
    in.pData = result;
    return c.send();
}

#endif
