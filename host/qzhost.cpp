// qzhost: reference agent for the plug-in. Loads it with dlopen, starts it,
// and prints the inventory of every registry holder as tables or JSON;
// writes one attribute with `set`.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CBaseHolder.h"
#include "CEventInfo.h"
#include "QzCatalog.h"
#include "qzcheck.h"
#include "qzeventlog.h"
#include "qzevents.h"
#include "qzversion.h"
#include "qzload.h"
#include "qzlog.h"
#include "qzopts.h"
#include "qzreader.h"
#include "qztraps.h"

namespace {

using ojson = nlohmann::ordered_json;

// The loader's results double as exit statuses, so main can return what openAndReport gave it. Two
// commands report their results outside this list: check ends with the qzcheck codes and events
// with 0 or 1.
enum ExitCode {
    EXIT_OK = 0,
    EXIT_USAGE = 2,
    EXIT_PLUGIN = QZ_LOAD_PLUGIN,
    EXIT_FIXTURE = QZ_LOAD_FIXTURE,
    EXIT_UNKNOWN = 5,
    EXIT_WRITE = 6,
};

typedef QzPlugin Plugin;

// The option tables write straight into these fields. main then puts the command's name into
// args[0] and its operands after it, so operand n is args[n]. Without a command args stays empty,
// which main takes as the request for the inventory.
struct Options {
    QzLoadOptions load;
    bool json = false;
    bool help = false;
    bool version = false;
    double timeout = 10;   // check: seconds the storage libraries have to answer
    bool verbose = false;  // check: every reason on a line of its own
    std::vector<std::string> args;  // command and its operands
    std::string eventLog = QzEventLogOptions().path;  // events: the daemon's log
    long since = 0;                                   // events: entries after this number
};

// Options taken before and after any command.
QzOptionTable globalOptions(Options& o)
{
    QzOptionTable t = {{"json", 0, nullptr, "one JSON document instead of tables", qzTakeFlag(o.json)}};
    for (QzOption& l : qzLoadOptionTable(o.load))
        t.push_back(l);
    t.push_back({"help", 'h', nullptr, "this text (after a command: the command's)", qzTakeFlag(o.help)});
    t.push_back({"version", 'V', nullptr, "the program's version", qzTakeFlag(o.version)});
    return t;
}

// The entries write into o, so o has to outlive the table. The help text repeats the default that
// Options sets, so the two must change together; the same goes for the path in eventsOptions.
QzOptionTable checkOptions(Options& o)
{
    return {
        {"timeout", 't', "SECONDS",
         "UNKNOWN when the storage libraries have not answered within SECONDS\n(default 10)",
         qzTakeSeconds(o.timeout, 86400)},
        {"verbose", 'v', nullptr, "every reason, one per line after the status line", qzTakeFlag(o.verbose)},
    };
}

QzOptionTable eventsOptions(Options& o)
{
    return {
        {"event-log", 0, "PATH", "the daemon's event log (default /var/lib/qzagentd/events.db)",
         qzTakeText(o.eventLog)},
        {"since", 0, "SEQ", "only the entries after sequence number SEQ", qzTakeInteger(o.since, 0, LONG_MAX)},
    };
}

// The operand counts leave out the command's own name. A line break in summary is kept in the
// general help and becomes a space in the command's own help.
struct Command {
    const char* name;
    const char* operands;  // as the synopsis shows them
    size_t minOperands, maxOperands;
    // Operands may start with '-' (a negative value): options go before the
    // first operand.
    bool literalOperands;
    const char* summary;
    QzOptionTable (*options)(Options&);  // its own options, beyond the global ones; may be null
};

// A row gives a command its parsing and its help, but main chooses the code to run by comparing
// names, and a command that matches none of them ends in runSet. A new row therefore needs a
// branch of its own in main.
const Command kCommands[] = {
    {"set", "HOLDER INDEX ATTRIBUTE VALUE", 4, 4, true,
     "write an integer attribute through the holder", nullptr},
    {"watch", "[SECONDS]", 0, 1, false,
     "stream traps and what each refresh changed\n(default 15 seconds; Ctrl-C ends it)", nullptr},
    {"check", "[-t SECONDS] [-v]", 0, 0, false,
     "health verdict for a monitoring system\n(exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)", checkOptions},
    {"events", "[--event-log PATH] [--since SEQ]", 0, 0, false,
     "the daemon's event log, read-only, each entry with its sequence number", eventsOptions},
};

// The result points into the constant table, so it stays good for the whole run; null means there
// is no such command.
const Command* findCommand(const std::string& name)
{
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string commandList()
{
    std::string s;
    for (const Command& c : kCommands)
        s += std::string(s.empty() ? "" : ", ") + c.name;
    return s;
}

// A command with options of its own gets just its own help and the global options. For the others,
// set and watch, and without a command, the whole text is printed. The tables need an Options to
// write into; scratch serves for that, so the caller's values are not involved.
void usage(FILE* f, const Command* only)
{
    Options scratch;
    if (only && only->options) {
        fprintf(f, "usage: qzhost [options] %s %s\n", only->name, only->operands);
        std::string summary = only->summary;
        for (size_t nl; (nl = summary.find('\n')) != std::string::npos;)
            summary.replace(nl, 1, " ");
        fprintf(f, "%s.\n%s options:\n%s", summary.c_str(), only->name, qzOptionHelp(only->options(scratch)).c_str());
        fprintf(f, "options:\n%s", qzOptionHelp(globalOptions(scratch)).c_str());
        return;
    }
    fprintf(f, "usage: qzhost [options]                         inventory of every holder\n");
    for (const Command& c : kCommands) {
        std::string head = std::string("       qzhost [options] ") + c.name + " " + c.operands;
        std::string summary = c.summary;
        size_t at = 0;
        do {
            size_t nl = summary.find('\n', at);
            std::string part = summary.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            // A head of 48 characters or more gets a line of its own; a shorter one is padded to
            // 49, which leaves at least two spaces before the summary. The head for check has 47
            // characters and still shares its line; the one for set has 56 and does not.
            if (head.size() + 1 > 48) {
                fprintf(f, "%s\n", head.c_str());
                head = "";
            }
            head.resize(49, ' ');
            fprintf(f, "%s%s\n", head.c_str(), part.c_str());
            head = "";
            // After the last part, at equals the size and the loop ends. The summary of watch has
            // two parts, so its second round prints blanks in place of the head.
            at = nl == std::string::npos ? summary.size() : nl + 1;
        } while (at < summary.size());
    }
    fprintf(f, "options:\n%s", qzOptionHelp(globalOptions(scratch)).c_str());
    for (const Command& c : kCommands)
        if (c.options)
            fprintf(f, "%s options (qzhost %s --help):\n%s", c.name, c.name,
                    qzOptionHelp(c.options(scratch)).c_str());
}

// One line saying what was wrong, and where to look.
int usageError(const std::string& what)
{
    qzLog(LOG_ERR, "%s", what.c_str());
    fputs("Try 'qzhost --help'.\n", stderr);
    return EXIT_USAGE;
}

// The result can be null, and the callers here test for that before they use the holder.
CBaseHolder* holderOf(const Plugin& p, const QzHolderInfo& h) { return p.holder(h); }

// One attribute's value as text and as JSON.
struct Value {
    // The tables print this form, and watch compares it to decide whether a value changed; json
    // goes into the documents.
    std::string text;
    ojson json;
};

// Picks the read by the attribute's kind; what is neither integer nor text is read as a float. It
// does not collect anew, so a caller that wants the state after a write has to collect first, as
// runSet does.
Value readValue(CBaseHolder* holder, int index, const QzAttrInfo& a)
{
    QzReader r(holder, index);
    Value v;
    int rc;
    if (a.kind == QZ_KIND_INT) {
        int x;
        rc = r.read(a.name, x);
        v.text = std::to_string(x);
        v.json = x;
    } else if (a.kind == QZ_KIND_TEXT) {
        rc = r.read(a.name, v.text, a.width);
        v.json = ojson(v.text);
    } else {
        float x;
        rc = r.read(a.name, x);
        char t[64];
        // Six decimals, so 0.5 becomes 0.500000. A change too small to show here is not reported
        // by watch, since it compares the texts.
        snprintf(t, sizeof t, "%f", x);
        v.text = t;
        v.json = x;
    }
    // Only 1 means that the read worked. Any other result replaces both forms, with a text that
    // names the result and with a JSON null, so a failed read stays visible in the table and watch
    // reports a value that becomes unreadable as a change.
    if (rc != 1) {
        v.text = "(read error " + std::to_string(rc) + ")";
        v.json = nullptr;
    }
    return v;
}

// Attributes down, objects across, in chunks that fit a terminal.
void printHolder(const QzHolderInfo& h, CBaseHolder* holder)
{
    int count = holder->getNoOfInstance();
    printf("== %s (%s): %d object%s ==\n", h.holderName, h.className, count, count == 1 ? "" : "s");
    if (count == 0 || h.attrCount == 0) {
        printf("\n");
        return;
    }
    size_t nameWidth = 0;
    for (size_t i = 0; i < h.attrCount; i++)
        nameWidth = std::max(nameWidth, strlen(h.attrs[i].name));
    // Indexed by object, then by attribute. The values are read once and kept, so that the widths,
    // the rows and the full texts at the end agree even when a refresh comes in between.
    std::vector<std::vector<std::string>> cells((size_t)count);
    for (int o = 0; o < count; o++)
        for (size_t i = 0; i < h.attrCount; i++)
            cells[(size_t)o].push_back(readValue(holder, o, h.attrs[i]).text);

    const size_t kWidth = 160, kMaxCell = 48;
    int first = 0;
    while (first < count) {
        std::vector<size_t> widths;
        size_t used = nameWidth;
        int last = first;
        while (last < count) {
            // A column has room for a heading such as [999] and never takes more than kMaxCell,
            // however long its texts are.
            size_t w = strlen("[999]");
            for (const std::string& c : cells[(size_t)last])
                w = std::max(w, std::min(c.size(), kMaxCell));
            // The first object of a chunk is taken whatever its width; otherwise first would not
            // advance and the outer loop would not end. With names 30 wide and columns of 48, two
            // objects use 130 characters, a third would need 180, so it starts the next chunk.
            if (last > first && used + 2 + w > kWidth)
                break;
            widths.push_back(w);
            used += 2 + w;
            last++;
        }
        printf("%-*s", (int)nameWidth, "");
        for (int o = first; o < last; o++)
            printf("  %-*s", (int)widths[(size_t)(o - first)], ("[" + std::to_string(o) + "]").c_str());
        printf("\n");
        for (size_t i = 0; i < h.attrCount; i++) {
            printf("%-*s", (int)nameWidth, h.attrs[i].name);
            for (int o = first; o < last; o++) {
                std::string c = cells[(size_t)o][i];
                // The cut text has exactly kMaxCell characters: 45 of its own and three dots. The
                // loop at the end uses the same limit, so each text cut here is printed whole
                // there.
                if (c.size() > kMaxCell)
                    c = c.substr(0, kMaxCell - 3) + "...";
                printf("  %-*s", (int)widths[(size_t)(o - first)], c.c_str());
            }
            printf("\n");
        }
        printf("\n");
        first = last;
    }
    // Long texts were cut in the table; print them whole once.
    for (int o = 0; o < count; o++)
        for (size_t i = 0; i < h.attrCount; i++)
            if (cells[(size_t)o][i].size() > kMaxCell)
                printf("  [%d] %s = %s\n", o, h.attrs[i].name, cells[(size_t)o][i].c_str());
}

// The ordered JSON type keeps the order of insertion, so holders and attributes come out in the
// order of the registry.
ojson inventoryJson(const Plugin& p)
{
    ojson doc = qzStampedJson();
    // DCVersion writes into the caller's buffer. The zeros make it an empty string if nothing is
    // written.
    char ver[16] = {0};
    p.DCVersion(ver);
    doc["dc_version"] = ver;
    ojson holders = ojson::object();
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        CBaseHolder* holder = holderOf(p, h);
        // A holder that the plug-in does not give counts as one without objects, so the document
        // still names it; the text inventory leaves such a holder out.
        int count = holder ? holder->getNoOfInstance() : 0;
        // Every registry holder, an empty one as an empty list.
        ojson objects = ojson::array();
        for (int o = 0; o < count; o++) {
            ojson obj = ojson::object();
            for (size_t i = 0; i < h.attrCount; i++)
                obj[h.attrs[i].name] = readValue(holder, o, h.attrs[i]).json;
            objects.push_back(obj);
        }
        holders[h.holderName] = {{"class", h.className}, {"objects", objects}};
    }
    doc["holders"] = holders;
    return doc;
}

void printInventory(const Plugin& p)
{
    char ver[16] = {0};
    p.DCVersion(ver);
    printf("Data collector %s\n\n", ver);
    for (size_t k = 0; k < kQzHolderCount; k++) {
        CBaseHolder* holder = holderOf(p, kQzHolders[k]);
        if (holder)
            printHolder(kQzHolders[k], holder);
    }
}

// What a write's result means. The plug-in answers -1 for a write it does
// not send (the lists say why); otherwise the class's write passes the
// storage library's status through, or answers 1 for any refusal by the
// library (QzWritable.def says which).
std::string writeMeaning(int rc, CBaseHolder* holder, int index, const char* className, const char* attr, long long value)
{
    // The checks below run from the most general reason to the most specific, and the first that
    // fits is the answer.
    if (rc == 0)
        return "written";
    if (rc == -1) {
        // Class and attribute must both match, since the list holds pairs of them; w stays null
        // when the pair is not listed.
        const QzWritableInfo* w = nullptr;
        for (size_t i = 0; i < kQzWritableCount && !w; i++)
            if (strcmp(kQzWritable[i].className, className) == 0 && strcmp(kQzWritable[i].name, attr) == 0)
                w = &kQzWritable[i];
        if (!w)
            return "refused: not writable";
        // With limits of 0 and 100, a value of 120 gives "refused: out of range (0 to 100)".
        if (value < w->lowest || value > w->highest)
            return "refused: out of range (" + std::to_string(w->lowest) + " to " + std::to_string(w->highest) + ")";
        // A listed attribute may name another attribute of the same object that tells whether the
        // controller supports the write. It is read only now, to explain the refusal, and its
        // value goes into the message when it is not 1.
        if (w->flag) {
            int flag = QzReader(holder, index).integer(w->flag);
            if (flag != 1)
                return std::string("refused by the controller: not supported (") + w->flag + " is " +
                       std::to_string(flag) + ")";
        }
        return "refused by the controller: not supported";
    }
    // The result 1 is ambiguous: for a class that passes the library's status through it is a
    // status like any other and is printed as 0x1 below, for the others it stands for any refusal.
    if (rc == 1 && !qzWritePassesStatus(className))
        return "refused by the controller (the storage library refused the write)";
    char buf[80];
    snprintf(buf, sizeof buf, "refused by the controller: storage library status 0x%X", (unsigned)rc);
    return buf;
}

// Checks holder, position, attribute, kind and value in this order, and writes only when all of
// them hold. The value is read before the write and again after a new collection, so the output
// shows what the controller kept, not what was asked for.
int runSet(const Plugin& p, const Options& o)
{
    const std::string& holderName = o.args[1];
    const QzHolderInfo* info = qzFindHolder(holderName);
    CBaseHolder* holder = info ? holderOf(p, *info) : nullptr;
    if (!holder) {
        qzLog(LOG_ERR, "unknown holder %s", holderName.c_str());
        return EXIT_UNKNOWN;
    }
    char* end = nullptr;
    // The position is read as decimal, so 010 is object 10. Trailing characters and positions
    // outside the holder are turned away before the cast to int below.
    long index = strtol(o.args[2].c_str(), &end, 10);
    if (*end || index < 0 || index >= holder->getNoOfInstance()) {
        qzLog(LOG_ERR, "%s has no object at position %s (it holds %d)", holderName.c_str(), o.args[2].c_str(),
              holder->getNoOfInstance());
        return EXIT_UNKNOWN;
    }
    const std::string& attr = o.args[3];
    const QzAttrInfo* a = qzFindAttr(*info, attr);
    if (!a) {
        qzLog(LOG_ERR, "%s has no attribute %s", info->className, attr.c_str());
        return EXIT_UNKNOWN;
    }
    if (a->kind != QZ_KIND_INT) {
        qzLog(LOG_ERR, "%s is not an integer attribute; only integer attributes are writable", attr.c_str());
        return EXIT_UNKNOWN;
    }
    // Base 0 accepts the C notations: 0x10 is 16 and 010 is 8. The wider type lets a number beyond
    // 32 bits be seen and refused here instead of being cut by the cast to int; one beyond 64 bits
    // comes back as the nearest limit and is refused too.
    long long value = strtoll(o.args[4].c_str(), &end, 0);
    if (*end || value < INT_MIN || value > INT_MAX) {
        return usageError("set expects VALUE as a 32-bit integer, not '" + o.args[4] + "'");
    }
    // This has to come before the write, or the old value is lost for the report.
    Value before = readValue(holder, (int)index, *a);
    int rc = holder->setValueByIndex((int)index, const_cast<char*>(a->name), (int)value);
    printf("%s[%ld].%s = %lld: result %d (%s)\n", holderName.c_str(), index, attr.c_str(), value, rc,
           writeMeaning(rc, holder, (int)index, info->className, a->name, value).c_str());

    // Collect again so that the value the controller now holds shows.
    p.collectAll();
    Value after = readValue(holder, (int)index, *a);
    printf("before: %s\nafter collection: %s\n", before.text.c_str(), after.text.c_str());
    // The status follows the write's own result; a value that reads back differently after the
    // collection does not change it.
    return rc == 0 ? EXIT_OK : EXIT_WRITE;
}

// ---- watch -------------------------------------------------------------------
std::mutex gOutMutex;
// runWatch sets this and gWatchStart before it starts the events, and nothing changes them
// afterwards, so the library's thread can read both without the lock.
bool gWatchJson = false;
std::chrono::steady_clock::time_point gWatchStart;
// The type that C and C++ let a signal handler write while the program reads it.
volatile sig_atomic_t gInterrupted = 0;

// Only sets the flag, because printing or locking is not allowed in a signal handler. The loop in
// runWatch sees it at its next test, so the pass under way still prints its changes.
void onInterrupt(int) { gInterrupted = 1; }

// The steady clock keeps the times growing even when the system's clock is set during a watch.
long msSinceStart()
{
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now() - gWatchStart).count();
}

