// The attribute names of every published class and the class each registry
// holder publishes, expanded from the same .def lists that the classes are
// built from. Header-only: for agents (and tests) that enumerate attributes.
#ifndef QZ_CATALOG_H
#define QZ_CATALOG_H

#include <stddef.h>
#include <string.h>

#include "QzAttributes.h"

struct QzAttrInfo {
    const char* name;
    QzAttrKind kind;
    unsigned width;  // a text's field width with its terminator; 0 otherwise
};

// The exported collectors, in the order the plug-in's refresh thread runs
// them; QZ_COLLECTOR_START stands for the holders filled once, at start-up.
enum QzCollectorIndex {
    QZ_COLLECTOR_START = -1,
#define QZ_COLLECTOR(function, tag, bit) QZ_COLLECTOR_##tag,
#include "QzCollectors.def"
    QZ_COLLECTOR_COUNT
};

struct QzCollectorInfo {
    const char* symbol;  // the exported function
};

static const QzCollectorInfo kQzCollectors[] = {
#define QZ_COLLECTOR(function, tag, bit) {#function},
#include "QzCollectors.def"
};

struct QzHolderInfo {
    const char* holderName;  // registry name
    const char* className;
    const QzAttrInfo* attrs;  // in declaration order
    size_t attrCount;
    int collector;  // QzCollectorIndex of the collector that fills it
};

// Every other kind of attribute line falls back to QZ_ATTR (QzAttrBegin.h).
#define QZ_ATTR(n, kind) {#n, kind, 0},
#define QZ_TEXT(n, w, d) {#n, QZ_KIND_TEXT, w},

#define QZ_CLASS(cls) static const QzAttrInfo kQzAttrs_##cls[] = {
#define QZ_CLASS_END };
#include "QzClasses.def"
#undef QZ_ATTR
#undef QZ_TEXT

// Each attribute's position in its class's table: QzAttrIndex_<class>::<name>.
#define QZ_ATTR(n, kind) n,
#define QZ_CLASS(cls) struct QzAttrIndex_##cls { enum : unsigned {
#define QZ_CLASS_END }; };
#include "QzClasses.def"
#undef QZ_ATTR

// Every registry holder, in registry order; QZ_HOLDER_<class> is its
// position, for a tool that names one holder.
enum QzHolderIndex {
#define QZ_HOLDER(name, holder, cls, collector) QZ_HOLDER_##cls,
#include "QzHolders.def"
    QZ_HOLDER_COUNT
};

static const QzHolderInfo kQzHolders[] = {
#define QZ_HOLDER(name, holder, cls, collector) \
    {name, #cls, kQzAttrs_##cls, sizeof kQzAttrs_##cls / sizeof kQzAttrs_##cls[0], QZ_COLLECTOR_##collector},
#include "QzHolders.def"
};
static const size_t kQzHolderCount = sizeof kQzHolders / sizeof kQzHolders[0];

// Names for a tool that reads particular holders and attributes, checked by
// the compiler against the lists: QZ_HOLDER_NAME(CDevice) is the registry
// name of the holder of CDevice objects, QZ_ATTR_NAME(CDevice, m_npdState)
// the name of an attribute of the class. A name outside the lists does not
// compile.
#define QZ_HOLDER_NAME(cls) (kQzHolders[QZ_HOLDER_##cls].holderName)
#define QZ_ATTR_NAME(cls, n) (kQzAttrs_##cls[QzAttrIndex_##cls::n].name)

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

// Whether a class's write passes the storage library's status through when
// the library refuses it (else it answers 1); true for a class not listed.
inline bool qzWritePassesStatus(const char* className)
{
    static const struct {
        const char* className;
        bool status;
    } kRefusals[] = {
#define QZ_WRITABLE(c, n, lo, hi)
#define QZ_WRITABLE_IF(c, n, lo, hi, f)
#define QZ_WRITE_REFUSAL(c, answer) {#c, QZ_WRITE_REFUSAL_##answer},
#define QZ_WRITE_REFUSAL_STATUS true
#define QZ_WRITE_REFUSAL_ONE false
#include "QzWritable.def"
#undef QZ_WRITABLE
#undef QZ_WRITABLE_IF
#undef QZ_WRITE_REFUSAL
#undef QZ_WRITE_REFUSAL_STATUS
#undef QZ_WRITE_REFUSAL_ONE
    };
    for (const auto& r : kRefusals)
        if (className && strcmp(r.className, className) == 0)
            return r.status;
    return true;
}

// The variable names a trap record can carry, and whether each is a text.
struct QzTrapVarInfo {
    const char* name;
    QzAttrKind kind;  // QZ_KIND_INT or QZ_KIND_TEXT
    unsigned width;   // a text's longest value with its terminator
};

static const QzTrapVarInfo kQzTrapVars[] = {
#define QZ_TRAP_VAR(n, kind, width) {#n, kind, width},
#include "QzTrapVars.def"
};
static const size_t kQzTrapVarCount = sizeof kQzTrapVars / sizeof kQzTrapVars[0];

// Whether a trap variable of this name carries text in szValue; the others,
// and names outside the list, carry nValue.
inline bool qzIsTextTrapVariable(const char* name)
{
    for (size_t i = 0; name && i < kQzTrapVarCount; i++)
        if (strcmp(name, kQzTrapVars[i].name) == 0)
            return kQzTrapVars[i].kind == QZ_KIND_TEXT;
    return false;
}

// The firmware status flags of a battery, in the order their words stand in
// "m_szfirmwareStatus"; QZ_BATTERY_FLAG_WORD(word) names one, and a word
// outside the list does not compile.
enum QzBatteryFlagIndex {
#define QZ_BATTERY_FLAG(word, bit, after) QZ_BATTERY_FLAG_##word,
#include "QzBatteryFlags.def"
    QZ_BATTERY_FLAG_COUNT
};

static const char* const kQzBatteryFlagWords[] = {
#define QZ_BATTERY_FLAG(word, bit, after) #word,
#include "QzBatteryFlags.def"
};

#define QZ_BATTERY_FLAG_WORD(word) (kQzBatteryFlagWords[QZ_BATTERY_FLAG_##word])

// The event classes (a trap record's m_EVT_SEV), lowest first, with the
// word a tool shows for each.
struct QzEventClassInfo {
    int value;
    const char* word;
};

static const QzEventClassInfo kQzEventClasses[] = {
#define QZ_EVENT_CLASS(name, value, word) {value, word},
#include "QzEventClasses.def"
};
static const size_t kQzEventClassCount = sizeof kQzEventClasses / sizeof kQzEventClasses[0];

// An event class's position in kQzEventClasses, or -1 outside the list.
inline int qzEventClassIndex(int value)
{
    for (size_t i = 0; i < kQzEventClassCount; i++)
        if (kQzEventClasses[i].value == value)
            return (int)i;
    return -1;
}

// The word of an event class; "unknown" for a value outside the list.
inline const char* qzEventClassWord(int value)
{
    int i = qzEventClassIndex(value);
    return i < 0 ? "unknown" : kQzEventClasses[i].word;
}

#endif
