// The one integer read of the host tools' serving paths (SNMP and metrics)
// that never waits for a storage command. An integer read through the
// battery holder's locked operation first re-reads stale batteries on the
// reader's thread, behind any run under way; this read takes the read lock
// and reads the published value unlocked instead (qzagentd's re-collection
// thread makes the read that re-reads them). Every other holder's locked
// read waits only for a publication.
#ifndef QZNOWAIT_H
#define QZNOWAIT_H

#include "CBaseHolder.h"

struct QzReadLock {
    void (*lock)() = nullptr;    // the plug-in's SyncForRead
    void (*unlock)() = nullptr;  // and ReleaseSyncForRead
    CBaseHolder* battery = nullptr;  // the holder "BBUHolder"
};

// Set once before the serving threads start.
inline QzReadLock& qzNoWaitLock()
{
    static QzReadLock l;
    return l;
}

// The plug-in's read lock through its entry points, which the analysis
// cannot see through: these say what they take and give back.
inline void qzNoWaitLockRead(const QzReadLock& l) QZ_ACQUIRE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    l.lock();
}

inline void qzNoWaitUnlockRead(const QzReadLock& l) QZ_RELEASE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS
{
    l.unlock();
}

inline int qzNoWaitInt(CBaseHolder* h, int index, const char* name, int& v)
{
    const QzReadLock& l = qzNoWaitLock();
    if (h == l.battery && l.lock && l.unlock) {
        qzNoWaitLockRead(l);
        int rc = h->getValue(index, const_cast<char*>(name), v);
        qzNoWaitUnlockRead(l);
        return rc;
    }
    return h->getValueByIndex(index, const_cast<char*>(name), v);
}

#endif
