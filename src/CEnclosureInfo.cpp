/*
 * Expands the define table for the enclosure class and six element classes; QZ_CLASS must name the
 * class before each include.
 */
#include "CEnclosureInfo.h"

#define QZ_CLASS CEnclosureInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncSlotInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncPSInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncFanInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncTSInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncAlarmInfo
#include "QzDefineTable.h"
#define QZ_CLASS CEncSIMInfo
#include "QzDefineTable.h"
