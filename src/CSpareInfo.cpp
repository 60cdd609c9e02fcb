/*
 * Expands the shared define table for CSpareInfo, selected through QZ_CLASS.
 */
#include "CSpareInfo.h"

#define QZ_CLASS CSpareInfo
#include "QzDefineTable.h"
