// qzmibgen: writes the plug-in's MIB module from the catalogue (the .def
// lists and the holder registry), or the list of its object identifiers.
//   qzmibgen [-o FILE]          the MIB module
//   qzmibgen --oids [-o FILE]   one "OID descriptor" line per object
// The output depends on nothing but the lists, so the committed MIB can be
// checked against it byte for byte.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CEventInfo.h"
#include "qzlog.h"
#include "qzmib.h"

namespace {

using namespace qzmib;

const char* const kModule = "QZ-OBJECTS-MIB";
const char* const kRevision = "202612312300Z";
const char* const kEventLogRevision = "202612310000Z";
const char* const kFirstRevision = "202612240000Z";
const unsigned kMaxText = 511;  // widest text field, less its terminator

std::string out;
std::vector<std::pair<std::string, std::string>> oids;  // OID, descriptor
std::set<std::string> descriptors;
bool failed = false;

void emit(const std::string& s) { out += s; }

void define(const std::string& name, const Oid& o)
{
    if (!descriptors.insert(name).second) {
        qzLog(LOG_ERR, "descriptor %s given twice", name.c_str());
        failed = true;
    }
    oids.push_back({toString(o), name});
}

Oid child(Oid o, unsigned long n)
{
    o.push_back(n);
    return o;
}

// A DESCRIPTION text: quotes are not allowed inside, and lines are wrapped.
std::string description(const std::string& text, const char* indent = "        ")
{
    std::string s = "    DESCRIPTION\n";
    std::string line = std::string(indent) + "\"";
    size_t col = line.size();
    std::string word;
    auto flush = [&]() {
        if (word.empty())
            return;
        if (col + word.size() + 1 > 72 && col > strlen(indent) + 1) {
            s += line + "\n";
            line = indent;
            col = line.size();
        } else if (col > strlen(indent) + 1) {
            line += " ";
            col++;
        }
        line += word;
        col += word.size();
        word.clear();
    };
    for (char c : text) {
        if (c == ' ')
            flush();
        else
            word += c == '"' ? '\'' : c;
    }
    flush();
    s += line + "\"\n";
    return s;
}

bool qzFindAttrIn(const QzHolderInfo& h, const char* name)
{
    for (size_t i = 0; i < h.attrCount; i++)
        if (strcmp(h.attrs[i].name, name) == 0)
            return true;
    return false;
}

std::string entryType(const QzHolderInfo& h) { return "Qz" + tablePrefix(h) + "Entry"; }
std::string entryName(const QzHolderInfo& h) { return "qz" + tablePrefix(h) + "Entry"; }
std::string groupName(const QzHolderInfo& h) { return "qz" + tablePrefix(h) + "Group"; }

std::string syntaxOf(const QzAttrInfo& a, const QzWritableInfo* w)
{
    if (a.kind == QZ_KIND_TEXT)
        return "QzText (SIZE (0.." + std::to_string(a.width ? a.width - 1 : 0) + "))";
    if (w)
        return "Integer32 (" + std::to_string(w->lowest) + ".." + std::to_string(w->highest) + ")";
    return "Integer32";
}

std::string attrDescription(const QzHolderInfo& h, const QzAttrInfo& a, const QzWritableInfo* w)
{
    std::string d = "The attribute " + std::string(a.name) + " of the " + h.className + " objects that the holder " +
                    h.holderName + " publishes.";
    if (a.kind == QZ_KIND_FLOAT)
        d += " The percentage in hundredths (-100: not reported).";
    else if (a.kind == QZ_KIND_INT)
        d += " -1 mostly means that the controller did not report the value.";
    else
        d += " N/A mostly means that the controller did not report the value.";
    if (w) {
        d += " Writable: the value is written to the controller, and the object shows the value the controller "
             "holds after the write.";
        if (w->flag)
            d += std::string(" Only while ") + w->flag + " reads 1.";
    }
    return d;
}

void header()
{
    emit(std::string(kModule) + " DEFINITIONS ::= BEGIN\n\n");
    emit("IMPORTS\n"
         "    MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32,\n"
         "    Unsigned32, Counter32, Gauge32, enterprises\n"
         "        FROM SNMPv2-SMI\n"
         "    TEXTUAL-CONVENTION, DateAndTime\n"
         "        FROM SNMPv2-TC\n"
         "    MODULE-COMPLIANCE, OBJECT-GROUP, NOTIFICATION-GROUP\n"
         "        FROM SNMPv2-CONF;\n\n");
    emit("qzObjectsMIB MODULE-IDENTITY\n");
    emit(std::string("    LAST-UPDATED \"") + kRevision + "\"\n");
    emit("    ORGANIZATION\n        \"The qz storage objects project\"\n");
    emit("    CONTACT-INFO\n        \"The maintainers of the qz storage objects\"\n");
    emit(description("The inventory, state and events of SAS RAID controllers as the data collector plug-in "
                     "publishes them: one table per holder of the plug-in, one column per attribute in the "
                     "order of the attribute lists, one row per object, indexed by what identifies the object (or by "
                     "its position + 1 where nothing does). Generated from "
                     "the attribute lists; do not edit. The enterprise number is a placeholder (the number "
                     "reserved for documentation).",
                     "        "));
    emit(std::string("    REVISION \"") + kRevision + "\"\n");
    emit(description("Rows indexed by the identity of their objects (controller and device id, controller and "
                     "target id, ...) in place of their position, so that a row keeps its index while the objects "
                     "of another controller come and go. The object identifiers of the rows moved; the columns "
                     "kept theirs."));
    emit(std::string("    REVISION \"") + kEventLogRevision + "\"\n");
    emit(description("The event log: qzEventLogTable, qzEventLogVarTable, their scalars, and the time and "
                     "sequence number of each qzControllerEvent."));
    emit(std::string("    REVISION \"") + kFirstRevision + "\"\n");
    emit(description("First version."));
    emit("    ::= { enterprises " + std::to_string(kEnterprise) + " }\n\n");
    define("qzObjectsMIB", root());

    emit("QzText ::= TEXTUAL-CONVENTION\n");
    emit("    DISPLAY-HINT \"" + std::to_string(kMaxText) + "a\"\n");
    emit("    STATUS current\n");
    emit(description("A text attribute of the plug-in, without its terminator; each column gives the most "
                     "characters its field holds."));
    emit("    SYNTAX OCTET STRING (SIZE (0.." + std::to_string(kMaxText) + "))\n\n");

    emit("qzNotifications OBJECT IDENTIFIER ::= { qzObjectsMIB 0 }\n");
    emit("qzTables OBJECT IDENTIFIER ::= { qzObjectsMIB 1 }\n");
    emit("qzTrapObjects OBJECT IDENTIFIER ::= { qzObjectsMIB 2 }\n");
    emit("qzConformance OBJECT IDENTIFIER ::= { qzObjectsMIB 3 }\n\n");
    define("qzNotifications", child(root(), 0));
    define("qzTables", child(root(), 1));
    define("qzTrapObjects", child(root(), 2));
    define("qzConformance", conformance());
}

void tables()
{
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        if (h.attrCount == 0)
            continue;
        Oid t = table(k), e = child(t, 1);
        emit("-- " + std::string(h.holderName) + " (" + h.className + ")\n\n");
        emit(tableName(h) + " OBJECT-TYPE\n");
        emit("    SYNTAX SEQUENCE OF " + entryType(h) + "\n");
        emit("    MAX-ACCESS not-accessible\n    STATUS current\n");
        emit(description("The " + std::string(h.className) + " objects of the holder " + h.holderName + "."));
        emit("    ::= { qzTables " + std::to_string(k + 1) + " }\n\n");
        define(tableName(h), t);

        const std::vector<IndexPart>& parts = indexParts(h);
        std::string index;
        for (size_t j = 0; j < parts.size(); j++)
            index += (j ? ", " : "") + indexPartName(h, j);
        emit(entryName(h) + " OBJECT-TYPE\n");
        emit("    SYNTAX " + entryType(h) + "\n");
        emit("    MAX-ACCESS not-accessible\n    STATUS current\n");
        emit(description(parts[0].source == IDX_POSITION
                             ? "One object of the holder " + std::string(h.holderName) + ", by its position + 1."
                             : "One object of the holder " + std::string(h.holderName) +
                                   ", by its identity: the row keeps its index while other objects come and go. "
                                   "A second object with the same identity (data a controller should not "
                                   "report) is not served."));
        emit("    INDEX { " + index + " }\n");
        emit("    ::= { " + tableName(h) + " 1 }\n\n");
        define(entryName(h), e);

        // The sequence in the order of the sub-identifiers.
        emit(entryType(h) + " ::= SEQUENCE {");
        const char* sep = "\n    ";
        if (parts[0].source == IDX_POSITION) {
            emit(sep + indexName(h) + " Integer32");
            sep = ",\n    ";
        }
        for (size_t i = 0; i < h.attrCount; i++, sep = ",\n    ")
            emit(sep + columnName(h, i) + (h.attrs[i].kind == QZ_KIND_TEXT ? " QzText" : " Integer32"));
        if (parts[0].source != IDX_POSITION)
            for (size_t j = 0; j < parts.size(); j++)
                emit(",\n    " + indexPartName(h, j) + " Unsigned32");
        emit("\n}\n\n");

        auto indexObject = [&](size_t j) {
            emit(indexPartName(h, j) + " OBJECT-TYPE\n");
            emit(parts[j].source == IDX_POSITION ? "    SYNTAX Integer32 (1..2147483647)\n" : "    SYNTAX Unsigned32\n");
            emit("    MAX-ACCESS not-accessible\n    STATUS current\n");
            std::string text = parts[j].text;
            if (parts[j].source == IDX_ATTR || parts[j].source == IDX_REF)
                text += " 4294967295 when it is not reported.";
            emit(description(text));
            emit("    ::= { " + entryName(h) + " " + std::to_string(indexColumn(h, j)) + " }\n\n");
            define(indexPartName(h, j), child(e, indexColumn(h, j)));
            if (parts[j].attr && !qzFindAttrIn(h, parts[j].attr)) {
                qzLog(LOG_ERR, "%s has no attribute %s", h.holderName, parts[j].attr);
                failed = true;
            }
        };
        if (parts[0].source == IDX_POSITION)
            indexObject(0);

        for (size_t i = 0; i < h.attrCount; i++) {
            const QzAttrInfo& a = h.attrs[i];
            const QzWritableInfo* w = writable(h, a);
            std::string name = columnName(h, i);
            emit(name + " OBJECT-TYPE\n");
            emit("    SYNTAX " + syntaxOf(a, w) + "\n");
            if (a.kind == QZ_KIND_FLOAT)
                emit("    UNITS \"hundredths of a percent\"\n");
            emit(std::string("    MAX-ACCESS ") + (w ? "read-write" : "read-only") + "\n    STATUS current\n");
            emit(description(attrDescription(h, a, w)));
            emit("    ::= { " + entryName(h) + " " + std::to_string(column(i)) + " }\n\n");
            define(name, child(e, column(i)));
        }
        if (parts[0].source != IDX_POSITION)
            for (size_t j = 0; j < parts.size(); j++)
                indexObject(j);
    }
}

