/*
 * Expands the shared define table for CDevice, selected through QZ_CLASS.
 */
#include "CDevice.h"

#define QZ_CLASS CDevice
#include "QzDefineTable.h"
