// Collection runs: new holder contents built off the read lock, published
// under it by swapping lists.
#include "QzCollection.h"

#include <pthread.h>
#include <stdio.h>

#include <atomic>

#include "QzCatalog.h"
#include "sasObjects.h"

namespace {

// The collection lock: serialises the runs that may wait for the read lock.
ZEV_MUTEX gCollectionMutex = PTHREAD_MUTEX_INITIALIZER;

void lockCollection() QZ_ACQUIRE(gCollectionMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_lock(&gCollectionMutex);
}

void unlockCollection() QZ_RELEASE(gCollectionMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_unlock(&gCollectionMutex);
}

// Numbers runs in the order they start; a holder keeps the number of the
// run that published it last.
std::atomic<unsigned> gRunSeq{0};

// The run under way and its thread. Every run holds the collection lock
// while its collectors build, so there is at most one; a thread finds its
// own id here only while it runs one. (No thread-local storage: a plug-in
// loaded and unloaded many times should not make the loader allocate it.)
QzRun* gRun QZ_GUARDED_BY(gCollectionMutex);
std::atomic<pthread_t> gRunThread{0};

// Reads gRun only on the thread that set it, which holds the collection
// lock until it clears it: what the analysis cannot follow.
QzRun* currentRun() QZ_NO_THREAD_SAFETY_ANALYSIS
{
    return pthread_equal(gRunThread.load(std::memory_order_relaxed), pthread_self()) ? gRun : nullptr;
}

void enterRun(QzRun* run) QZ_REQUIRES(gCollectionMutex)
{
    gRun = run;
    gRunThread.store(pthread_self(), std::memory_order_relaxed);
}

void leaveRun() QZ_REQUIRES(gCollectionMutex)
{
    gRunThread.store(0, std::memory_order_relaxed);
    gRun = nullptr;
}

std::atomic<unsigned long> gCollectorFailures[QZ_COLLECTOR_COUNT];

}  // namespace

QzRun::QzRun(bool holdsReadLock)
    : m_seq(++gRunSeq), m_holdsReadLock(holdsReadLock), m_snapped(false)
{
    m_lists.reserve(20);
}

void QzRun::snapshotPublished()
{
    char* name = QZ_SUPPORTED_ATTR;
    for (int i = 0; i < QZ_MAX_CTRL; i++) {
        m_supported[i] = -1;
        gCAdapterHolder.getValue(i, name, m_supported[i]);
    }
    m_snapped = true;
}

QzRun::~QzRun()
{
    // What is left: objects of holders never published, or the old objects
    // that the swap took out.
    for (List& l : m_lists)
        for (CBaseObj* obj : l.objs)
            delete obj;
}

QzRun::List& QzRun::listOf(CBaseHolder& h)
{
    for (List& l : m_lists)
        if (l.holder == &h)
            return l;
    m_lists.push_back(List{&h, GEN_VEC()});
    // Room for as many objects as the holder has now: a host seldom changes
    // between runs, and a list that grows by doubling leaves its old buffers
    // among the new objects.
    m_lists.back().objs.reserve((size_t)h.getNoOfInstance());
    return m_lists.back();
}

void QzRun::rebuild(CBaseHolder& h)
{
    List& l = listOf(h);
    for (CBaseObj* obj : l.objs)
        delete obj;
    l.objs.clear();
}

void QzRun::insert(CBaseHolder& h, CBaseObj* obj) { listOf(h).objs.push_back(obj); }

int QzRun::count(CBaseHolder& h) { return (int)listOf(h).objs.size(); }

int QzRun::adapterSupported(int position)
{
    char* name = QZ_SUPPORTED_ATTR;
    int supported = -1;
    for (List& l : m_lists)
        if (l.holder == &gCAdapterHolder) {
            if (position >= 0 && (size_t)position < l.objs.size() && l.objs[(size_t)position])
                l.objs[(size_t)position]->getValueByName(name, supported);
            return supported;
        }
    if (m_holdsReadLock || !m_snapped) {
        // A run that took no snapshot runs under its thread's read lock.
        qzAssertReadLockHeld();
        gCAdapterHolder.getValue(position, name, supported);
        return supported;
    }
    return position >= 0 && position < QZ_MAX_CTRL ? m_supported[position] : -1;
}