void trapObject(const std::string& name, unsigned n, const std::string& syntax, const std::string& text)
{
    emit(name + " OBJECT-TYPE\n");
    emit("    SYNTAX " + syntax + "\n");
    emit("    MAX-ACCESS accessible-for-notify\n    STATUS current\n");
    emit(description(text));
    emit("    ::= { qzTrapObjects " + std::to_string(n) + " }\n\n");
    define(name, qzmib::trapObject(n));
}

void notifications()
{
    emit("-- The controller event\n\n");
    trapObject("qzTrapCode", TRAP_CODE, "Integer32", "The event code.");
    trapObject("qzTrapSeverity", TRAP_SEVERITY, "Integer32 (-128..127)",
               "The event class: -2 debug, -1 progress, 0 information, 1 warning, 2 critical, 3 fatal, 4 dead.");
    trapObject("qzTrapController", TRAP_CONTROLLER, "Integer32 (0..16777215)",
               "The storage library's number of the controller that reported the event.");
    trapObject("qzTrapMessage", TRAP_MESSAGE, "QzText (SIZE (0..155))", "The event's text.");
    for (size_t i = 0; i < kQzTrapVarCount; i++) {
        const QzTrapVarInfo& v = kQzTrapVars[i];
        std::string syntax =
            v.kind == QZ_KIND_TEXT ? "QzText (SIZE (0.." + std::to_string(v.width - 1) + "))" : "Integer32";
        trapObject(trapVarName(v), TRAP_FIRST_VAR + (unsigned)i, syntax,
                   std::string("The event variable ") + v.name + ", when the event carries it.");
    }
    emit("qzControllerEvent NOTIFICATION-TYPE\n");
    emit("    OBJECTS { qzTrapCode, qzTrapSeverity, qzTrapController,\n              qzTrapMessage, qzEventTime, "
         "qzEventSequence }\n");
    emit("    STATUS current\n");
    emit(description("A controller event that the plug-in turned into a trap record. The variables of the "
                     "record follow qzTrapMessage, each as the trap object named after it, in the record's "
                     "order; then come the time of the event and its sequence number in the event log, always "
                     "last. A manager that sees a gap in the sequence numbers finds what it missed in "
                     "qzEventLogTable. A notification sent again after the master was away carries its "
                     "original time and number."));
    emit("    ::= { qzNotifications 1 }\n\n");
    define("qzControllerEvent", notification());
}

