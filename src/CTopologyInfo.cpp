#include "CTopologyInfo.h"

#include <stdio.h>
#include <string.h>

#define QZ_CLASS CTopoDevInfo
#define QZ_DEF "CTopoDevInfo.def"
#include "QzDefineTable.h"
#define QZ_CLASS CPhyInfo
#define QZ_DEF "CPhyInfo.def"
#include "QzDefineTable.h"
#define QZ_CLASS CNodeInfo
#define QZ_DEF "CNodeInfo.def"
#include "QzDefineTable.h"
#define QZ_CLASS CEndNodeInfo
#define QZ_DEF "CEndNodeInfo.def"
#include "QzDefineTable.h"

// All four classes answer -1 for a name they lack.
CTopoDevInfo::CTopoDevInfo()
{
#define QZ_DEF "CTopoDevInfo.def"
#include "QzSetDefaults.h"
}

CPhyInfo::CPhyInfo()
{
#define QZ_DEF "CPhyInfo.def"
#include "QzSetDefaults.h"
}

CNodeInfo::CNodeInfo()
{
#define QZ_DEF "CNodeInfo.def"
#include "QzSetDefaults.h"
}

CEndNodeInfo::CEndNodeInfo()
{
#define QZ_DEF "CEndNodeInfo.def"
#include "QzSetDefaults.h"
}

#define QZ_TOPOLOGY_GETTERS(cls)                                       \
    int cls::getValueByName(char* attributeName, int& val)             \
    {                                                                  \
        return attributes().getInt(*this, attributeName, val, -1);     \
    }
QZ_TOPOLOGY_GETTERS(CTopoDevInfo)
QZ_TOPOLOGY_GETTERS(CPhyInfo)
QZ_TOPOLOGY_GETTERS(CNodeInfo)
QZ_TOPOLOGY_GETTERS(CEndNodeInfo)
#undef QZ_TOPOLOGY_GETTERS

int CTopoDevInfo::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

int CNodeInfo::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

int CEndNodeInfo::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

// The phy has no text attribute. "m_nDeviceOffset" is answered as text too:
// the offset in decimal.
int CPhyInfo::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName || strcmp(attributeName, "m_nDeviceOffset") != 0)
        return -1;
    if (strval)
        sprintf(strval, "%d", m_nDeviceOffset);
    return 1;
}
