// A virtual drive (logical drive of the firmware) and one span of it.
#ifndef CVIRTUALDEV_H
#define CVIRTUALDEV_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CVirtualDev : public CBaseObj {
public:
#define QZ_DEF "CVirtualDev.def"
#include "QzDeclareFields.h"

    CVirtualDev()
    {
#define QZ_DEF "CVirtualDev.def"
#include "QzSetDefaults.h"
    }
    CVirtualDev(const CVirtualDev&) = default;
    CVirtualDev& operator=(const CVirtualDev&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    int getValueByName(char* attributeName, float& val) override;
    // "m_ndiskCachePolicy" (0, 1 or 2) only: 0 written, -1 refused name or
    // value (nothing sent), 1 refused by the storage library.
    int setValueByName(char* attributeName, int val) override;
    using CBaseObj::setValueByName;

    static const QzAttrTable<CVirtualDev>& attributes();
};

class CVDSpan : public CBaseObj {
public:
#define QZ_DEF "CVDSpan.def"
#include "QzDeclareFields.h"

    CVDSpan()
    {
#define QZ_DEF "CVDSpan.def"
#include "QzSetDefaults.h"
    }
    CVDSpan(const CVDSpan&) = default;
    CVDSpan& operator=(const CVDSpan&) = default;

    int getValueByName(char* attributeName, int& val) override;
    // Knows only "m_nNumBlocks", printed in decimal.
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CVDSpan>& attributes();
};

extern "C" {
// Word list of a cache policy byte (at most 59 characters).
void fillCachePolicy(char* avdString, unsigned char l_cachePolicy);
// Read-modify-write of a virtual drive's disk cache policy: the drive with
// target id iVDID on the controller at position iControllerID of
// gCtrlList. 0 on success, 1 on any failure.
int SetVDDiskCachePolicy(int iVal, int iControllerID, int iVDID);
}

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CVirtualDev) == 1736, "CVirtualDev size");
static_assert(sizeof(CVDSpan) == 28, "CVDSpan size");
#endif

#endif