void conformanceSection()
{
    Oid c = conformance();
    emit("-- Conformance\n\n");
    emit("qzCompliances OBJECT IDENTIFIER ::= { qzConformance 1 }\n");
    emit("qzGroups OBJECT IDENTIFIER ::= { qzConformance 2 }\n");
    emit("qzTableGroups OBJECT IDENTIFIER ::= { qzConformance 3 }\n\n");
    define("qzCompliances", child(c, 1));
    define("qzGroups", child(c, 2));
    define("qzTableGroups", child(c, 3));

    std::vector<std::string> groups = {"qzTrapGroup", "qzNotificationGroup"};
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (kQzHolders[k].attrCount)
            groups.push_back(groupName(kQzHolders[k]));

    emit("qzCompliance MODULE-COMPLIANCE\n    STATUS current\n");
    emit(description("An agent that publishes the whole plug-in."));
    emit("    MODULE -- this module\n");
    emit("    MANDATORY-GROUPS {");
    for (size_t i = 0; i < groups.size(); i++)
        emit(std::string(i ? "," : "") + "\n        " + groups[i]);
    emit("\n    }\n    ::= { qzCompliances 1 }\n\n");
    define("qzCompliance", child(child(c, 1), 1));

    emit("qzTrapGroup OBJECT-GROUP\n    OBJECTS {\n        qzTrapCode,\n        qzTrapSeverity,\n"
         "        qzTrapController,\n        qzTrapMessage");
    for (size_t i = 0; i < kQzTrapVarCount; i++)
        emit(",\n        " + trapVarName(kQzTrapVars[i]));
    emit("\n    }\n    STATUS current\n");
    emit(description("The objects of the controller event."));
    emit("    ::= { qzGroups 1 }\n\n");
    define("qzTrapGroup", child(child(c, 2), 1));

    emit("qzNotificationGroup NOTIFICATION-GROUP\n    NOTIFICATIONS { qzControllerEvent }\n    STATUS current\n");
    emit(description("The controller event."));
    emit("    ::= { qzGroups 2 }\n\n");
    define("qzNotificationGroup", child(child(c, 2), 2));

    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        if (!h.attrCount)
            continue;
        emit(groupName(h) + " OBJECT-GROUP\n    OBJECTS {");
        for (size_t i = 0; i < h.attrCount; i++)
            emit(std::string(i ? "," : "") + "\n        " + columnName(h, i));
        emit("\n    }\n    STATUS current\n");
        emit(description("The columns of " + tableName(h) + "."));
        emit("    ::= { qzTableGroups " + std::to_string(k + 1) + " }\n\n");
        define(groupName(h), child(child(c, 3), k + 1));
    }
}