// Called on the storage library's thread: copy and print, then return.
int printTrap(CEventInfo* e)
{
    // The record and the variables are made ready before the lock is taken, so the library's
    // thread holds up the other output only while it prints.
    QzTrapRecord r = qzTrapFromEvent(*e);
    ojson vars = ojson::array();
    std::string line;
    for (const QzTrapRecord::Var& v : r.vars) {
        ojson value;
        if (v.text) {
            value = v.value;
            line += " " + v.name + "=\"" + v.value + "\"";
        } else {
            value = v.number;
            line += " " + v.name + "=" + std::to_string(v.number);
        }
        vars.push_back({{"name", v.name}, {"value", value}});
    }
    const std::string& msg = r.message;
    std::lock_guard<std::mutex> g(gOutMutex);
    if (gWatchJson) {
        ojson j = qzStampedJson();
        j.update(ojson{{"event", "trap"},          {"t_ms", msSinceStart()},        {"code", r.code},
                   {"severity", qzEventClassWord(r.severity)}, {"class", r.severity}, {"locale", r.locale},
                   {"adapter", r.controller}, {"dll_index", r.dllIndex},     {"message", msg},
                   {"variables", vars}});
        // Texts from a controller need not be UTF-8.
        printf("%s\n", j.dump(-1, ' ', false, ojson::error_handler_t::replace).c_str());
    } else {
        printf("[%7.3f] trap %d %s, controller %d, locale 0x%04x: %s\n", msSinceStart() / 1000.0, r.code,
               qzEventClassWord(r.severity), r.controller, (unsigned)r.locale, msg.c_str());
        // Every variable was added with a leading space; the + 1 skips the first one.
        printf("          %s\n", line.empty() ? "(no variables)" : line.c_str() + 1);
    }
    fflush(stdout);
    return 0;
}

