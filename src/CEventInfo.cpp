// The trap record and its variables.
#include "CEventInfo.h"

#include <string.h>

// nValue starts at -1, not 0; both texts start as empty strings.
TrapVar::TrapVar() : nValue(-1)
{
    memset(szVarName, 0, sizeof szVarName);
    memset(szValue, 0, sizeof szValue);
}

TrapVar::~TrapVar() {}

CEventInfo::CEventInfo()
    : m_nDLLIndex(0), m_nAdapterID(0), m_nEventType(0), m_nTotalVar(0), m_nEventCode(0), m_EVT_SEV(0)
{
    // Zeroing the whole array keeps the message terminated before anything fills it.
    memset(m_szTrapMsg, 0, sizeof m_szTrapMsg);
}

CEventInfo::~CEventInfo() {}