void logObject(const std::string& name, unsigned n, const std::string& syntax, const char* access,
               const std::string& text, const char* units = nullptr)
{
    emit(name + " OBJECT-TYPE\n");
    emit("    SYNTAX " + syntax + "\n");
    if (units)
        emit(std::string("    UNITS \"") + units + "\"\n");
    emit(std::string("    MAX-ACCESS ") + access + "\n    STATUS current\n");
    emit(description(text));
    emit("    ::= { qzEventLog " + std::to_string(n) + " }\n\n");
    define(name, eventLogObject(n));
}

void column(const std::string& entry, const Oid& entryOid, const std::string& name, unsigned n,
            const std::string& syntax, const char* access, const std::string& text)
{
    emit(name + " OBJECT-TYPE\n");
    emit("    SYNTAX " + syntax + "\n");
    emit(std::string("    MAX-ACCESS ") + access + "\n    STATUS current\n");
    emit(description(text));
    emit("    ::= { " + entry + " " + std::to_string(n) + " }\n\n");
    define(name, child(entryOid, n));
}

// A table of the event log (`base`Table at qzEventLog n) and its entry
// (`base`Entry, type Qz...Entry); the entry's identifier.
Oid logTable(const std::string& base, unsigned n, const std::string& tableText, const std::string& entryText,
             const std::string& index)
{
    std::string table = base + "Table", entry = base + "Entry", type = "Q" + entry.substr(1);
    Oid t = eventLogObject(n), e = child(t, 1);
    emit(table + " OBJECT-TYPE\n    SYNTAX SEQUENCE OF " + type + "\n");
    emit("    MAX-ACCESS not-accessible\n    STATUS current\n");
    emit(description(tableText));
    emit("    ::= { qzEventLog " + std::to_string(n) + " }\n\n");
    define(table, t);
    emit(entry + " OBJECT-TYPE\n    SYNTAX " + type + "\n");
    emit("    MAX-ACCESS not-accessible\n    STATUS current\n");
    emit(description(entryText));
    emit("    INDEX { " + index + " }\n    ::= { " + table + " 1 }\n\n");
    define(entry, e);
    return e;
}