// Every attribute of every registry holder, by "Holder[i].attribute".
typedef std::map<std::string, Value> Snapshot;

// Reads what the plug-in holds now, without a new collection. Holders that the plug-in does not
// give are left out.
Snapshot takeSnapshot(const Plugin& p)
{
    Snapshot s;
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        CBaseHolder* holder = holderOf(p, h);
        if (!holder)
            continue;
        int count = holder->getNoOfInstance();
        // The count has a key of its own, so a holder that gains or loses objects shows as one
        // plain change beside those of the single attributes.
        s[std::string(h.holderName) + ".count"] = Value{std::to_string(count), count};
        for (int o = 0; o < count; o++)
            for (size_t i = 0; i < h.attrCount; i++)
                s[std::string(h.holderName) + "[" + std::to_string(o) + "]." + h.attrs[i].name] =
                    readValue(holder, o, h.attrs[i]);
    }
    return s;
}

bool sameSnapshot(const Snapshot& a, const Snapshot& b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by key, so equal sets of keys line up and one pass is enough. The sizes
    // were compared first, which keeps ib from running past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second.text != ib->second.text)
            return false;
    return true;
}

// A snapshot taken twice alike, so that a refresh under way is not caught
// half done.
Snapshot stableSnapshot(const Plugin& p)
{
    // Compares neighbouring snapshots and stops at the first equal pair. After five differences it
    // gives up and returns the newest one, so values that change all the time cannot hold up the
    // watch; six snapshots are the most it takes.
    Snapshot a = takeSnapshot(p);
    for (int i = 0; i < 5; i++) {
        Snapshot b = takeSnapshot(p);
        if (sameSnapshot(a, b))
            break;
        a.swap(b);
    }
    return a;
}

