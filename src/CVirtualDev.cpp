#include "CVirtualDev.h"

#include <stdio.h>
#include <string.h>

#define QZ_CLASS CVirtualDev
#define QZ_DEF "CVirtualDev.def"
#include "QzDefineTable.h"

#define QZ_CLASS CVDSpan
#define QZ_DEF "CVDSpan.def"
#include "QzDefineTable.h"

// ---- CVirtualDev: strict, except the float getter ------------------------

int CVirtualDev::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CVirtualDev::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

int CVirtualDev::getValueByName(char* attributeName, float& val)
{
    if (!attributeName)
        return -1;
    attributes().getFloat(*this, attributeName, val, 1);
    return 1;
}

int CVirtualDev::setValueByName(char* attributeName, int val)
{
    if (!attributeName || strcmp(attributeName, "m_ndiskCachePolicy") != 0)
        return -1;
    if (val < 0 || val > 2)
        return -1;
    int rc = SetVDDiskCachePolicy(val, m_nAdapterID, m_ntargetId);
    if (rc == 0)
        m_ndiskCachePolicy = val;
    return rc;
}

// ---- CVDSpan: lenient ------------------------------------------------------

int CVDSpan::getValueByName(char* attributeName, int& val)
{
    if (!attributeName)
        return -1;
    attributes().getInt(*this, attributeName, val, 1);
    return 1;
}

int CVDSpan::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName)
        return -1;
    if (strval && strcmp(attributeName, "m_nNumBlocks") == 0)
        snprintf(strval, 16, "%ld", (long)m_nNumBlocks);
    return 1;
}
