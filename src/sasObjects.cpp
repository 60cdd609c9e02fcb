// Exported entry points, the global holders and their registry, start-up,
// shutdown and the log facility.
#include "sasObjects.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "CServerInfo.h"
#include "QzCollection.h"
#include "QzStorageLibraries.h"
#include "CVersionInfo.h"

// Constructed in this order at load, destroyed in reverse at unload.
CBaseHolder aCServerInfoHolder;
CBaseHolder gCVersionInfoHolder;
CBaseHolder gCAdapterHolder;
CBaseHolder gCBBUHolder(DC_HOLDER_BBU);
CBaseHolder gCDeviceHolder;
CBaseHolder gVDHolder;
CBaseHolder gSpanHolder;
CBaseHolder gArrayHolder;
CBaseHolder gSpareHolder;
CBaseHolder gEnclosureHolder;
CBaseHolder gEncFanInfoHolder;
CBaseHolder gCEncSlotHolder;
CBaseHolder gCEncPSHolder;
CBaseHolder gCEncTSHolder;
CBaseHolder gCEncAlarmInfoHolder;
CBaseHolder gCEncSIMInfoHolder;
CBaseHolder gCNodeInfoHolder;
CBaseHolder gCEndNodeInfoHolder;
CBaseHolder gCPhyInfoHolder;
CBaseHolder gCTopoDevInfoHolder;

ZEV_MUTEX ghReadMutex = PTHREAD_MUTEX_INITIALIZER;
ZEV_MUTEX gThread_AENMutex = PTHREAD_MUTEX_INITIALIZER;
ZEV_SEMAPHORE gEventQueSema;
ZEV_SEMAPHORE gShutDownSema;
void* gKovanaDllQZ;
void* gKovanaDllQZ2;
int gDLLIndex;
CZEV_EventHandler* g_ZEV_EventHandler;
bool g_ThreadRunning;
std::queue<U16> gEventQ;
pCallBackNotification g_pFn;
time_t gStartTime;

namespace {

const char kCollectorVersion[] = "1.17.0.0";

const struct {
    const char* name;
    CBaseHolder* holder;
} kRegistry[] = {
#define QZ_HOLDER(name, holder, cls, collector) {name, &holder},
#include "QzHolders.def"
};

// The log facility is silent unless QZ_OBJECTS_LOG names a sink: "stderr",
// or a file that messages are appended to.
void logToSink(const char* text)
{
    const char* sink = getenv("QZ_OBJECTS_LOG");
    if (!sink || !*sink || !text)
        return;
    bool toStderr = strcmp(sink, "stderr") == 0;
    FILE* f = toStderr ? stderr : fopen(sink, "a");
    if (!f)
        return;
    size_t n = strlen(text);
    fputs(text, f);
    if (n == 0 || text[n - 1] != '\n')
        fputc('\n', f);
    if (toStderr)
        fflush(f);
    else
        fclose(f);
}

void logLoaderError(const char* what)
{
    if (!what)
        return;
    char line[512];
    snprintf(line, sizeof line, "  (%s)", what);
    logToSink(line);
}

void* loadStorageLibrary(const char* name, const char* failure)
{
    void* handle = dlopen(name, RTLD_LAZY);
    if (!handle) {
        writeLog(const_cast<char*>(failure));
        logLoaderError(dlerror());
    }
    return handle;
}

// Looks an entry up; a failed look-up's loader error is kept in `error`
// (a later successful look-up would clear the loader's own).
pProcessLibCommand findEntry(void* handle, const char* symbol, std::string& error)
{
    // A missing library leaves the entry null; never search other objects.
    if (!handle)
        return nullptr;
    pProcessLibCommand entry = (pProcessLibCommand)dlsym(handle, symbol);
    const char* err = dlerror();
    if (err && error.empty())
        error = err;
    return entry;
}

}  // namespace

bool writeLog(char* log)
{
    logToSink(log);
    return true;
}

bool writeLog1(char* log, int n)
{
    if (log) {
        char line[512];
        snprintf(line, sizeof line, "%s %d", log, n);
        logToSink(line);
    }
    return true;
}

// The thread that holds the read lock, or 0: a collector called inside
// SyncForRead must neither take it again nor wait for a run that waits for
// it. Only the holder writes its own id here, so a thread finds its id only
// while it holds the lock.
std::atomic<pthread_t> gQzReadLockOwner{0};

void SyncForRead() { qzLockRead(); }

void ReleaseSyncForRead() { qzUnlockRead(); }

bool qzReadLockHeld() { return pthread_equal(gQzReadLockOwner.load(std::memory_order_relaxed), pthread_self()); }