// Walks after for new and changed keys, then before for the keys that are gone. The lists are
// built without the lock, and when they are empty nothing is printed, so a quiet pass leaves no
// trace in the output.
void printChanges(const Snapshot& before, const Snapshot& after)
{
    ojson changes = ojson::array();
    std::vector<std::string> lines;
    // A null pointer means that the attribute did not exist on that side: "(none)" in the text,
    // null in the JSON.
    auto add = [&](const std::string& key, const Value* b, const Value* a) {
        changes.push_back({{"attribute", key}, {"before", b ? b->json : ojson()}, {"after", a ? a->json : ojson()}});
        lines.push_back(key + ": " + (b ? b->text : "(none)") + " -> " + (a ? a->text : "(none)"));
    };
    for (const auto& kv : after) {
        auto it = before.find(kv.first);
        if (it == before.end())
            add(kv.first, nullptr, &kv.second);
        else if (it->second.text != kv.second.text)
            add(kv.first, &it->second, &kv.second);
    }
    for (const auto& kv : before)
        if (!after.count(kv.first))
            add(kv.first, &kv.second, nullptr);
    if (lines.empty())
        return;
    // printTrap may print at the same moment on the library's thread; the lock keeps a list of
    // several lines together.
    std::lock_guard<std::mutex> g(gOutMutex);
    if (gWatchJson) {
        ojson j = qzStampedJson();
        j.update(ojson{{"event", "changes"}, {"t_ms", msSinceStart()}, {"changes", changes}});
        printf("%s\n", j.dump(-1, ' ', false, ojson::error_handler_t::replace).c_str());
    } else {
        printf("[%7.3f] after refresh, %zu attribute%s changed:\n", msSinceStart() / 1000.0, lines.size(),
               lines.size() == 1 ? "" : "s");
        for (const std::string& l : lines)
            printf("          %s\n", l.c_str());
    }
    fflush(stdout);
}