void QzRun::publish()
{
    for (List& l : m_lists)
        l.holder->publishList(l.objs, m_seq);
}

QzRun& qzRun() { return *currentRun(); }

QzRun* qzCurrentRun() { return currentRun(); }

// Lock order: the read lock before the collection lock. A thread that holds
// the collection lock never waits for the read lock (it only tries it), so
// an agent that holds the read lock may wait for the collection lock.
void qzRunCollection(const std::function<void()>& body)
{
    if (currentRun()) {
        body();
        return;
    }
    if (qzReadLockHeld()) {
        qzAssertReadLockHeld();
        // Nobody can publish while this thread holds the read lock; the
        // run waits for one under way to finish its commands.
        lockCollection();
        {
            QzRun run(true);
            enterRun(&run);
            body();
            leaveRun();
            run.publish();
        }
        unlockCollection();
        return;
    }

    // The collection lock, and for a moment the read lock, to see what is
    // published when the run starts.
    for (;;) {
        lockCollection();
        if (qzTrySyncForRead())
            break;
        unlockCollection();
        // Wait for the holder, which may itself wait for the collection lock.
        SyncForRead();
        ReleaseSyncForRead();
    }
    QzRun run(false);
    run.snapshotPublished();
    ReleaseSyncForRead();

    enterRun(&run);
    body();  // the commands: no read lock held
    leaveRun();

    if (qzTrySyncForRead()) {
        run.publish();
        ReleaseSyncForRead();
        unlockCollection();
    } else {
        // A reader holds the read lock: wait for it without the collection
        // lock. A run that starts meanwhile reads newer data; the numbering
        // keeps what it publishes from being replaced by this run's.
        unlockCollection();
        SyncForRead();
        run.publish();
        ReleaseSyncForRead();
    }
    // The old objects go with the run, after the lock: no reader can reach
    // them any more.
}

int qzCollect(int collector, int (*collect)())
{
    int result = 0;
    qzRunCollection([&] {
        QzRun& run = qzRun();
        int outer = run.collector();
        unsigned outerFailed = run.failedCommands();
        run.setCollector(collector);
        run.setFailedCommands(0);
        result = collect();
        if (collector >= 0 && collector < QZ_COLLECTOR_COUNT && run.failedCommands())
            gCollectorFailures[collector].fetch_add(run.failedCommands(), std::memory_order_relaxed);
        run.setCollector(outer);
        run.setFailedCommands(outerFailed);
    });
    return result;
}

void qzNoteFailedCommand(const KV_LIB_CMD_PARAM_T& rec, U32 status)
{
    char line[128];
    snprintf(line, sizeof line, "storage command 0x%04x for controller 0x%08x failed: status 0x%x",
             (unsigned)KV_COMMAND_OF(rec.cmdType, rec.cmd), (unsigned)rec.ctrlId, (unsigned)status);
    writeLog(line);
    // Counted for the collector when it ends, less the failures it expects.
    if (QzRun* run = currentRun())
        run->noteFailedCommand();
}

int qzControllerIds(unsigned* ids, int room)
{
    int count = gCtrlList.count < QZ_MAX_CTRL ? (int)gCtrlList.count : QZ_MAX_CTRL;
    for (int i = 0; ids && i < count && i < room; i++)
        ids[i] = gCtrlList.ctrlId[i];
    return count;
}

unsigned long qzCollectorFailures(int collector)
{
    if (collector < 0 || collector >= QZ_COLLECTOR_COUNT)
        return 0;
    return gCollectorFailures[collector].load(std::memory_order_relaxed);
}
