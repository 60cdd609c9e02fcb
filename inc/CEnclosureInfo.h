// Enclosures and their six kinds of element: slots, power supplies, fans,
// temperature sensors, alarms and SIMs. Read-only objects that answer -1 for
// a name they lack; the element classes have no text attribute at all.
#ifndef CENCLOSUREINFO_H
#define CENCLOSUREINFO_H

#include "QzObject.h"

class CEnclosureInfo : public QzObject<CEnclosureInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEnclosureInfo
#define QZ_SIZE_I386 180
#include "QzDeclareObject.h"
};

class CEncSlotInfo : public QzObject<CEncSlotInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncSlotInfo
#define QZ_SIZE_I386 20
#include "QzDeclareObject.h"
};

class CEncPSInfo : public QzObject<CEncPSInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncPSInfo
#define QZ_SIZE_I386 20
#include "QzDeclareObject.h"
};

class CEncFanInfo : public QzObject<CEncFanInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncFanInfo
#define QZ_SIZE_I386 20
#include "QzDeclareObject.h"
};

class CEncTSInfo : public QzObject<CEncTSInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncTSInfo
#define QZ_SIZE_I386 24
#include "QzDeclareObject.h"
};

class CEncAlarmInfo : public QzObject<CEncAlarmInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncAlarmInfo
#define QZ_SIZE_I386 20
#include "QzDeclareObject.h"
};

class CEncSIMInfo : public QzObject<CEncSIMInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEncSIMInfo
#define QZ_SIZE_I386 20
#include "QzDeclareObject.h"
};

#endif