int runWatch(const Plugin& p, const Options& o)
{
    double seconds = 15;
    // args[0] is the command's name, so two entries mean that SECONDS was given.
    if (o.args.size() == 2) {
        char* end = nullptr;
        seconds = strtod(o.args[1].c_str(), &end);
        if (*end || seconds <= 0) {
            return usageError("watch expects SECONDS as a number above 0, not '" + o.args[1] + "'");
        }
    }
    gWatchJson = o.json;
    gWatchStart = std::chrono::steady_clock::now();
    signal(SIGINT, onInterrupt);
    // The starting state is taken before the events start, so that a change which follows the
    // start has something to be compared with. The clock already runs, so a slow first snapshot
    // shortens the time left for watching.
    Snapshot last = stableSnapshot(p);
    unsigned long rc = p.startEventProcessing(printTrap, 0);
    if (rc != 0) {
        qzLog(LOG_ERR, "event processing did not start: status %s", qzEventStartStatus(rc).c_str());
        return EXIT_PLUGIN;
    }
    if (!gWatchJson) {
        printf("Watching events for %g seconds (Ctrl-C ends)\n", seconds);
        fflush(stdout);
    }
    // Fractions count down to the millisecond: 0.5 gives 500.
    auto end = gWatchStart + std::chrono::milliseconds((long)(seconds * 1000));
    // The loop does not collect; it looks four times a second at most for what a refresh has
    // changed. The time is tested between passes, so the end can come later by one sleep and the
    // snapshots after it.
    while (!gInterrupted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        Snapshot now = stableSnapshot(p);
        printChanges(last, now);
        // The newest state becomes the one to compare with, so a change is reported once and not
        // on every pass.
        last.swap(now);
    }
    return EXIT_OK;
}

