#include "CEnclosureInfo.h"

#define QZ_CLASS CEnclosureInfo
#define QZ_DEF "CEnclosureInfo.def"
#include "QzDefineTable.h"

int CEnclosureInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEnclosureInfo::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

#define QZ_CLASS CEncSlotInfo
#define QZ_DEF "CEncSlotInfo.def"
#include "QzDefineTable.h"

int CEncSlotInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncSlotInfo::getValueByName(char*, char*) { return -1; }

#define QZ_CLASS CEncPSInfo
#define QZ_DEF "CEncPSInfo.def"
#include "QzDefineTable.h"

int CEncPSInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncPSInfo::getValueByName(char*, char*) { return -1; }

#define QZ_CLASS CEncFanInfo
#define QZ_DEF "CEncFanInfo.def"
#include "QzDefineTable.h"

int CEncFanInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncFanInfo::getValueByName(char*, char*) { return -1; }

#define QZ_CLASS CEncTSInfo
#define QZ_DEF "CEncTSInfo.def"
#include "QzDefineTable.h"

int CEncTSInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncTSInfo::getValueByName(char*, char*) { return -1; }

#define QZ_CLASS CEncAlarmInfo
#define QZ_DEF "CEncAlarmInfo.def"
#include "QzDefineTable.h"

int CEncAlarmInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncAlarmInfo::getValueByName(char*, char*) { return -1; }

#define QZ_CLASS CEncSIMInfo
#define QZ_DEF "CEncSIMInfo.def"
#include "QzDefineTable.h"

int CEncSIMInfo::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CEncSIMInfo::getValueByName(char*, char*) { return -1; }
