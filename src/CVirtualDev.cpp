/*
 * Expands the define table for virtual drives and spans, and adds a cache policy setter and a
 * block count getter.
 */
#include "CVirtualDev.h"

#include <stdio.h>
#include <string.h>

#define QZ_CLASS CVirtualDev
#include "QzDefineTable.h"

#define QZ_CLASS CVDSpan
#include "QzDefineTable.h"

int CVirtualDev::setValueByName(char* attributeName, int val)
{
    if (!attributeName || strcmp(attributeName, "m_ndiskCachePolicy") != 0)
        return -1;
    if (val < 0 || val > 2)
        return -1;
    // The field changes only when this call returns 0, so a failed request keeps the old value.
    int rc = SetVDDiskCachePolicy(val, m_nAdapterID, m_ntargetId);
    if (rc == 0)
        m_ndiskCachePolicy = val;
    return rc;
}

int CVDSpan::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName || strcmp(attributeName, "m_nNumBlocks") != 0)
        return noValue(attributeName);
    // Writes at most 15 characters plus the terminator.
    if (strval)
        snprintf(strval, 16, "%ld", (long)m_nNumBlocks);
    return 1;
}
