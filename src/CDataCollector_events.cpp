// Controller events: translation into traps for the agent, registration with
// the storage library, the event queue and the refresh thread.
#include <unistd.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "CDataCollector.h"
#include "QzCollection.h"
#include "CEventInfo.h"
#include "QzDecode.h"
#include "QzText.h"
#include "sasObjects.h"

KVT_AEN_INFO gEventRegInfo[QZ_MAX_AEN_REG];
evt_ID g_evt_ID[2];
pthread_t p_thread;
int g_dwThreadID;

namespace {

// ---- translation --------------------------------------------------------------
// Every variable a trap can carry, with where its value comes from. Some
// names come from two places (the drive argument, or the drive address of
// the SAS address events).
enum VarId : U8 {
    V_ADAPTER,
    V_RATE,
    V_FLASH_IMAGE,
    V_VD_NUMBER,
    V_VD_OLD_STATE,
    V_VD_NEW_STATE,
    V_PD_ID,
    V_PD_ENC_INDEX,
    V_PD_SLOT,
    V_PD_NEW_POWER_STATE,
    V_PD_CDB,
    V_PD_SENSE,
    V_PD_OLD_STATE,
    V_PD_NEW_STATE,
    V_PD_ENCL_INDEX_AS_DEVICE,  // the enclosure index, named "pdEnclDeviceId"
    V_PD_SAS_ADD,
    V_PD_PATH,
    V_PD_FRU,
    V_ADDR_PD_ID,
    V_ADDR_ENC_INDEX,
    V_ADDR_SLOT,
    V_ADDR_ENCL_DEVICE,
    V_ADDR_SAS_ID,
};

// The names a trap variable can have, from the list the host tools read.
enum TrapName : U8 {
#define QZ_TRAP_VAR(name, kind, width) T_##name,
#include "QzTrapVars.def"
};

const char* const kTrapNames[] = {
#define QZ_TRAP_VAR(name, kind, width) #name,
#include "QzTrapVars.def"
};

// The name of each variable.
const TrapName kVarNames[] = {
    T_atAdpNumber, T_atRate,     T_atFlashImageName, T_vdNumber,   T_vdOldState,       T_vdNewState,
    T_pdID,        T_pdEncIndex, T_pdSlotNo,         T_pdNewPowerState, T_pdCDBData,   T_pdSenceData,
    T_pdOldState,  T_pdNewState, T_pdEnclDeviceId,   T_pdSASAdd,   T_pdPath,           T_pdFRU,
    T_pdID,        T_pdEncIndex, T_pdSlotNo,         T_pdEnclDeviceId, T_pdSASId,
};
static_assert(sizeof kVarNames / sizeof kVarNames[0] == V_ADDR_SAS_ID + 1, "one name per variable");

void setInt(TrapVar& v, int n) { v.nValue = n; }

void setText(TrapVar& v, const char* s, size_t width) { qzCopyText(v.szValue, sizeof v.szValue, s, width); }

void fillVar(TrapVar& v, VarId id, const KV_EVENT_DETAIL_T& e)
{
    const VX_EVT_ARGS& a = e.evtDetail.args;
    qzCopyText(v.szVarName, sizeof v.szVarName, kTrapNames[kVarNames[id]]);
    switch (id) {
    case V_ADAPTER: setInt(v, (int)KV_CTRL_NUMBER(e.ctrlId)); break;
    case V_RATE: setInt(v, (int)a.rate); break;
    case V_FLASH_IMAGE: setText(v, a.str, sizeof a.str); break;
    case V_VD_NUMBER: setInt(v, a.ld.ldNum); break;
    case V_VD_OLD_STATE: setInt(v, (int)a.ldState.prevState); break;
    case V_VD_NEW_STATE: setInt(v, (int)a.ldState.newState); break;
    case V_PD_ID: setInt(v, a.pd.deviceId); break;
    case V_PD_ENC_INDEX:
    case V_PD_ENCL_INDEX_AS_DEVICE: setInt(v, a.pd.enclIndex); break;
    case V_PD_SLOT: setInt(v, a.pd.slotNumber); break;
    case V_PD_NEW_POWER_STATE: setInt(v, (int)a.pdPowerState.newState); break;
    case V_PD_CDB: {
        int n = a.cdbSense.cdbLength < sizeof a.cdbSense.cdb ? a.cdbSense.cdbLength : (int)sizeof a.cdbSense.cdb;
        HexDump(v.szValue, const_cast<U8*>(a.cdbSense.cdb), n);
        break;
    }
    case V_PD_SENSE: {
        int n = a.cdbSense.senseLength < sizeof a.cdbSense.sense ? a.cdbSense.senseLength
                                                                 : (int)sizeof a.cdbSense.sense;
        HexDump(v.szValue, const_cast<U8*>(a.cdbSense.sense), n);
        break;
    }
    case V_PD_OLD_STATE: setInt(v, (int)a.pdState.prevState); break;
    case V_PD_NEW_STATE: setInt(v, (int)a.pdState.newState); break;
    case V_PD_SAS_ADD: setInt(v, (int)(U32)a.pdPathInfo.sasAddr); break;
    case V_PD_PATH: setInt(v, (int)a.pdPathInfo.path); break;
    case V_PD_FRU: setText(v, a.pdFRU.FRU, sizeof a.pdFRU.FRU); break;
    case V_ADDR_PD_ID: setInt(v, a.pdAddr.deviceId); break;
    case V_ADDR_ENC_INDEX: setInt(v, a.pdAddr.enclIndex); break;
    case V_ADDR_SLOT: setInt(v, a.pdAddr.slotNumber); break;
    case V_ADDR_ENCL_DEVICE: setInt(v, a.pdAddr.enclDeviceId); break;
    case V_ADDR_SAS_ID: {
        char first[17], second[17];
        FormatSASAddr(a.pdAddr.sasAddr[0], first);
        FormatSASAddr(a.pdAddr.sasAddr[1], second);
        QzText t(v.szValue, sizeof v.szValue);
        t.append(first);
        t.append(", ");
        t.append(second);
        break;
    }
    }
}

// The variables of each group of event codes, in order.
struct TrapGroup {
    U8 count;
    VarId vars[QZ_TRAP_MAX_VARS];
};

const TrapGroup kGroups[] = {
    {0, {}},
    /* 1 */ {2, {V_RATE, V_ADAPTER}},
    /* 2 */ {1, {V_ADAPTER}},
    /* 3 */ {2, {V_FLASH_IMAGE, V_ADAPTER}},
    /* 4 */ {2, {V_ADAPTER, V_VD_NUMBER}},
    /* 5 */ {4, {V_ADAPTER, V_VD_NUMBER, V_VD_OLD_STATE, V_VD_NEW_STATE}},
    /* 6 */ {4, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT}},
    /* 7 */ {5, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT, V_PD_NEW_POWER_STATE}},
    /* 8 */ {6, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT, V_PD_CDB, V_PD_SENSE}},
    /* 9 */ {6, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT, V_PD_OLD_STATE, V_PD_NEW_STATE}},
    /* 10 */ {6, {V_ADAPTER, V_ADDR_PD_ID, V_ADDR_ENC_INDEX, V_ADDR_SLOT, V_ADDR_ENCL_DEVICE, V_ADDR_SAS_ID}},
    /* 11 */ {7, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT, V_PD_ENCL_INDEX_AS_DEVICE, V_PD_SAS_ADD, V_PD_PATH}},
    /* 12 */ {6, {V_ADAPTER, V_PD_ID, V_PD_ENC_INDEX, V_PD_SLOT, V_PD_ENCL_INDEX_AS_DEVICE, V_PD_FRU}},
};

