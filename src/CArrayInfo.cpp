/*
 * Expands the shared QzDefineTable.h for CArrayInfo, named through QZ_CLASS beforehand.
 */
#include "CArrayInfo.h"

#define QZ_CLASS CArrayInfo
#include "QzDefineTable.h"