// The storage libraries that the plug-in loaded at start-up, as the loader
// saw them.
int storageLibrariesLoaded(const Plugin& p)
{
    int n = 0;
    for (const QzStorageLibraryState& l : p.storageLibraries())
        n += l.loaded;
    return n;
}

// qzhost check: every failure to look is an UNKNOWN verdict on standard
// output, as monitoring systems expect. The plug-in is loaded and read on a
// thread of its own, so that a storage library call that never returns
// still gives the verdict "no answer" when the time is up.
int runCheck(const Options& o)
{
    // Shared by the worker and the waiting thread. The mutex guards the fields, and the two flags
    // mark the two stages that are waited for: first the verdict, then the unload.
    struct Result {
        std::mutex mutex;
        std::condition_variable cv;
        bool verdict = false;  // out and rc are set
        bool closed = false;   // the plug-in is unloaded
        std::string out;
        int rc = qzcheck::UNKNOWN;
    };
    auto res = std::make_shared<Result>();
    // The worker has its own copy of the options and a share in the result, so it does not depend
    // on the variables of this function.
    std::thread worker([res, o] {
        Plugin p;
        std::string msg, out;
        int rc;
        // Loading happens on the worker too, so a library that hangs while it is being loaded also
        // runs into the time limit.
        if (p.open(o.load, msg) != QZ_LOAD_OK)
            rc = qzcheck::unknown(msg, o.json, out);
        else {
            qzcheck::Input in;
            in.lookup = p.getObjectHolderByName_c;
            in.storageLibraries = storageLibrariesLoaded(p);
            in.controllers = p.controllerIds();
            rc = qzcheck::run(in, o.json, o.verbose, out);
        }
        {
            std::lock_guard<std::mutex> g(res->mutex);
            res->out = out;
            res->rc = rc;
            res->verdict = true;
        }
        // The verdict is announced before the unload, so it can be printed while close is still at
        // work.
        res->cv.notify_all();
        p.close();
        {
            std::lock_guard<std::mutex> g(res->mutex);
            res->closed = true;
        }
        res->cv.notify_all();
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
    std::unique_lock<std::mutex> lock(res->mutex);
    // The condition is tested under the lock, so a verdict that came before the wait is not missed
    // and a chance wake-up is not taken for one.
    if (!res->cv.wait_until(lock, deadline, [&] { return res->verdict; })) {
        std::string out;
        char why[96];
        snprintf(why, sizeof why, "no answer from the storage libraries within %g s", o.timeout);
        qzcheck::unknown(why, o.json, out);
        fputs(out.c_str(), stdout);
        // _exit does not write out buffered output, so without this flush the verdict would be
        // lost. A plain return would destroy a thread that is still joinable, which ends the
        // program through std::terminate.
        fflush(stdout);
        _exit(qzcheck::UNKNOWN);  // the worker is stuck in a library call
    }
    fputs(res->out.c_str(), stdout);
    fflush(stdout);
    // The unload may take until one second after the deadline. With the default of 10 seconds and
    // a verdict after 2, it has until second 11; then the process ends with the verdict's own
    // status.
    int rc = res->rc;
    // The verdict stands; an unload that hangs must not hold it back.
    if (!res->cv.wait_until(lock, deadline + std::chrono::seconds(1), [&] { return res->closed; }))
        _exit(rc);
    lock.unlock();
    // Reached only when the worker has reported the unload, so the join has next to nothing to
    // wait for.
    worker.join();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    qzLogInit("qzhost");
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc), rest;
    std::string err;
    // The command is the first operand; options before it are the global ones.
    bool ok = qzParseOptions(args, globalOptions(o), true, rest, err);
    const Command* cmd = rest.empty() ? nullptr : findCommand(rest[0]);
    // An error from the parsing is kept; the unknown command is reported only when there was none.
    if (!rest.empty() && !cmd && ok) {
        ok = false;
        err = "unknown command '" + rest[0] + "' (commands: " + commandList() + ")";
    }
    if (ok && cmd) {
        // The global options are allowed after the command as well, so its own are added to them.
        QzOptionTable table = globalOptions(o);
        if (cmd->options)
            for (QzOption& x : cmd->options(o))
                table.push_back(x);
        std::vector<std::string> operands;
        // For set the parsing ends at the first operand, so a VALUE of -5 is not taken for an
        // option.
        ok = qzParseOptions(std::vector<std::string>(rest.begin() + 1, rest.end()), table, cmd->literalOperands,
                            operands, err);
        if (ok && (operands.size() < cmd->minOperands || operands.size() > cmd->maxOperands)) {
            ok = false;
            std::string given;
            for (const std::string& x : operands)
                given += (given.empty() ? "" : " ") + x;
            if (cmd->maxOperands == 0)
                err = std::string(cmd->name) + " takes no arguments, not '" + given + "'";
            else
                err = std::string(cmd->name) + " expects " + cmd->operands +
                      (given.empty() ? std::string() : ", not '" + given + "'");
        }
        o.args.assign(1, cmd->name);
        o.args.insert(o.args.end(), operands.begin(), operands.end());
    }
    // Help and version come before the errors, because "set --help" has no operands and has failed
    // the count above.
    if (o.help) {
        usage(stdout, cmd);
        return EXIT_OK;
    }
    if (o.version) {
        printf("qzhost %s\n", QZ_TOOL_VERSION);
        return EXIT_OK;
    }
    bool check = cmd && strcmp(cmd->name, "check") == 0;
    if (!ok && check) {
        // A monitoring system reads the first line: the verdict UNKNOWN.
        std::string out;
        // The status has to be the verdict's: EXIT_USAGE is 2, which a monitoring system would
        // read as CRITICAL.
        int rc = qzcheck::unknown(err, o.json, out);
        // The hint is left out with --json, so that the output stays one document.
        printf("%s%s", out.c_str(), o.json ? "" : "Try 'qzhost check --help'.\n");
        return rc;
    }
    if (!ok)
        return usageError(err);
    // check loads the plug-in on its own thread and events does not need it, so both leave before
    // the load below.
    if (check)
        return runCheck(o);
    // The option accepts nothing below 0, so the cast keeps the number.
    if (cmd && strcmp(cmd->name, "events") == 0)
        return qzPrintEvents(o.eventLog, (uint64_t)o.since, o.json);

    Plugin p;
    int rc = p.openAndReport(o.load);
    if (rc != QZ_LOAD_OK)
        return rc;

    // From here on the plug-in is open, so each branch sets rc or leaves it as it is and runs on
    // to the close below. After an inventory rc is still QZ_LOAD_OK.
    if (o.args.empty()) {
        if (o.json)
            printf("%s\n", inventoryJson(p).dump(2, ' ', false, ojson::error_handler_t::replace).c_str());
        else
            printInventory(p);
    } else if (o.args[0] == "watch")
        rc = runWatch(p, o);
    else
        rc = runSet(p, o);

    p.close();
    return rc;
}
