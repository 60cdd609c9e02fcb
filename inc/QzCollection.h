// Collection runs. A collector builds the new contents of its holders off
// the read lock, in the run of its thread; the run then publishes every
// holder it rebuilt under the read lock in one step that swaps lists and
// does no storage I/O. A separate collection lock keeps two runs from
// interleaving their commands.
//
// Who runs what:
// - the refresh thread, the battery re-read on a stale read and start-up run
//   their collectors in one run, and publish them together;
// - an exported collector called on its own makes its own run;
// - on a thread that already holds the read lock (an agent inside
//   SyncForRead) a run publishes under that hold. It waits for a run under
//   way to finish its commands first (while the agent's hold keeps readers
//   waiting: its choice); that is safe because a thread holding the
//   collection lock never waits for the read lock.
#ifndef QZCOLLECTION_H
#define QZCOLLECTION_H

#include <pthread.h>

#include <atomic>
#include <functional>
#include <vector>

#include "CBaseHolder.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "sasObjects.h"

// The controller attribute that says whether the plug-in serves a
// controller ("m_nSupported"), named from the controller's list.
#define QZ_SUPPORTED_ATTR const_cast<char*>(QZ_ATTR_NAME(CAdapter, m_nSupported))

class QzRun {
public:
    explicit QzRun(bool holdsReadLock);
    ~QzRun();
    QzRun(const QzRun&) = delete;
    QzRun& operator=(const QzRun&) = delete;

    // Starts the holder's new contents empty (the collector's clear).
    void rebuild(CBaseHolder& h);
    // Appends to the holder's new contents; the run owns the object.
    void insert(CBaseHolder& h, CBaseObj* obj);
    // Objects in the holder's new contents so far.
    int count(CBaseHolder& h);
    // "m_nSupported" of the controller object at a position (-1 when there
    // is none): from this run's controller objects when the run rebuilds
    // them (the refresh and start-up collect controllers first), otherwise
    // from the published ones.
    int adapterSupported(int position);

    // Keeps the published controller objects' "m_nSupported" for the run;
    // the caller holds the read lock.
    void snapshotPublished() QZ_REQUIRES(ghReadMutex);

    // Puts the new contents in place; the caller holds the read lock. A
    // holder that a later run published already keeps that run's objects.
    void publish() QZ_REQUIRES(ghReadMutex);

    // The exported collector running in this run (QzCollectors.def order),
    // -1 between them.
    int collector() const { return m_collector; }
    void setCollector(int c) { m_collector = c; }
    // Storage commands that failed in the running collector so far; a
    // collector takes back one whose failure it expects (a battery status
    // of a controller that has no battery).
    unsigned failedCommands() const { return m_failed; }
    void setFailedCommands(unsigned n) { m_failed = n; }
    void noteFailedCommand() { m_failed++; }
    void expectedFailure()
    {
        if (m_failed)
            m_failed--;
    }

private:
    struct List {
        CBaseHolder* holder;
        GEN_VEC objs;
    };
    List& listOf(CBaseHolder& h);

    std::vector<List> m_lists;
    unsigned m_seq;
    bool m_holdsReadLock;
    bool m_snapped;
    int m_collector = -1;
    unsigned m_failed = 0;
    int m_supported[QZ_MAX_CTRL];
};

// The registry's holder at a QzHolderIndex (registry order), for a
// collector that takes its holders from a list.
CBaseHolder& qzHolderAt(int index);

// The calling thread's run; a collector body runs only inside one.
QzRun& qzRun();
// The same, or null outside a run.
QzRun* qzCurrentRun();

// Runs body(position, ctrlId) for each position of the merged controller
// list, in order, except those whose controller object reads "m_nSupported"
// 0 (a position without an object is processed); inside a run.
template <class F>
void qzForEachSupportedController(F body)
{
    for (U32 p = 0; p < gCtrlList.count && p < QZ_MAX_CTRL; p++)
        if (qzRun().adapterSupported((int)p) != 0)
            body(p, gCtrlList.ctrlId[p]);
}

// Runs `body` as one run and publishes it (see above). Inside a run already,
// runs `body` as part of it.
void qzRunCollection(const std::function<void()>& body);

// An exported collector (`collector`: its place in QzCollectors.def):
// `collect` in the thread's run, or in a run of its own.
int qzCollect(int collector, int (*collect)());

// A storage command answered `status` (not 0): said through the log
// facility, and counted for the collector that sent it, if any.
void qzNoteFailedCommand(const KV_LIB_CMD_PARAM_T& rec, U32 status);

extern "C" {
// Storage commands that failed in the runs of a collector since the
// plug-in was loaded (0 for a number that names none). Any thread.
unsigned long qzCollectorFailures(int collector);
// The merged controller list as start-up built it: up to `room` ids into
// `ids`, in list order (a controller's number is its place). Answers how
// many the list holds, which may be more than `room`.
int qzControllerIds(unsigned* ids, int room);
}

// The read lock as SyncForRead / ReleaseSyncForRead take it, inline for
// the holder's reads: the mutex and the owner beside it.
extern std::atomic<pthread_t> gQzReadLockOwner;

inline void qzLockRead() QZ_ACQUIRE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_lock(&ghReadMutex);
    gQzReadLockOwner.store(pthread_self(), std::memory_order_relaxed);
}

inline void qzUnlockRead() QZ_RELEASE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    gQzReadLockOwner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&ghReadMutex);
}

// Whether the calling thread holds the read lock (taken with SyncForRead).
bool qzReadLockHeld();
// SyncForRead if the read lock is free at once: true when taken.
bool qzTrySyncForRead() QZ_TRY_ACQUIRE(true, ghReadMutex);
// For code on a path where qzReadLockHeld() was true: tells the analysis
// that this thread holds the read lock.
static inline void qzAssertReadLockHeld() QZ_ASSERT_CAPABILITY(ghReadMutex) {}

// Inserts into a holder outside a run: under the read lock, unless this
// thread holds it already.
static inline void qzInsertLocked(CBaseHolder& h, CBaseObj* obj)
{
    if (qzReadLockHeld()) {
        qzAssertReadLockHeld();
        h.insertObj(obj);
    } else {
        qzLockRead();
        h.insertObj(obj);
        qzUnlockRead();
    }
}

#endif
