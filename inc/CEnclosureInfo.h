// Enclosures and their six kinds of element: slots, power supplies, fans,
// temperature sensors, alarms and SIMs. Read-only objects that answer -1 for
// a name they lack; the element classes have no text attribute at all.
#ifndef CENCLOSUREINFO_H
#define CENCLOSUREINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CEnclosureInfo : public CBaseObj {
public:
#define QZ_DEF "CEnclosureInfo.def"
#include "QzDeclareFields.h"

    CEnclosureInfo()
    {
#define QZ_DEF "CEnclosureInfo.def"
#include "QzSetDefaults.h"
    }
    CEnclosureInfo(const CEnclosureInfo&) = default;
    CEnclosureInfo& operator=(const CEnclosureInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEnclosureInfo>& attributes();
};

class CEncSlotInfo : public CBaseObj {
public:
#define QZ_DEF "CEncSlotInfo.def"
#include "QzDeclareFields.h"

    CEncSlotInfo()
    {
#define QZ_DEF "CEncSlotInfo.def"
#include "QzSetDefaults.h"
    }
    CEncSlotInfo(const CEncSlotInfo&) = default;
    CEncSlotInfo& operator=(const CEncSlotInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncSlotInfo>& attributes();
};

class CEncPSInfo : public CBaseObj {
public:
#define QZ_DEF "CEncPSInfo.def"
#include "QzDeclareFields.h"

    CEncPSInfo()
    {
#define QZ_DEF "CEncPSInfo.def"
#include "QzSetDefaults.h"
    }
    CEncPSInfo(const CEncPSInfo&) = default;
    CEncPSInfo& operator=(const CEncPSInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncPSInfo>& attributes();
};

class CEncFanInfo : public CBaseObj {
public:
#define QZ_DEF "CEncFanInfo.def"
#include "QzDeclareFields.h"

    CEncFanInfo()
    {
#define QZ_DEF "CEncFanInfo.def"
#include "QzSetDefaults.h"
    }
    CEncFanInfo(const CEncFanInfo&) = default;
    CEncFanInfo& operator=(const CEncFanInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncFanInfo>& attributes();
};

class CEncTSInfo : public CBaseObj {
public:
#define QZ_DEF "CEncTSInfo.def"
#include "QzDeclareFields.h"

    CEncTSInfo()
    {
#define QZ_DEF "CEncTSInfo.def"
#include "QzSetDefaults.h"
    }
    CEncTSInfo(const CEncTSInfo&) = default;
    CEncTSInfo& operator=(const CEncTSInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncTSInfo>& attributes();
};

class CEncAlarmInfo : public CBaseObj {
public:
#define QZ_DEF "CEncAlarmInfo.def"
#include "QzDeclareFields.h"

    CEncAlarmInfo()
    {
#define QZ_DEF "CEncAlarmInfo.def"
#include "QzSetDefaults.h"
    }
    CEncAlarmInfo(const CEncAlarmInfo&) = default;
    CEncAlarmInfo& operator=(const CEncAlarmInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncAlarmInfo>& attributes();
};

class CEncSIMInfo : public CBaseObj {
public:
#define QZ_DEF "CEncSIMInfo.def"
#include "QzDeclareFields.h"

    CEncSIMInfo()
    {
#define QZ_DEF "CEncSIMInfo.def"
#include "QzSetDefaults.h"
    }
    CEncSIMInfo(const CEncSIMInfo&) = default;
    CEncSIMInfo& operator=(const CEncSIMInfo&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CEncSIMInfo>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CEnclosureInfo) == 180, "CEnclosureInfo size");
static_assert(sizeof(CEncSlotInfo) == 20, "CEncSlotInfo size");
static_assert(sizeof(CEncPSInfo) == 20, "CEncPSInfo size");
static_assert(sizeof(CEncFanInfo) == 20, "CEncFanInfo size");
static_assert(sizeof(CEncTSInfo) == 24, "CEncTSInfo size");
static_assert(sizeof(CEncAlarmInfo) == 20, "CEncAlarmInfo size");
static_assert(sizeof(CEncSIMInfo) == 20, "CEncSIMInfo size");
#endif

#endif
