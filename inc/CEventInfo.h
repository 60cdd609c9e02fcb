// The trap record handed to the agent's event callback: the event's text and
// up to eight named variables. The field layout is read by the agent.
#ifndef CEVENTINFO_H
#define CEVENTINFO_H

#include <stddef.h>

#define QZ_TRAP_VAR_NAME_LEN 36
#define QZ_TRAP_VAR_VALUE_LEN 256
#define QZ_TRAP_MSG_LEN 156
#define QZ_TRAP_MAX_VARS 8

// One named variable of a trap. An integer variable leaves szValue empty, a
// text variable leaves nValue at -1.
class TrapVar {
public:
    TrapVar();
    virtual ~TrapVar();

    char szVarName[QZ_TRAP_VAR_NAME_LEN];
    char szValue[QZ_TRAP_VAR_VALUE_LEN];
    int nValue;
};

class CEventInfo {
public:
    CEventInfo();
    virtual ~CEventInfo();

    int m_nDLLIndex;
    int m_nAdapterID;   // the storage library's controller number
    int m_nEventType;   // locale bits
    int m_nTotalVar;
    int m_nEventCode;
    char m_szTrapMsg[QZ_TRAP_MSG_LEN];
    TrapVar m_pTrapVars[QZ_TRAP_MAX_VARS];
    int m_EVT_SEV;      // the event class, signed
};

#if defined(__i386__)
// The agent reads these fields by offset, after the virtual table pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(TrapVar) == 300, "TrapVar size");
static_assert(offsetof(TrapVar, szVarName) == 4, "TrapVar.szVarName offset");
static_assert(offsetof(TrapVar, szValue) == 40, "TrapVar.szValue offset");
static_assert(offsetof(TrapVar, nValue) == 296, "TrapVar.nValue offset");
static_assert(offsetof(CEventInfo, m_nDLLIndex) == 4, "CEventInfo.m_nDLLIndex offset");
static_assert(offsetof(CEventInfo, m_nAdapterID) == 8, "CEventInfo.m_nAdapterID offset");
static_assert(offsetof(CEventInfo, m_nEventType) == 12, "CEventInfo.m_nEventType offset");
static_assert(offsetof(CEventInfo, m_nTotalVar) == 16, "CEventInfo.m_nTotalVar offset");
static_assert(offsetof(CEventInfo, m_nEventCode) == 20, "CEventInfo.m_nEventCode offset");
static_assert(offsetof(CEventInfo, m_szTrapMsg) == 24, "CEventInfo.m_szTrapMsg offset");
static_assert(offsetof(CEventInfo, m_pTrapVars) == 180, "CEventInfo.m_pTrapVars offset");
static_assert(offsetof(CEventInfo, m_EVT_SEV) == 2580, "CEventInfo.m_EVT_SEV offset");
static_assert(sizeof(CEventInfo) == 2584, "CEventInfo size");
#pragma GCC diagnostic pop
#endif

#endif
