// Event translation: the input is one event record as the storage library
// hands it to the callback (cut or zero-filled to its 268 bytes), also given
// to the decoder as it stands. Every trap
// the agent receives must carry terminated texts and at most eight
// variables.
#include <semaphore.h>

#include "CEventInfo.h"
#include "qzfuzz.h"

namespace {

int checkTrap(CEventInfo* e)
{
    if (e->m_nTotalVar < 0 || e->m_nTotalVar > QZ_TRAP_MAX_VARS)
        qzfuzz::fail("variable count", "m_nTotalVar", e->m_nTotalVar);
    if (!memchr(e->m_szTrapMsg, 0, sizeof e->m_szTrapMsg))
        qzfuzz::fail("text not terminated", "m_szTrapMsg");
    for (int i = 0; i < QZ_TRAP_MAX_VARS; i++) {
        const TrapVar& v = e->m_pTrapVars[i];
        if (!memchr(v.szVarName, 0, sizeof v.szVarName))
            qzfuzz::fail("text not terminated", "szVarName", i);
        if (!memchr(v.szValue, 0, sizeof v.szValue))
            qzfuzz::fail("text not terminated", "szValue", i);
        if (i < e->m_nTotalVar && v.szVarName[0] == 0)
            qzfuzz::fail("variable without a name", "szVarName", i);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zev_pthread_mutex_init(gThread_AENMutex);
    zev_sem_init(gEventQueSema, 0);
    g_pFn = checkTrap;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoder on the input as it stands, short or long.
    CEventInfo direct;
    if (qzTranslateEvent(data, (U32)size, &direct))
        checkTrap(&direct);

    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    memcpy(&e, data, size < sizeof e ? size : sizeof e);
    int status = AENCallBack(&e);
    if (status != e.status)
        qzfuzz::fail("result is not the record's status", "AENCallBack", status);

    // What the refresh thread would take: one entry per delivered event.
    size_t queued = gEventQ.size();
    if (queued != (e.status == 0 ? 1u : 0u))
        qzfuzz::fail("queue entries", "gEventQ", (int)queued);
    while (!gEventQ.empty())
        gEventQ.pop();
    while (sem_trywait(&gEventQueSema) == 0) {
    }
    return 0;
}