// The event codes that produce a trap, as ranges with their group.
struct CodeRange {
    U16 first, last;
    U8 group;
};

const CodeRange kCodes[] = {
    {4, 4, 2},       {7, 8, 2},       {9, 9, 1},       {10, 13, 2},     {14, 14, 1},     {15, 20, 2},
    {21, 21, 3},     {22, 24, 2},     {29, 31, 2},     {35, 36, 2},     {37, 37, 1},     {38, 39, 2},
    {40, 41, 1},     {42, 42, 2},     {46, 46, 4},     {48, 49, 4},     {51, 51, 4},     {53, 53, 4},
    {56, 56, 4},     {58, 59, 4},     {61, 61, 4},     {66, 68, 4},     {70, 72, 4},     {74, 75, 4},
    {78, 78, 4},     {80, 80, 4},     {81, 81, 5},     {82, 83, 6},     {85, 89, 6},     {91, 92, 6},
    {96, 96, 6},     {98, 98, 6},     {100, 102, 6},   {104, 106, 6},   {112, 112, 6},   {113, 113, 8},
    {114, 114, 9},   {138, 139, 4},   {141, 156, 2},   {161, 163, 2},   {236, 236, 6},   {266, 266, 2},
    {284, 284, 2},   {285, 285, 12},  {288, 289, 10},  {290, 291, 11},  {308, 315, 2},   {316, 317, 4},
    {318, 322, 6},   {328, 328, 2},   {331, 331, 7},   {335, 335, 4},
};