bool qzTrySyncForRead() QZ_NO_THREAD_SAFETY_ANALYSIS
{
    if (pthread_mutex_trylock(&ghReadMutex) != 0)
        return false;
    gQzReadLockOwner.store(pthread_self(), std::memory_order_relaxed);
    return true;
}

void DCVersion(char* szDCVer)
{
    if (szDCVer)
        memcpy(szDCVer, kCollectorVersion, sizeof kCollectorVersion);
}

bool InitializeDll(const char* param1, const char* param2)
{
    zev_pthread_mutex_init(ghReadMutex);
    zev_pthread_mutex_init(gThread_AENMutex);
    zev_sem_init(gEventQueSema, 0);
    zev_sem_init(gShutDownSema, 1);

    gKovanaDllQZ = loadStorageLibrary(QZ_STORAGE_LIBRARY_1, "cannot load " QZ_STORAGE_LIBRARY_1 " file\n");
    gKovanaDllQZ2 = loadStorageLibrary(QZ_STORAGE_LIBRARY_2, "cannot load " QZ_STORAGE_LIBRARY_2 " file\n");
    dlerror();

    std::string lookupError;
    gpProcessLibCommandQZ = findEntry(gKovanaDllQZ, QZ_STORAGE_ENTRY_1, lookupError);
    if (!gpProcessLibCommandQZ)
        writeLog(const_cast<char*>("gpProcessLibCommandQZ is NULL\n"));
    gpProcessLibCommandQZ2 = findEntry(gKovanaDllQZ2, QZ_STORAGE_ENTRY_2, lookupError);
    if (!gpProcessLibCommandQZ2)
        writeLog(const_cast<char*>("gpProcessLibCommandQZ2 is NULL"));
    gpProcessLibCommand = GenericProcessLibCommand;

    if (!lookupError.empty()) {
        writeLog(const_cast<char*>("error occured as handle is null"));
        logLoaderError(lookupError.c_str());
    }

    collectData(param1, param2);
    return true;
}

bool collectData(const char* param1, const char* param2)
{
    // Both inserted under the read lock: an agent may call collectData
    // again while other threads read.
    collectServerInfo();
    qzInsertLocked(gCVersionInfoHolder, new CVersionInfo(param1, param2));

    if (InitializeLibrary() != 0)
        return false;

    // One run: published together once every collector has run.
    qzRunCollection(qzCollectInStartUpOrder);
    return true;
}

void readyForUnload()
{
    __atomic_store_n(&g_ThreadRunning, false, __ATOMIC_RELEASE);
    zev_sem_post(gEventQueSema);
    zev_sem_wait(gShutDownSema);
    // The thread gives its unit back just before it ends: wait until it has
    // left this library's code, so that the agent may unload it at once.
    qzJoinRefreshThread();

    if (gKovanaDllQZ)
        dlclose(gKovanaDllQZ);
    if (gKovanaDllQZ2)
        dlclose(gKovanaDllQZ2);
    gKovanaDllQZ = nullptr;
    gKovanaDllQZ2 = nullptr;
    gpProcessLibCommandQZ = nullptr;
    gpProcessLibCommandQZ2 = nullptr;

    zev_pthread_mutex_destroy(ghReadMutex);
    zev_pthread_mutex_destroy(gThread_AENMutex);
    zev_sem_destroy(gEventQueSema);
    zev_sem_destroy(gShutDownSema);
}

unsigned long startEventProcessing(pCallBackNotification pFn, int index)
{
    if (gCVersionInfoHolder.getNoOfInstance() == 0)
        return QZ_ERR_NOT_STARTED;
    __atomic_store_n(&gDLLIndex, index, __ATOMIC_RELEASE);
    return registerNotification(pFn, -1);
}

unsigned long startEventProcessing_CPP(CZEV_EventHandler* p_ZEV_EventHandler)
{
    g_ZEV_EventHandler = p_ZEV_EventHandler;
    return startEventProcessing(registerEvent, 0);
}

int registerEvent(CEventInfo* pCEventInfo)
{
    if (g_ZEV_EventHandler)
        g_ZEV_EventHandler->handleEvent(pCEventInfo);
    return 1;
}

CBaseHolder& qzHolderAt(int index) { return *kRegistry[index].holder; }

CBaseHolder* getObjectHolderByName_c(char* p_holderstring)
{
    if (!p_holderstring)
        return nullptr;
    for (const auto& entry : kRegistry)
        if (strcmp(entry.name, p_holderstring) == 0)
            return entry.holder;
    return nullptr;
}
