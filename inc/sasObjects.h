// Exported entry points, process-wide globals and the holder registry.
#ifndef SASOBJECTS_H
#define SASOBJECTS_H

#include <time.h>

#include <queue>

#include "CBaseHolder.h"
#include "CDataCollector.h"
#include "CZEV_Sync.h"
#include "QzStatus.h"
#include "kovanaqz/types.h"

class CEventInfo;

// Defined by the agent; the library only calls the first virtual slot.
class CZEV_EventHandler {
public:
    virtual int handleEvent(CEventInfo* pCEventInfo) = 0;
};


// The twenty holders, in construction order. Their object lists are guarded
// by ghReadMutex (collectors publish a run's lists under it); their counts
// are atomic and read without it.
extern CBaseHolder aCServerInfoHolder;
extern CBaseHolder gCVersionInfoHolder;
extern CBaseHolder gCAdapterHolder;
extern CBaseHolder gCBBUHolder;
extern CBaseHolder gCDeviceHolder;
extern CBaseHolder gVDHolder;
extern CBaseHolder gSpanHolder;
extern CBaseHolder gArrayHolder;
extern CBaseHolder gSpareHolder;
extern CBaseHolder gEnclosureHolder;
extern CBaseHolder gEncFanInfoHolder;
extern CBaseHolder gCEncSlotHolder;
extern CBaseHolder gCEncPSHolder;
extern CBaseHolder gCEncTSHolder;
extern CBaseHolder gCEncAlarmInfoHolder;
extern CBaseHolder gCEncSIMInfoHolder;
extern CBaseHolder gCNodeInfoHolder;
extern CBaseHolder gCEndNodeInfoHolder;
extern CBaseHolder gCPhyInfoHolder;
extern CBaseHolder gCTopoDevInfoHolder;

// The read lock: holder accesses, writes and publications; not recursive.
extern ZEV_MUTEX ghReadMutex;
// Guards gEventQ only; never held together with ghReadMutex.
extern ZEV_MUTEX gThread_AENMutex;
// Counts queued events; posted after gThread_AENMutex is released.
extern ZEV_SEMAPHORE gEventQueSema;
// Held by the refresh thread for its whole life; shutdown waits for it.
extern ZEV_SEMAPHORE gShutDownSema;
// Written by start-up and shutdown only, on the agent's thread.
extern void* gKovanaDllQZ;
extern void* gKovanaDllQZ2;
// Atomic: written when event processing starts, read by the event callback
// on the storage library's thread.
extern int gDLLIndex;
// Written by startEventProcessing_CPP before it registers for events, read
// by the callbacks that registration brings.
extern CZEV_EventHandler* g_ZEV_EventHandler;
// Atomic: cleared by shutdown while the refresh thread reads it.
extern bool g_ThreadRunning;
// Guarded by gThread_AENMutex.
extern std::queue<U16> gEventQ;
// Atomic: set once by the first registration, read by the event callback.
extern pCallBackNotification g_pFn;
// Time of the last battery refresh, seconds since the epoch; 0 = never.
// Atomic: tested by readers outside the read lock, set by the battery
// collector and the re-read on a stale read.
extern time_t gStartTime;

extern "C" {

// DCVersion, InitializeDll, readyForUnload, getObjectHolderByName_c,
// SyncForRead, ReleaseSyncForRead and startEventProcessing (whose callback
// is a pCallBackNotification).
#define QZ_ENTRY(name, result, parameters) result name parameters;
#include "QzEntryPoints.def"
// The read lock's contracts on the two entry points above.
void SyncForRead() QZ_ACQUIRE(ghReadMutex);
void ReleaseSyncForRead() QZ_RELEASE(ghReadMutex);
unsigned long startEventProcessing_CPP(CZEV_EventHandler* p_ZEV_EventHandler);

bool collectData(const char* param1, const char* param2);
int registerEvent(CEventInfo* pCEventInfo);
bool writeLog(char* log);
bool writeLog1(char* log, int n);

}

#endif