// The event log comes after the first version's objects, so that their
// identifiers and their order in the list stay as they were.
void eventLogSection()
{
    emit("-- The event log\n\n");
    emit("qzEventLog OBJECT IDENTIFIER ::= { qzObjectsMIB 4 }\n\n");
    define("qzEventLog", eventLog());
    logObject("qzEventLogLastSequence", LOG_LAST_SEQUENCE, "Unsigned32", "read-only",
              "The sequence number of the newest entry of the event log (0: none yet). Numbers only grow, "
              "across restarts of the agent too.");
    logObject("qzEventLogEntries", LOG_ENTRIES, "Gauge32", "read-only", "The entries in the event log now.");
    logObject("qzEventLogLogged", LOG_LOGGED, "Counter32", "read-only",
              "Entries logged since the agent started.");
    logObject("qzEventLogAgedOut", LOG_AGED_OUT, "Counter32", "read-only",
              "Entries removed since the agent started because the log was full or they were older than its "
              "age limit.");
    logObject("qzEventLogReplayed", LOG_REPLAYED, "Counter32", "read-only",
              "Notifications sent again from the log since the agent started, after the master was away or did "
              "not answer.");
    logObject("qzEventLogWriteFailures", LOG_WRITE_FAILURES, "Counter32", "read-only",
              "Entries that the log file did not take since the agent started (a read-only file, a full disk); "
              "they are served from memory only.");
    logObject("qzEventLogEntryLimit", LOG_ENTRY_LIMIT, "Unsigned32", "read-only",
              "The entries the log keeps at most.");
    logObject("qzEventLogAgeLimit", LOG_AGE_LIMIT, "Unsigned32", "read-only",
              "The age an entry reaches at most before it is removed.", "days");

    Oid e = logTable("qzEventLog", LOG_TABLE, "The controller events the agent logged, oldest first, within the log's bounds.",
                     "One logged event, by its sequence number.", "qzEventLogSequence");
    emit("QzEventLogEntry ::= SEQUENCE {\n    qzEventLogSequence Unsigned32,\n    qzEventLogTime DateAndTime,\n"
         "    qzEventLogCode Integer32,\n    qzEventLogSeverity Integer32,\n    qzEventLogController Integer32,\n"
         "    qzEventLogMessage QzText,\n    qzEventLogVariables Integer32\n}\n\n");
    const std::string entry = "qzEventLogEntry";
    column(entry, e, "qzEventLogSequence", LOG_COL_SEQUENCE, "Unsigned32 (1..4294967295)", "not-accessible",
           "The event's sequence number.");
    column(entry, e, "qzEventLogTime", LOG_COL_TIME, "DateAndTime", "read-only",
           "When the agent received the event, in the host's local time with its offset from UTC.");
    column(entry, e, "qzEventLogCode", LOG_COL_CODE, "Integer32", "read-only", "The event code (as qzTrapCode).");
    column(entry, e, "qzEventLogSeverity", LOG_COL_SEVERITY, "Integer32 (-128..127)", "read-only",
           "The event class (as qzTrapSeverity).");
    column(entry, e, "qzEventLogController", LOG_COL_CONTROLLER, "Integer32 (0..16777215)", "read-only",
           "The controller that reported the event (as qzTrapController).");
    column(entry, e, "qzEventLogMessage", LOG_COL_MESSAGE, "QzText (SIZE (0..155))", "read-only",
           "The event's text.");
    column(entry, e, "qzEventLogVariables", LOG_COL_VARIABLES, "Integer32 (0..8)", "read-only",
           "The variables the event carried: the rows of qzEventLogVarTable with this sequence number.");

    Oid ve = logTable("qzEventLogVar", LOG_VAR_TABLE,
                      "The variables of the logged events, in the order each event carried them.",
                      "One variable of a logged event.", "qzEventLogSequence, qzEventLogVarIndex");
    emit("QzEventLogVarEntry ::= SEQUENCE {\n    qzEventLogVarIndex Integer32,\n    qzEventLogVarName QzText,\n"
         "    qzEventLogVarObject OBJECT IDENTIFIER,\n    qzEventLogVarValue QzText\n}\n\n");
    const std::string ventry = "qzEventLogVarEntry";
    column(ventry, ve, "qzEventLogVarIndex", LOG_VAR_INDEX, "Integer32 (1..8)", "not-accessible",
           "The variable's place in the event, from 1.");
    column(ventry, ve, "qzEventLogVarName", LOG_VAR_NAME,
           "QzText (SIZE (0.." + std::to_string(QZ_TRAP_VAR_NAME_LEN - 1) + "))", "read-only",
           "The variable's name in the trap record (for example pdID).");
    column(ventry, ve, "qzEventLogVarObject", LOG_VAR_OBJECT, "OBJECT IDENTIFIER", "read-only",
           "The notification object that carries the variable (for example qzTrapPdID), or 0.0 for a name "
           "outside the list of trap variables.");
    column(ventry, ve, "qzEventLogVarValue", LOG_VAR_VALUE,
           "QzText (SIZE (0.." + std::to_string(QZ_TRAP_VAR_VALUE_LEN - 1) + "))", "read-only",
           "The variable's value: a text as it is, a number in decimal.");

    logObject("qzEventSequence", LOG_EVENT_SEQUENCE, "Unsigned32 (1..4294967295)", "accessible-for-notify",
              "The event's sequence number in the event log: the last object of qzControllerEvent.");
    logObject("qzEventTime", LOG_EVENT_TIME, "DateAndTime", "accessible-for-notify",
              "When the agent received the event, in the host's local time with its offset from UTC.");

    Oid c = conformance();
    emit("qzEventLogGroup OBJECT-GROUP\n    OBJECTS {\n");
    const char* objs[] = {"qzEventLogLastSequence", "qzEventLogEntries", "qzEventLogLogged", "qzEventLogAgedOut",
                          "qzEventLogReplayed", "qzEventLogWriteFailures", "qzEventLogEntryLimit",
                          "qzEventLogAgeLimit", "qzEventLogTime", "qzEventLogCode", "qzEventLogSeverity",
                          "qzEventLogController", "qzEventLogMessage", "qzEventLogVariables", "qzEventLogVarName",
                          "qzEventLogVarObject", "qzEventLogVarValue", "qzEventSequence", "qzEventTime"};
    for (size_t i = 0; i < sizeof objs / sizeof objs[0]; i++)
        emit(std::string(i ? ",\n" : "") + "        " + objs[i]);
    emit("\n    }\n    STATUS current\n");
    emit(description("The event log and the objects that number the controller events."));
    emit("    ::= { qzGroups 3 }\n\n");
    define("qzEventLogGroup", child(child(c, 2), 3));

    emit("qzEventLogCompliance MODULE-COMPLIANCE\n    STATUS current\n");
    emit(description("An agent that publishes the whole plug-in and its event log."));
    emit("    MODULE -- this module\n    MANDATORY-GROUPS { qzEventLogGroup }\n    ::= { qzCompliances 2 }\n\n");
    define("qzEventLogCompliance", child(child(c, 1), 2));
    emit("END\n");
}

}  // namespace

int main(int argc, char** argv)
{
    bool listOids = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--oids") == 0)
            listOids = true;
        else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            path = argv[++i];
        else {
            fprintf(stderr, "usage: qzmibgen [--oids] [-o FILE]\n");
            return 2;
        }
    }
    header();
    tables();
    notifications();
    conformanceSection();
    eventLogSection();
    if (failed)
        return 1;
    std::string text;
    if (listOids)
        for (const auto& o : oids)
            text += o.first + " " + o.second + "\n";
    else
        text = out;
    FILE* f = path ? fopen(path, "w") : stdout;
    if (!f) {
        qzLog(LOG_ERR, "cannot write %s: %s", path, strerror(errno));
        return 1;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (path)
        ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
