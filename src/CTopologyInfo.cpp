/*
 * Expands the define table for four topology classes and gives CPhyInfo a text lookup.
 */
#include "CTopologyInfo.h"

#include <stdio.h>
#include <string.h>

#define QZ_CLASS CTopoDevInfo
#include "QzDefineTable.h"
#define QZ_CLASS CPhyInfo
#include "QzDefineTable.h"
#define QZ_CLASS CNodeInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEndNodeInfo
#include "QzDefineTable.h"

// "m_nDeviceOffset" as text: the offset in decimal.
int CPhyInfo::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName || strcmp(attributeName, "m_nDeviceOffset") != 0)
        return noValue(attributeName);
    // A null strval still returns 1; otherwise it needs 12 bytes, enough for -2147483648 and its
    // terminator.
    if (strval)
        sprintf(strval, "%d", m_nDeviceOffset);
    return 1;
}
