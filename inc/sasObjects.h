// Exported entry points, process-wide globals and the holder registry.
#ifndef SASOBJECTS_H
#define SASOBJECTS_H

#include <time.h>

#include <queue>

#include "CBaseHolder.h"
#include "CDataCollector.h"
#include "CZEV_Sync.h"
#include "kovanaqz/types.h"

class CEventInfo;

// Defined by the agent; the library only calls the first virtual slot.
class CZEV_EventHandler {
public:
    virtual int handleEvent(CEventInfo* pCEventInfo) = 0;
};

#define QZ_ERR_NOT_STARTED 0x8002
#define QZ_ERR_NO_CONTROLLERS 0x800A

// The twenty holders, in construction order.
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

extern ZEV_MUTEX ghReadMutex;
extern ZEV_MUTEX gThread_AENMutex;
extern ZEV_SEMAPHORE gEventQueSema;
extern ZEV_SEMAPHORE gShutDownSema;
extern void* gKovanaDllQZ;
extern void* gKovanaDllQZ2;
extern int gDLLIndex;
extern CZEV_EventHandler* g_ZEV_EventHandler;
extern bool g_ThreadRunning;
extern std::queue<U16> gEventQ;
extern pCallBackNotification g_pFn;
// Time of the last battery refresh, seconds since the epoch; 0 = never.
extern time_t gStartTime;

extern "C" {

void DCVersion(char* szDCVer);
bool InitializeDll(const char* param1, const char* param2);
void readyForUnload();
unsigned long startEventProcessing(pCallBackNotification pFn, int index);
unsigned long startEventProcessing_CPP(CZEV_EventHandler* p_ZEV_EventHandler);
CBaseHolder* getObjectHolderByName_c(char* p_holderstring);

bool collectData(const char* param1, const char* param2);
int registerEvent(CEventInfo* pCEventInfo);
void SyncForRead();
void ReleaseSyncForRead();
bool writeLog(char* log);
bool writeLog1(char* log, int n);

}

#endif
