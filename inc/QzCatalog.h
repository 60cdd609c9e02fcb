// The attribute names of every published class and the class each registry
// holder publishes, expanded from the same .def lists that the classes are
// built from. Header-only: for agents (and tests) that enumerate attributes.
#ifndef QZ_CATALOG_H
#define QZ_CATALOG_H

#include <stddef.h>

#include "QzAttributes.h"

struct QzAttrInfo {
    const char* name;
    QzAttrKind kind;
    unsigned width;  // a text's field width with its terminator; 0 otherwise
};

struct QzHolderInfo {
    const char* holderName;  // registry name
    const char* className;
    const QzAttrInfo* attrs;  // in declaration order
    size_t attrCount;
};

// Every other kind of attribute line falls back to QZ_ATTR (QzAttrBegin.h).
#define QZ_ATTR(n, kind) {#n, kind, 0},
#define QZ_TEXT(n, w, d) {#n, QZ_KIND_TEXT, w},

#define QZ_CATALOG_CLASS(cls)          \
    static const QzAttrInfo kQzAttrs_##cls[] = {
#define QZ_CATALOG_END };

QZ_CATALOG_CLASS(CServerInfo)
#include "CServerInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CVersionInfo)
#include "CVersionInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CAdapter)
#include "CAdapter.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CDevice)
#include "CDevice.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CVirtualDev)
#include "CVirtualDev.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CVDSpan)
#include "CVDSpan.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CArrayInfo)
#include "CArrayInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CSpareInfo)
#include "CSpareInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CPhyInfo)
#include "CPhyInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CTopoDevInfo)
#include "CTopoDevInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CBBU)
#include "CBBU.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEnclosureInfo)
#include "CEnclosureInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncFanInfo)
#include "CEncFanInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncSlotInfo)
#include "CEncSlotInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncPSInfo)
#include "CEncPSInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncTSInfo)
#include "CEncTSInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncAlarmInfo)
#include "CEncAlarmInfo.def"
QZ_CATALOG_END
QZ_CATALOG_CLASS(CEncSIMInfo)
#include "CEncSIMInfo.def"
QZ_CATALOG_END

#undef QZ_ATTR
#undef QZ_TEXT
#undef QZ_CATALOG_CLASS
#undef QZ_CATALOG_END

// Every registry holder, in registry order.
static const QzHolderInfo kQzHolders[] = {
#define QZ_HOLDER(name, holder, cls) {name, #cls, kQzAttrs_##cls, sizeof kQzAttrs_##cls / sizeof kQzAttrs_##cls[0]},
#include "QzHolders.def"
};
static const size_t kQzHolderCount = sizeof kQzHolders / sizeof kQzHolders[0];

// The writable integer attributes and the values each accepts. `flag`, when
// not null, is an integer attribute of the same object that must read 1.
struct QzWritableInfo {
    const char* className;
    const char* name;
    int lowest, highest;
    const char* flag;
};

#define QZ_WRITABLE(c, n, lo, hi) {#c, #n, lo, hi, nullptr},
#define QZ_WRITABLE_IF(c, n, lo, hi, f) {#c, #n, lo, hi, #f},
static const QzWritableInfo kQzWritable[] = {
#include "QzWritable.def"
};
#undef QZ_WRITABLE
#undef QZ_WRITABLE_IF
static const size_t kQzWritableCount = sizeof kQzWritable / sizeof kQzWritable[0];

// The variable names a trap record can carry, and whether each is a text.
struct QzTrapVarInfo {
    const char* name;
    QzAttrKind kind;  // QZ_KIND_INT or QZ_KIND_TEXT
    unsigned width;   // a text's longest value with its terminator
};

#define QZ_TRAP_INT(n) {#n, QZ_KIND_INT, 0},
#define QZ_TRAP_TEXT(n, w) {#n, QZ_KIND_TEXT, w},
static const QzTrapVarInfo kQzTrapVars[] = {
#include "QzTrapVars.def"
};
#undef QZ_TRAP_INT
#undef QZ_TRAP_TEXT
static const size_t kQzTrapVarCount = sizeof kQzTrapVars / sizeof kQzTrapVars[0];

#endif
