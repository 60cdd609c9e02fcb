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

// The kinds of enclosure element, in the order their entries lie in an
// enclosure's status answer: QZ_ENCLOSURE_ELEMENT_<class> is a kind's
// position. Every element class names its controller and enclosure alike.
enum QzEnclosureElementIndex {
#define QZ_ENCLOSURE_ELEMENT(cls, number, status, count, words) QZ_ENCLOSURE_ELEMENT_##cls,
#include "QzEnclosureElements.def"
    QZ_ENCLOSURE_ELEMENT_COUNT
};

struct QzEnclosureElementInfo {
    int holder;              // QzHolderIndex of the kind's holder
    const char* adapter;     // the controller's attribute
    const char* enclosure;   // the enclosure's running number ("m_nencloserID")
    const char* number;      // the element's running number
    const char* status;      // its status (the library's code plus one)
    const char* words;       // what a tool calls one
};

#define QZ_ENCLOSURE_ELEMENT(cls, number, status, count, words)                                             \
    static_assert(sizeof QzAttrIndex_##cls::m_nAdpID && sizeof QzAttrIndex_##cls::m_nencloserID &&           \
                      sizeof QzAttrIndex_##cls::number && sizeof QzAttrIndex_##cls::status,                \
                  #cls ": the attributes of an enclosure element");
#include "QzEnclosureElements.def"

static const QzEnclosureElementInfo kQzEnclosureElements[] = {
#define QZ_ENCLOSURE_ELEMENT(cls, number, status, count, words) \
    {QZ_HOLDER_##cls, "m_nAdpID", "m_nencloserID", #number, #status, words},
#include "QzEnclosureElements.def"
};

// The operations a physical drive or a virtual drive can have running
// (QzOperations.def): QZ_DRIVE_OPERATION_<id> and
// QZ_VIRTUAL_DRIVE_OPERATION_<id> are their codes in "m_nOperationType".
enum QzOperationKind { QZ_OPERATION_OF_DRIVE, QZ_OPERATION_OF_VIRTUAL_DRIVE };
enum QzOperationCode {
    QZ_OPERATION_NONE = 0,
#define QZ_OPERATION(kind, id, code, name, bit, word) QZ_##kind##_OPERATION_##id = code,
#include "QzOperations.def"
};

struct QzOperationInfo {
    QzOperationKind kind;
    int code;
    const char* name;
};
static const QzOperationInfo kQzOperations[] = {
#define QZ_OPERATION(kind, id, code, name, bit, word) {QZ_OPERATION_OF_##kind, code, name},
#include "QzOperations.def"
};

// The name of an operation, or null for none and for a code outside the list.
inline const char* qzOperationName(QzOperationKind kind, int code)
{
    for (const QzOperationInfo& o : kQzOperations)
        if (o.kind == kind && o.code == code)
            return o.name;
    return nullptr;
}

// The state codes the health check judges, with its verdict on each
// (QzStates.def): QZ_DRIVE_STATE_<id> and QZ_VIRTUAL_DRIVE_STATE_<id> are
// the codes.
enum QzVerdict { QZ_VERDICT_OK = 0, QZ_VERDICT_WARNING = 1, QZ_VERDICT_CRITICAL = 2 };

struct QzStateInfo {
    int code;
    const char* label;  // performance data label; null for element states
    QzVerdict verdict;
    const char* words;
};

enum QzDriveStateCode {
#define QZ_DRIVE_STATE(id, code, label, verdict, words) QZ_DRIVE_STATE_##id = code,
#include "QzStates.def"
};
enum QzVirtualDriveStateCode {
#define QZ_VIRTUAL_DRIVE_STATE(id, code, label, verdict, words) QZ_VIRTUAL_DRIVE_STATE_##id = code,
#include "QzStates.def"
};

static const QzStateInfo kQzDriveStates[] = {
#define QZ_DRIVE_STATE(id, code, label, verdict, words) {code, label, QZ_VERDICT_##verdict, words},
#include "QzStates.def"
};
static const QzStateInfo kQzVirtualDriveStates[] = {
#define QZ_VIRTUAL_DRIVE_STATE(id, code, label, verdict, words) {code, label, QZ_VERDICT_##verdict, words},
#include "QzStates.def"
};
static const QzStateInfo kQzElementStates[] = {
#define QZ_ELEMENT_STATE(code, verdict, words) {code, nullptr, QZ_VERDICT_##verdict, words},
#include "QzStates.def"
};

// A code's entry in one of the state lists above, or null outside it.
template <size_t N>
inline const QzStateInfo* qzFindState(const QzStateInfo (&list)[N], int code)
{
    for (const QzStateInfo& s : list)
        if (s.code == code)
            return &s;
    return nullptr;
}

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