const TrapGroup* groupOf(U32 code)
{
    for (const CodeRange& r : kCodes)
        if (code >= r.first && code <= r.last)
            return &kGroups[r.group];
    return nullptr;
}

void queueEvent(U16 locale)
{
    zev_pthread_mutex_lock(gThread_AENMutex);
    gEventQ.push(locale);
    zev_pthread_mutex_unlock(gThread_AENMutex);
    zev_sem_post(gEventQueSema);
}

}  // namespace

int qzTranslateEvent(const void* data, U32 len, CEventInfo* info)
{
    const KV_EVENT_DETAIL_T e = qzRecordOf<KV_EVENT_DETAIL_T>(data, len);
    if (e.status != 0 || !info)
        return 0;
    const VX_EVT_DETAIL& d = e.evtDetail;
    info->m_nAdapterID = (int)KV_CTRL_NUMBER(e.ctrlId);
    info->m_nEventType = d.cl.locale;
    info->m_EVT_SEV = d.cl.evtClass;
    qzCopyText(info->m_szTrapMsg, sizeof info->m_szTrapMsg, d.description, sizeof d.description);
    info->m_nEventCode = (int)d.code;

    const TrapGroup* g = groupOf(d.code);
    if (!g)
        return 0;
    for (int i = 0; i < g->count; i++)
        fillVar(info->m_pTrapVars[i], g->vars[i], e);
    info->m_nTotalVar = g->count;
    return 1;
}

int AENCallBack(KV_EVENT_DETAIL_T* pEventDetail)
{
    if (!pEventDetail)
        return 0;
    if (pEventDetail->status != 0)
        return pEventDetail->status;
    CEventInfo info;
    bool trap = qzTranslateEvent(pEventDetail, sizeof *pEventDetail, &info) != 0;

    queueEvent(pEventDetail->evtDetail.cl.locale);

    if (trap) {
        info.m_nDLLIndex = __atomic_load_n(&gDLLIndex, __ATOMIC_ACQUIRE);
        pCallBackNotification fn = __atomic_load_n(&g_pFn, __ATOMIC_ACQUIRE);
        if (fn)
            fn(&info);
    }
    return 0;
}

// ---- the refresh thread ------------------------------------------------------
namespace {

// Bits of the refresh set: the collectors to run on the next refresh.
enum : U16 {
#define QZ_COLLECTOR(function, tag, bit) REFRESH_##tag = bit,
#include "QzCollectors.def"
    REFRESH_ALL = 0
#define QZ_COLLECTOR(function, tag, bit) | bit
#include "QzCollectors.def"
};

// The collectors in refresh order, the order of the shared list.
const struct {
    U16 bit;
    int (*collect)();
} kRefreshOrder[] = {
#define QZ_COLLECTOR(function, tag, bit) {REFRESH_##tag, function},
#include "QzCollectors.def"
};

// Guards the thread's handle and whether it was started: one thread per load.
pthread_mutex_t gThreadStartMutex = PTHREAD_MUTEX_INITIALIZER;
bool gThreadStarted;

// Unique ids of registrations beyond the first (more than 16 controllers).
U32 gExtraUniqueIds[QZ_MAX_AEN_BATCHES - 1];
int gExtraUniqueCount;

bool threadRunning() { return __atomic_load_n(&g_ThreadRunning, __ATOMIC_ACQUIRE); }

}  // namespace

