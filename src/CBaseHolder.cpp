#include "CBaseHolder.h"

#include <string.h>
#include <time.h>

#include <atomic>

#include "CDataCollector.h"
#include "QzCollection.h"
#include "sasObjects.h"

// ---- CBaseObj defaults ----------------------------------------------------
int CBaseObj::getValueByName(char*, float&) { return -1; }
CBaseObj* CBaseObj::clone() { return nullptr; }
int CBaseObj::setValueByName(char*, int) { return -1; }
int CBaseObj::setValueByName(char*, char*) { return -1; }

// ---- CBaseHolder ----------------------------------------------------------
namespace {

const char kTotalCount[] = "m_nTotalObjectsCount";

// The read lock for the duration of one object access.
struct QZ_SCOPED_CAPABILITY ReadLock {
    ReadLock() QZ_ACQUIRE(ghReadMutex) { qzLockRead(); }
    ~ReadLock() QZ_RELEASE() { qzUnlockRead(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
};

}  // namespace

CBaseHolder::CBaseHolder() : m_HolderType(DC_HOLDER_NA), m_nTotalObjectsCount(0), m_nCount(0), m_nPublishedRun(0) {}

CBaseHolder::CBaseHolder(DC_HOLDER hType) : m_HolderType(hType), m_nTotalObjectsCount(0), m_nCount(0), m_nPublishedRun(0) {}

// At unload, when no other thread runs in the plug-in and the read lock may
// be gone already.
CBaseHolder::~CBaseHolder() QZ_NO_THREAD_SAFETY_ANALYSIS { clearMe(); }

int CBaseHolder::getNoOfInstance() { return m_nCount.load(); }


void CBaseHolder::publishList(GEN_VEC& objs, unsigned run)
{
    if (run < m_nPublishedRun)
        return;
    m_VecObj.swap(objs);
    m_nCount.store((int)m_VecObj.size());
    m_nPublishedRun = run;
}

namespace {
// Set while one reader re-reads the battery.
std::atomic<bool> gBatteryRereading{false};
}  // namespace

void CBaseHolder::refreshBatteryIfStale()
{
    // gStartTime is tested outside the lock; atomic accesses keep the
    // concurrent readers and the battery collector from racing on it.
    time_t start = __atomic_load_n(&gStartTime, __ATOMIC_RELAXED);
    if (start == 0) {
        __atomic_store_n(&gStartTime, time(nullptr), __ATOMIC_RELAXED);
        return;
    }
    time_t finish = time(nullptr);
    if (difftime(finish, start) <= (double)QZ_BATTERY_STALE_SECONDS)
        return;
    // One re-read at a time: a reader that finds one under way answers from
    // the batteries published now instead of waiting for its commands.
    bool idle = false;
    if (!gBatteryRereading.compare_exchange_strong(idle, true))
        return;
    // A re-read that ended since this reader looked has made them fresh.
    start = __atomic_load_n(&gStartTime, __ATOMIC_RELAXED);
    if (start == 0 || difftime(finish, start) > (double)QZ_BATTERY_STALE_SECONDS) {
        // Collects off the read lock and publishes under it.
        qzRunCollection([] { GetBBUInfo(); });
        __atomic_store_n(&gStartTime, finish, __ATOMIC_RELAXED);
    }
    gBatteryRereading.store(false);
}

namespace {
// strcmp(name, kTotalCount) == 0, inline: most names differ from it in the
// fourth byte.
bool isTotalCount(const char* name)
{
    size_t i = 0;
    while (name[i] == kTotalCount[i]) {
        if (!name[i])
            return true;
        i++;
    }
    return false;
}
}  // namespace

int CBaseHolder::getValueByIndex(int index, char* attributeName, int& val)
{
    if (attributeName && isTotalCount(attributeName)) {
        val = m_nCount.load();
        return 1;
    }
    if (m_HolderType == DC_HOLDER_BBU)
        refreshBatteryIfStale();
    ReadLock lock;
    return getValue(index, attributeName, val);
}

int CBaseHolder::getValue(int index, char* attributeName, int& val)
{
    CBaseObj* obj = objectAt(index);
    return obj ? obj->getValueByName(attributeName, val) : -1;
}

int CBaseHolder::getValueByIndex(int index, char* attributeName, char* strval)
{
    ReadLock lock;
    return getValue(index, attributeName, strval);
}

int CBaseHolder::getValue(int index, char* attributeName, char* strval)
{
    CBaseObj* obj = objectAt(index);
    return obj ? obj->getValueByName(attributeName, strval) : -1;
}

int CBaseHolder::getValueByIndex(int index, char* attributeName, float& strval)
{
    ReadLock lock;
    CBaseObj* obj = objectAt(index);
    return obj ? obj->getValueByName(attributeName, strval) : -1;
}

int CBaseHolder::setValueByIndex(int index, char* attributeName, int val)
{
    ReadLock lock;
    CBaseObj* obj = objectAt(index);
    return obj ? obj->setValueByName(attributeName, val) : 0;
}

int CBaseHolder::setValueByIndex(int index, char* attributeName, char* strval)
{
    // Takes no lock, so that code holding the read lock may call it, and
    // touches no object, so that a publication may swap the list meanwhile:
    // no class accepts a text write, so an object there answers -1.
    int n = m_nCount.load();
    return index >= 0 && index < n ? -1 : 0;
}

bool CBaseHolder::insertObj(CBaseObj* pObj)
{
    m_VecObj.push_back(pObj);
    m_nCount.store((int)m_VecObj.size());
    return true;
}

void CBaseHolder::clearMe()
{
    for (CBaseObj* obj : m_VecObj)
        delete obj;
    m_VecObj.clear();
    m_nCount.store(0);
}
