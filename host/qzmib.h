// The object identifiers of the plug-in's data over SNMP, derived from the
// catalogue: one table per registry holder, one column per attribute, and
// the controller event notification with one object per trap variable.
// Shared by the MIB generator and qzagentd, so both agree on every number.
// The lists are append-only, so a number once given never changes.
#ifndef QZMIB_H
#define QZMIB_H

#include <string>
#include <vector>

#include "QzCatalog.h"

namespace qzmib {

// Private enterprise number. 32473 is reserved for documentation (RFC
// 5612): a placeholder, written here only.
constexpr unsigned kEnterprise = 32473;

typedef std::vector<unsigned long> Oid;

// enterprises.kEnterprise: the module.
Oid root();
// root.0.1: the controller event.
Oid notification();
// root.1.k: the table of registry holder k - 1 (k = position + 1).
Oid table(size_t holder);
// Column numbers of a table's entry (root.1.k.1.c): attribute i of the
// holder's class is i + 2; the index columns are 1 (a table indexed by
// position) or kFirstIndexColumn + j for part j of an identity.
constexpr unsigned kIndexColumn = 1;
constexpr unsigned kFirstIndexColumn = 1000;
inline unsigned column(size_t attr) { return (unsigned)attr + 2; }

// A row's index: one sub-identifier per part, each an Unsigned32. A holder
// whose objects have an identity is indexed by it, so that a row keeps its
// index whatever else comes or goes; the others by position + 1.
enum IndexSource {
    IDX_POSITION,  // the object's position in the holder, plus one
    IDX_ATTR,      // the integer attribute `attr` (-1, not reported: 4294967295)
    IDX_REF,       // part `refPart` of the index of the object of holder `refHolder`
                   // whose attribute `refAttr` equals this object's `attr`
                   // (4294967295 when there is none)
    IDX_PLACE,     // the object's place, from 0, among the holder's objects whose
                   // earlier parts are the same
};
struct IndexPart {
    IndexSource source;
    const char* name;  // descriptor: qz<Prefix>Idx<name>
    const char* attr;
    const char* refHolder;
    const char* refAttr;
    unsigned refPart;
    const char* text;  // for the MIB
};
// The parts of a holder's index, in order (at least one).
const std::vector<IndexPart>& indexParts(const QzHolderInfo& h);
unsigned indexColumn(const QzHolderInfo& h, size_t part);
std::string indexPartName(const QzHolderInfo& h, size_t part);
// root.2.n: the objects of the notification: code, severity, controller,
// message, then trap variable i as 5 + i.
enum TrapObject { TRAP_CODE = 1, TRAP_SEVERITY = 2, TRAP_CONTROLLER = 3, TRAP_MESSAGE = 4, TRAP_FIRST_VAR = 5 };
Oid trapObject(unsigned n);
// root.3: conformance.
Oid conformance();
// root.4: the event log: scalars, qzEventLogTable, qzEventLogVarTable and
// the notification's sequence number and time.
Oid eventLog();
enum EventLogObject {
    LOG_LAST_SEQUENCE = 1,
    LOG_ENTRIES = 2,
    LOG_LOGGED = 3,
    LOG_AGED_OUT = 4,
    LOG_REPLAYED = 5,
    LOG_WRITE_FAILURES = 6,
    LOG_ENTRY_LIMIT = 7,
    LOG_AGE_LIMIT = 8,
    LOG_TABLE = 9,
    LOG_VAR_TABLE = 10,
    LOG_EVENT_SEQUENCE = 11,
    LOG_EVENT_TIME = 12,
};
const unsigned kLastLogScalar = LOG_AGE_LIMIT;
// Columns of qzEventLogEntry (index: the sequence number) and of
// qzEventLogVarEntry (index: the sequence number and the variable's place).
enum EventLogColumn { LOG_COL_SEQUENCE = 1, LOG_COL_TIME, LOG_COL_CODE, LOG_COL_SEVERITY, LOG_COL_CONTROLLER,
                      LOG_COL_MESSAGE, LOG_COL_VARIABLES };
enum EventLogVarColumn { LOG_VAR_INDEX = 1, LOG_VAR_NAME, LOG_VAR_OBJECT, LOG_VAR_VALUE };
Oid eventLogObject(unsigned n);

std::string toString(const Oid& o);

// Descriptors.
std::string tablePrefix(const QzHolderInfo& h);                         // "Adapter"
std::string tableName(const QzHolderInfo& h);                           // "qzAdapterTable"
std::string columnName(const QzHolderInfo& h, size_t attr);             // "qzAdapterRebuildRate"
std::string indexName(const QzHolderInfo& h);                           // "qzServerRowIndex"
std::string trapVarName(const QzTrapVarInfo& v);                        // "qzTrapPdID"

// The write rule of an attribute of a holder's class, or null when it is
// read-only.
const QzWritableInfo* writable(const QzHolderInfo& h, const QzAttrInfo& a);

// Integer columns carry the integer; texts an OCTET STRING of at most
// width - 1 bytes; floats (the progress percentages) hundredths.
long floatToHundredths(float v);

}  // namespace qzmib

#endif