// Which collectors an event's locale bits call for: the union over every bit
// set, each bit adding the collectors whose objects that kind of event can
// change. A locale naming no kind we know (0, or only bits outside the
// known ones) could have changed anything, so it asks for every collector.
U16 qzRefreshSetOf(U16 locale)
{
    static const struct {
        U16 locale;
        U16 refresh;
    } kLocales[] = {
        {VX_EVT_LOCALE_PD, REFRESH_CTRL | REFRESH_PD | REFRESH_VD | REFRESH_ARRAY | REFRESH_ENCL | REFRESH_TOPO},
        {VX_EVT_LOCALE_LD, REFRESH_CTRL | REFRESH_PD | REFRESH_VD | REFRESH_ARRAY},
        {VX_EVT_LOCALE_CONFIG, REFRESH_CTRL | REFRESH_PD | REFRESH_VD | REFRESH_ARRAY},
        // A battery going bad can turn write-back off: the virtual drives'
        // current cache policy changes with it.
        {VX_EVT_LOCALE_BBU, REFRESH_CTRL | REFRESH_BBU | REFRESH_VD},
        {VX_EVT_LOCALE_ENCL, REFRESH_ENCL},
        {VX_EVT_LOCALE_CTRL, REFRESH_CTRL},
    };
    U16 known = 0, set = 0;
    for (const auto& l : kLocales) {
        known |= l.locale;
        if (locale & l.locale)
            set |= l.refresh;
    }
    if (locale == 0 || (locale & ~known))
        return REFRESH_ALL;
    return set;
}

void qzCollectInStartUpOrder()
{
    for (U16 bit = 1; bit & REFRESH_ALL; bit = (U16)(bit << 1))
        for (const auto& c : kRefreshOrder)
            if (c.bit == bit)
                c.collect();
}

void* ProcessAllEvents(void*)
{
    // The run flag is set and the shutdown unit taken by the code that
    // starts this thread, before it exists, so that a shutdown at any moment
    // waits for it.
    for (;;) {
        zev_sem_wait(gEventQueSema);
        if (!threadRunning())
            break;
        // A burst of events makes one refresh: a second for it to arrive,
        // cut short by a shutdown, which then wants no refresh.
        for (int i = 0; i < 20 && threadRunning(); i++)
            usleep(50 * 1000);
        if (!threadRunning())
            break;

        // The set is emptied after each refresh: each refresh runs exactly
        // what the events since the last one call for.
        U16 eventLoc = 0;
        zev_pthread_mutex_lock(gThread_AENMutex);
        while (!gEventQ.empty()) {
            eventLoc |= qzRefreshSetOf(gEventQ.front());
            gEventQ.pop();
            // Each further entry was posted once: take its unit.
            if (!gEventQ.empty())
                zev_sem_wait(gEventQueSema);
        }
        zev_pthread_mutex_unlock(gThread_AENMutex);

        if (eventLoc) {
            // One run, off the read lock; the holders it rebuilt are
            // published together at its end.
            qzRunCollection([eventLoc] {
                for (const auto& c : kRefreshOrder)
                    if (eventLoc & c.bit)
                        c.collect();
            });
        }
    }
    zev_sem_post(gShutDownSema);
    return nullptr;
}

namespace {

// Starts the refresh thread unless one was started already.
void startRefreshThread()
{
    pthread_mutex_lock(&gThreadStartMutex);
    if (!gThreadStarted) {
        __atomic_store_n(&g_ThreadRunning, true, __ATOMIC_RELEASE);
        zev_sem_wait(gShutDownSema);  // the thread's unit, held for its life
        if (pthread_create(&p_thread, nullptr, ProcessAllEvents, &g_dwThreadID) == 0)
            gThreadStarted = true;
        else {
            zev_sem_post(gShutDownSema);
            __atomic_store_n(&g_ThreadRunning, false, __ATOMIC_RELEASE);
        }
    }
    pthread_mutex_unlock(&gThreadStartMutex);
}

void storeRegistration(const KV_REG_AEN_OUTPUT_T& out)
{
    for (KVT_AEN_INFO& r : gEventRegInfo)
        if (!r.valid) {
            r.valid = 1;
            r.regAenOutput = out;
            return;
        }
}

// "m_nSupported" of the first `count` controller objects (-1 where none).
void readSupported(int* supported, int count) QZ_REQUIRES(ghReadMutex)
{
    for (int i = 0; i < count; i++) {
        supported[i] = -1;
        gCAdapterHolder.getValue(i, QZ_SUPPORTED_ATTR, supported[i]);
    }
}

}  // namespace

