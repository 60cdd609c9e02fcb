#include "CDevice.h"

#define QZ_CLASS CDevice
#define QZ_DEF "CDevice.def"
#include "QzDefineTable.h"

int CDevice::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CDevice::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

int CDevice::getValueByName(char* attributeName, float& val)
{
    return attributes().getFloat(*this, attributeName, val, -1);
}
