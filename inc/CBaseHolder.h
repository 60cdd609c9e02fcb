// Managed-object base class and the holder through which the agent reads
// and writes attributes. The order of the virtual operations is the agent's
// ABI: never reorder, insert or remove one.
#ifndef CBASEHOLDER_H
#define CBASEHOLDER_H

#include <stddef.h>

#include <atomic>
#include <vector>

#include "QzLocks.h"

enum DC_HOLDER {
    DC_HOLDER_NA = -1,
    DC_HOLDER_SERVER = 0,
    DC_HOLDER_VERSION = 1,
    DC_HOLDER_ADAPTER = 2,
    DC_HOLDER_BBU = 3,
    DC_HOLDER_DEVICE = 4,
    DC_HOLDER_VD = 5,
    DC_HOLDER_SPAN = 6,
    DC_HOLDER_ARRAY = 7,
    DC_HOLDER_SPARE = 8,
    DC_HOLDER_ENCLO = 9,
    DC_HOLDER_ENC_FAN = 10,
    DC_HOLDER_ENC_SLOT = 11,
    DC_HOLDER_ENC_PS = 12,
    DC_HOLDER_ENC_TS = 13,
    DC_HOLDER_ENC_ALARM = 14,
    DC_HOLDER_ENC_SIM = 15,
};
static_assert(sizeof(DC_HOLDER) == 4, "DC_HOLDER is a 32-bit enumeration");

class CBaseObj {
public:
    CBaseObj() : m_nAdapterID(-1) {}
    CBaseObj(const CBaseObj&) = default;
    CBaseObj& operator=(const CBaseObj&) = default;

    virtual ~CBaseObj() {}                                              // slot 1
    virtual int getValueByName(char* attributeName, int& val) = 0;      // slot 2
    virtual int getValueByName(char* attributeName, char* strval) = 0;  // slot 3
    virtual int getValueByName(char* attributeName, float& val);        // slot 4
    virtual CBaseObj* clone();                                          // slot 5
    virtual int setValueByName(char* attributeName, int val);           // slot 6
    virtual int setValueByName(char* attributeName, char* strval);      // slot 7

    int m_nAdapterID;
};

typedef std::vector<CBaseObj*> GEN_VEC;

class CBaseHolder {
public:
    CBaseHolder();
    explicit CBaseHolder(DC_HOLDER hType);
    CBaseHolder(const CBaseHolder&) = delete;
    CBaseHolder& operator=(const CBaseHolder&) = delete;

    // Lock contracts, checked by clang's analysis where the attributes say
    // so. "Takes the read lock": the operation takes ghReadMutex itself for
    // the access, so the caller must not hold it (it is not recursive).
    // "Caller holds it": the caller holds ghReadMutex, or is the only thread
    // that can reach the holder (unload).
    // Destroys the objects; at unload only.
    virtual ~CBaseHolder();                                                          // slot 1
    // No lock: an atomic count, safe from any thread.
    virtual int getNoOfInstance();                                                   // slot 2
    // Takes the read lock ("m_nTotalObjectsCount" excepted: no lock). On the
    // battery holder it may first re-run the battery collector when the data
    // is stale, before taking the lock for the read.
    virtual int getValueByIndex(int index, char* attributeName, int& val);           // slot 3
    // Caller holds it (collectors and code inside SyncForRead).
    virtual int getValue(int index, char* attributeName, int& val) QZ_REQUIRES(ghReadMutex);      // slot 4
    // Takes the read lock.
    virtual int getValueByIndex(int index, char* attributeName, char* strval);       // slot 5
    // Caller holds it.
    virtual int getValue(int index, char* attributeName, char* strval) QZ_REQUIRES(ghReadMutex);  // slot 6
    // Takes the read lock.
    virtual int getValueByIndex(int index, char* attributeName, float& strval);      // slot 7
    // Takes the read lock; the object's write runs under it.
    virtual int setValueByIndex(int index, char* attributeName, int val);            // slot 8
    // No lock and no object touched: no class accepts a text write.
    virtual int setValueByIndex(int index, char* attributeName, char* strval);       // slot 9
    // Caller holds it (collectors publish through their run instead).
    virtual bool insertObj(CBaseObj* pObj) QZ_REQUIRES(ghReadMutex);                              // slot 10
    // Caller holds it; deletes the objects.
    virtual void clearMe() QZ_REQUIRES(ghReadMutex);                                              // slot 11

    // Object at a position, or null; for code that holds the read lock.
    CBaseObj* objectAt(int index) const QZ_REQUIRES(ghReadMutex)
    {
        if (index < 0 || (size_t)index >= m_VecObj.size())
            return nullptr;
        return m_VecObj[(size_t)index];
    }

    // Publication of a collection run (the caller holds the read lock):
    // `objs` takes the list's place unless a later run published already;
    // `objs` then holds the objects to delete.
    void publishList(GEN_VEC& objs, unsigned run) QZ_REQUIRES(ghReadMutex);
    // The number of the run that published the list last (0: none), for a
    // reader that keeps something derived from the list: a new number, a
    // new list.
    unsigned publishedRun() const QZ_REQUIRES(ghReadMutex) { return m_nPublishedRun; }

    DC_HOLDER m_HolderType;
    GEN_VEC m_VecObj QZ_GUARDED_BY(ghReadMutex);
    int m_nTotalObjectsCount;

private:
    void refreshBatteryIfStale();

    // Object count kept beside the list so that the unlocked count reads
    // never look at a list that a collection is rebuilding.
    std::atomic<int> m_nCount;
    // Number of the run that published the list last (0: none).
    unsigned m_nPublishedRun;
};

#if defined(__i386__)
// The agent is compiled against these layouts: the virtual table pointer,
// then the fields in this order, with 32-bit pointers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(CBaseObj) == 8, "CBaseObj size");
static_assert(offsetof(CBaseObj, m_nAdapterID) == 4, "CBaseObj.m_nAdapterID offset");
static_assert(sizeof(GEN_VEC) == 12, "GEN_VEC size");
static_assert(offsetof(CBaseHolder, m_HolderType) == 4, "CBaseHolder.m_HolderType offset");
static_assert(offsetof(CBaseHolder, m_VecObj) == 8, "CBaseHolder.m_VecObj offset");
static_assert(offsetof(CBaseHolder, m_nTotalObjectsCount) == 20, "CBaseHolder.m_nTotalObjectsCount offset");
#pragma GCC diagnostic pop
#endif

#endif