void qzJoinRefreshThread()
{
    pthread_mutex_lock(&gThreadStartMutex);
    if (gThreadStarted) {
        pthread_join(p_thread, nullptr);
        gThreadStarted = false;
    }
    pthread_mutex_unlock(&gThreadStartMutex);
}

unsigned long registerNotification(pCallBackNotification pFn, int nEventType)
{
    // The merged list holds up to 30 controllers and one registration 16:
    // controllers beyond 16 go into a second registration.
    KV_REG_AEN_INPUT_T input[QZ_MAX_AEN_BATCHES];
    KV_REG_AEN_OUTPUT_T output[QZ_MAX_AEN_BATCHES];
    memset(input, 0, sizeof input);
    memset(output, 0, sizeof output);
    if (gCtrlList.count == 0)
        return QZ_ERR_NO_CONTROLLERS;

    int count = gCtrlList.count < QZ_MAX_CTRL_MERGED ? gCtrlList.count : QZ_MAX_CTRL_MERGED;
    int supported[QZ_MAX_CTRL_MERGED];
    // A run may publish new controller objects at any moment (the refresh
    // thread, a battery re-read): read them under the read lock, unless
    // the caller holds it already.
    if (qzReadLockHeld()) {
        qzAssertReadLockHeld();
        readSupported(supported, count);
    } else {
        SyncForRead();
        readSupported(supported, count);
        ReleaseSyncForRead();
    }

    int entries = 0;
    for (int i = 0; i < count; i++) {
        if (supported[i] == 0)
            continue;
        KV_REG_AEN_INPUT_T& in = input[entries / KV_MAX_REG_AEN_CTRL];
        KV_REG_AEN_INFO_T& e = in.regAenInfo[entries % KV_MAX_REG_AEN_CTRL];
        e.ctrlId = gCtrlList.ctrlId[i];
        e.eventMask.locale = VX_EVT_LOCALE_ALL;
        e.eventMask.evtClass = (S8)nEventType;
        VX_EVT_LOG_INFO log;
        QzCommand c(KV_GET_EVENT_LOG_INFO, e.ctrlId, &log, sizeof log);
        U32 status = c.send();
        if (status != 0)
            return status;
        e.evtSeqNum = log.newestSeqNum + 1;
        in.count++;
        entries++;
    }
    int batches = entries > KV_MAX_REG_AEN_CTRL ? 2 : 1;

    if (!__atomic_load_n(&g_pFn, __ATOMIC_ACQUIRE))
        __atomic_store_n(&g_pFn, pFn, __ATOMIC_RELEASE);

    U32 result = 0;
    for (int b = 0; b < batches; b++) {
        input[b].pFunc = AENCallBack;
        QzCommand c(KV_REGISTER_AEN, 0, &output[b], sizeof output[b]);
        c.rec.pCmdParam = &input[b];
        U32 status = c.send();
        if (status != 0) {
            if (b == 0)
                return status;
            // The first controllers stay registered; report the refusal.
            result = status;
            break;
        }
        if (b == 0) {
            // Only the classes -1 and 0 have an entry.
            if (nEventType == -1 || nEventType == 0) {
                g_evt_ID[nEventType + 1].mClass = (VX_EVT_CLASS)nEventType;
                g_evt_ID[nEventType + 1].m_nUniqueID = (int)output[b].uniqueId;
            }
        } else if (gExtraUniqueCount < QZ_MAX_AEN_BATCHES - 1)
            gExtraUniqueIds[gExtraUniqueCount++] = output[b].uniqueId;
        storeRegistration(output[b]);
    }

    startRefreshThread();
    return result;
}

int UnregisterForAEN()
{
    if (!__atomic_load_n(&g_pFn, __ATOMIC_ACQUIRE))
        return 0;
    QzCommand c(KV_UNREGISTER_AEN, 0, nullptr, 0);
    c.rec.cmdParam_4b[0] = (U32)g_evt_ID[0].m_nUniqueID;
    U32 status = c.send();
    for (int i = 0; i < gExtraUniqueCount; i++) {
        QzCommand more(KV_UNREGISTER_AEN, 0, nullptr, 0);
        more.rec.cmdParam_4b[0] = gExtraUniqueIds[i];
        U32 s = more.send();
        if (status == 0)
            status = s;
    }
    return (int)status;
}
