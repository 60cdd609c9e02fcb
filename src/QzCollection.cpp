// Collection runs: new holder contents built off the read lock, published
// under it by swapping lists.
#include "QzCollection.h"

#include <pthread.h>

#include <atomic>

#include "sasObjects.h"

namespace {

// Serialises the runs that may wait for the read lock.
pthread_mutex_t gCollectionMutex = PTHREAD_MUTEX_INITIALIZER;

// Numbers runs in the order they start; a holder keeps the number of the
// run that published it last.
std::atomic<unsigned> gRunSeq{0};

__thread QzRun* tlsRun;

}  // namespace

QzRun::QzRun(bool holdsReadLock)
    : m_seq(++gRunSeq), m_holdsReadLock(holdsReadLock), m_snapped(false)
{
    m_lists.reserve(20);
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
    static char name[] = "m_nSupported";
    int supported = -1;
    for (List& l : m_lists)
        if (l.holder == &gCAdapterHolder) {
            if (position >= 0 && (size_t)position < l.objs.size() && l.objs[(size_t)position])
                l.objs[(size_t)position]->getValueByName(name, supported);
            return supported;
        }
    if (m_holdsReadLock) {
        gCAdapterHolder.getValue(position, name, supported);
        return supported;
    }
    // Published objects may be replaced by a run on an agent thread that
    // holds the read lock: read them once, under the lock.
    if (!m_snapped) {
        SyncForRead();
        for (int i = 0; i < QZ_MAX_CTRL; i++) {
            m_supported[i] = -1;
            gCAdapterHolder.getValue(i, name, m_supported[i]);
        }
        ReleaseSyncForRead();
        m_snapped = true;
    }
    return position >= 0 && position < QZ_MAX_CTRL ? m_supported[position] : -1;
}

void QzRun::publish()
{
    for (List& l : m_lists)
        l.holder->publishList(l.objs, m_seq);
}

QzRun& qzRun() { return *tlsRun; }

QzRun* qzCurrentRun() { return tlsRun; }

void qzRunCollection(const std::function<void()>& body)
{
    if (tlsRun) {
        body();
        return;
    }
    bool held = qzReadLockHeld();
    if (!held)
        pthread_mutex_lock(&gCollectionMutex);
    {
        QzRun run(held);
        tlsRun = &run;
        body();
        tlsRun = nullptr;
        if (held) {
            run.publish();
        } else {
            SyncForRead();
            run.publish();
            ReleaseSyncForRead();
        }
        // The old objects go with the run, after the lock: no reader can
        // reach them any more.
    }
    if (!held)
        pthread_mutex_unlock(&gCollectionMutex);
}

int qzCollect(int (*collect)())
{
    int result = 0;
    qzRunCollection([&] { result = collect(); });
    return result;
}
