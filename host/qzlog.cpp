/*
 * Turns messages and controller events into journal fields plus a plain text line, and sends both
 * through emit. There a sink, if set, takes the entry; otherwise it goes to the journal or,
 * failing that, the line goes to standard error. The identifier and the route are shared state
 * under gMutex, settled at first use or afresh by qzLogInit. QzLogRepeat sits on top: it counts a
 * run of failures under its own mutex, lets a line through now and then, and closes the run when
 * recovered is called.
 */
#include "qzlog.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "QzCatalog.h"
#include "qztraps.h"

namespace {

// Indexed by QzDaemonMessage in logText, so the entries must stand in the order of that
// enumeration.
const char* const kDaemonIds[] = {
#define QZ_DAEMON_MESSAGE(name, id) id,
#include "qzmessages.def"
};

struct EventId {
    const char* name;
    const char* id;
};
// Indexed by event class, with the entry for unknown classes last. The assertion below checks the
// count, not the order.
const EventId kEventIds[] = {
#define QZ_EVENT_MESSAGE(cls, id) {#cls, id},
#include "qzmessages.def"
};
// Every event class has its id, and one more for a class outside the list.
static_assert(sizeof kEventIds / sizeof kEventIds[0] == kQzEventClassCount + 1,
              "qzmessages.def: one QZ_EVENT_MESSAGE per event class, and UNKNOWN");

// Guards the three variables below.
std::mutex gMutex;
std::string gIdent;
// Once decided, 1 is the journal and 0 is standard error.
int gJournal = -1;  // -1 not decided yet
std::function<void(const QzLogEntry&)> gSink;

// Standard error is the journal's stream when its device and inode are the
// ones systemd put in JOURNAL_STREAM; a service whose standard error goes
// nowhere (or is closed) logs to the journal too.
bool journalWanted()
{
    struct stat st;
    bool haveErr = fstat(STDERR_FILENO, &st) == 0;
    if (const char* js = getenv("JOURNAL_STREAM")) {
        unsigned long long dev = 0, ino = 0;
        // Both numbers must match: a child process inherits the variable even when its standard
        // error has been redirected elsewhere.
        if (haveErr && sscanf(js, "%llu:%llu", &dev, &ino) == 2 && (unsigned long long)st.st_dev == dev &&
            (unsigned long long)st.st_ino == ino)
            return true;
    }
    if (getenv("INVOCATION_ID")) {
        if (!haveErr)
            return true;
        struct stat null;
        // st_rdev names the device itself, while st_dev would name the file system that holds the
        // node.
        if (stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev)
            return true;
    }
    return false;
}

// The caller holds gMutex, which is not recursive, so it is not taken here. Values already decided
// are kept.
void decideLocked()
{
    if (gIdent.empty())
        gIdent = program_invocation_short_name ? program_invocation_short_name : "qz";
    if (gJournal < 0)
        gJournal = journalWanted() ? 1 : 0;
}

// One line on standard error, control characters made blanks so that it
// stays one line.
void writeStderr(const std::string& ident, const std::string& text)
{
    std::string line = ident + ": ";
    line.reserve(line.size() + text.size() + 1);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and turn into
    // blanks, which would ruin UTF-8 text.
    for (char c : text)
        line += (unsigned char)c < 0x20 || c == 0x7f ? ' ' : c;
    line += '\n';
    // The whole line goes out in one call, so lines from several threads do not mix.
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

void emit(int priority, std::vector<std::string> fields, const std::string& line)
{
    std::string ident;
    std::function<void(const QzLogEntry&)> sink;
    bool journal;
    {
        // The settings are copied and the lock released before anything is written. A sink may
        // therefore log or change the settings without a deadlock, and a slow write does not hold
        // up other threads here.
        std::lock_guard<std::mutex> g(gMutex);
        decideLocked();
        ident = gIdent;
        journal = gJournal == 1;
        sink = gSink;
    }
    if (priority < LOG_EMERG || priority > LOG_DEBUG)
        priority = LOG_ERR;
    fields.push_back("PRIORITY=" + std::to_string(priority));
    fields.push_back("SYSLOG_IDENTIFIER=" + ident);
    if (sink) {
        sink(QzLogEntry{priority, fields, line});
        return;
    }
    if (journal) {
        // The entries point into the strings of fields, which must not change until the send is
        // done.
        std::vector<iovec> iov;
        for (const std::string& f : fields)
            iov.push_back({const_cast<char*>(f.data()), f.size()});
        if (sd_journal_sendv(iov.data(), (int)iov.size()) >= 0)
            return;
    }
    // Not under systemd, or the journal is not there: never lose the line.
    writeStderr(ident, line);
}

std::string vformat(const char* fmt, va_list ap)
{
    char buf[1024];
    va_list copy;
    va_copy(copy, ap);
    // Works on a copy, because a second pass may need ap unread. The result is the full length
    // wanted: 1023 characters fit in buf with their terminator, 1024 do not and take the second
    // pass.
    int n = vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0)
        return fmt;
    if ((size_t)n < sizeof buf)
        return std::string(buf, (size_t)n);
    // One character more for the terminator that vsnprintf writes, cut off again below.
    std::string s((size_t)n + 1, '\0');
    vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize((size_t)n);
    return s;
}

void logText(int priority, QzDaemonMessage id, const std::string& text)
{
    std::vector<std::string> fields{"MESSAGE=" + text};
    // QZ_MSG_NONE stands for a message without an id and also bounds the look-up in kDaemonIds.
    if (id >= 0 && id < QZ_MSG_NONE)
        fields.push_back(std::string("MESSAGE_ID=") + kDaemonIds[id]);
    emit(priority, std::move(fields), text);
}

// A steady clock, so that setting the system time does not stretch or shrink the waits of
// QzLogRepeat.
double steadySeconds()
{
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// A null or empty identifier falls back to the program's short name. The route is decided again
// from the present environment.
void qzLogInit(const char* identifier)
{
    std::lock_guard<std::mutex> g(gMutex);
    gIdent = identifier && *identifier ? identifier : "";
    gJournal = -1;
    decideLocked();
}

bool qzLogToJournal()
{
    std::lock_guard<std::mutex> g(gMutex);
    decideLocked();
    return gJournal == 1;
}

// An empty function brings back the normal route. A thread already inside emit may still call the
// old sink after this returns, so what that sink refers to must live on.
void qzLogSetSink(std::function<void(const QzLogEntry&)> sink)
{
    std::lock_guard<std::mutex> g(gMutex);
    gSink = std::move(sink);
}

void qzLog(int priority, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    logText(priority, QZ_MSG_NONE, text);
}

void qzLogMessage(int priority, QzDaemonMessage id, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    logText(priority, id, text);
}

// Classes rise with urgency while syslog numbers fall; the result is used as the journal priority
// of the event.
int qzEventPriority(int eventClass)
{
    switch (eventClass) {
    case -2:
        return LOG_DEBUG;
    case -1:
    case 0:
        return LOG_INFO;
    case 1:
        return LOG_WARNING;
    case 2:
        return LOG_CRIT;
    case 3:
    case 4:
        // Not LOG_EMERG: journald would write it on every terminal.
        return LOG_ALERT;
    default:
        // A class the list does not know is not hidden below warnings.
        return LOG_WARNING;
    }
}

// Builds a journal field name of at most 64 characters: "driveId2Temp" becomes QZ_DRIVE_ID2_TEMP.
// A capital after another capital starts no new word, so "PDSlot" gives QZ_PDSLOT. The prefix also
// keeps a leading digit or underscore off the front, which the journal would not accept from a
// client.
std::string qzJournalFieldName(const std::string& variable)
{
    std::string out = "QZ_";
    for (size_t i = 0; i < variable.size() && out.size() < 64; i++) {
        unsigned char c = (unsigned char)variable[i];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            out += '_';
            continue;
        }
        // A word starts where a capital follows a small letter or a digit.
        if (i > 0 && c >= 'A' && c <= 'Z') {
            unsigned char p = (unsigned char)variable[i - 1];
            // The separator is added only while there is room for the letter after it, so a name
            // cut at the limit does not end in a separator made here.
            if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9'))
                if (out.size() < 63)
                    out += '_';
        }
        out += (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

// A sequence of 0 means there is none, and it is then left out of both the fields and the line.
void qzJournalEvent(const QzTrapRecord& r, uint64_t sequence)
{
    int cls = qzEventClassIndex(r.severity);
    // A negative index, for a class outside the list, picks the extra last entry.
    const char* id = kEventIds[cls < 0 ? kQzEventClassCount : (size_t)cls].id;
    const char* word = qzEventClassWord(r.severity);
    std::string text = r.message.empty() ? "controller event " + std::to_string(r.code) : r.message;

    std::vector<std::string> fields{"MESSAGE=" + text, std::string("MESSAGE_ID=") + id,
                                    "QZ_CODE=" + std::to_string(r.code), std::string("QZ_SEVERITY=") + word,
                                    "QZ_CONTROLLER=" + std::to_string(r.controller)};
    if (sequence)
        fields.push_back("QZ_SEQUENCE=" + std::to_string(sequence));
    std::string line = "event " + std::to_string(r.code) + " (" + word + "), controller " +
                       std::to_string(r.controller) + ": " + text;
    std::string vars;
    for (const QzTrapRecord::Var& v : r.vars) {
        if (v.name.empty())
            continue;
        std::string value = v.text ? v.value : std::to_string(v.number);
        std::string field = qzJournalFieldName(v.name);
        // The record's own fields stand; a variable does not replace them.
        bool taken = false;
        // The "=" is part of the comparison, so QZ_CODE does not match a longer name such as
        // QZ_CODE_SET. Fields added by earlier variables count too: of two variables that map to
        // one name, the first stays. The text line still shows both.
        for (const std::string& f : fields)
            taken = taken || f.compare(0, field.size() + 1, field + "=") == 0;
        if (!taken)
            fields.push_back(field + "=" + value);
        vars += " " + v.name + "=" + (v.text ? "\"" + value + "\"" : value);
    }
    if (!vars.empty())
        line += ";" + vars;
    if (sequence)
        line += " (sequence " + std::to_string(sequence) + ")";
    emit(qzEventPriority(r.severity), std::move(fields), line);
}

// ---- a repeated failure ------------------------------------------------------

QzLogRepeat::QzLogRepeat(Mode mode, QzDaemonMessage id, const char* things)
    : m_mode(mode), m_id(id), m_things(things ? things : "")
{
}

void QzLogRepeat::setClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_clock = std::move(clock);
}

double QzLogRepeat::now() const { return m_clock ? m_clock() : steadySeconds(); }

namespace {

// Rounds to whole seconds, then cuts down to the unit: 119 gives "119 s", 150 gives "2 min", 7200
// gives "2 h".
std::string span(double seconds)
{
    long s = (long)(seconds + 0.5);
    if (s < 120)
        return std::to_string(s) + " s";
    if (s < 7200)
        return std::to_string(s / 60) + " min";
    return std::to_string(s / 3600) + " h";
}

}  // namespace

// RATE lines come 60 seconds apart or a little more, so spans under 90 read as "minute"; 200
// seconds read as "3 min".
std::string qzDroppedText(unsigned long n, const char* things, double seconds)
{
    return "dropped " + std::to_string(n) + " " + (things ? things : "") + " in the last " +
           (seconds < 90 ? std::string("minute") : span(seconds));
}

// The caller holds m_mutex, and the line is logged under it, so a sink must not call back into the
// same object. Each line restarts the wait and clears the count of untold failures.
bool QzLogRepeat::emitLocked(int priority, const std::string& message, double t)
{
    std::string text = message;
    if (m_mode == RATE) {
        // The first line of a run counts from its first failure.
        double over = m_unsaid == m_failures ? t - m_first : t - m_last;
        text += ": " + qzDroppedText(m_unsaid, m_things.c_str(), over) + " (" + std::to_string(m_failures) +
                " in all)";
    } else if (m_failures > 1 && m_unsaid > 0) {
        // The untold count includes the failure being reported. With failures at 0, 0.5 and 1.2
        // seconds, the line at 1.2 ends in "(2 more times in 1 s, 3 in all)".
        text += " (" + std::to_string(m_unsaid) + " more " + (m_unsaid == 1 ? "time" : "times") + " in " +
                span(t - m_last) + ", " + std::to_string(m_failures) + " in all)";
    }
    logText(priority, m_id, text);
    m_last = t;
    m_unsaid = 0;
    return true;
}

bool QzLogRepeat::failure(int priority, const std::string& message, int kind)
{
    return add(priority, message, 1, kind);
}

bool QzLogRepeat::failures(int priority, const std::string& message, unsigned long n, int kind)
{
    // A count of zero neither starts a run nor logs.
    return n ? add(priority, message, n, kind) : false;
}

bool QzLogRepeat::add(int priority, const std::string& message, unsigned long n, int kind)
{
    std::lock_guard<std::mutex> g(m_mutex);
    double t = now();
    // Kept for flush, which has no message or priority of its own.
    m_message = message;
    m_priority = priority;
    if (m_failures == 0 || kind != m_kind) {
        // The first failure, or a new cause: said at once (BACKOFF plainly,
        // RATE with its count).
        if (m_failures == 0)
            m_first = t;
        // A new kind continues the run: the total grows and m_first stays, while the untold count
        // and the delay start over.
        m_failures += n;
        m_unsaid = m_mode == RATE ? n : 0;
        m_kind = kind;
        m_delay = 1;
        return emitLocked(priority, message, t);
    }
    m_failures += n;
    m_unsaid += n;
    double wait = m_mode == RATE ? 60 : m_delay;
    if (t - m_last < wait)
        return false;
    // The delay doubles with each line up to 300: 1, 2, 4 and so on to 256, then 300. Under
    // constant failure the lines come about 0, 1, 3 and 7 seconds after the first.
    if (m_mode == BACKOFF)
        m_delay = m_delay * 2 > 300 ? 300 : m_delay * 2;
    return emitLocked(priority, message, t);
}

// Reports RATE failures that were counted but not yet told, which would otherwise wait for another
// failure. atOnce skips the 60 second wait. The run itself goes on.
bool QzLogRepeat::flush(bool atOnce)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_mode != RATE || m_unsaid == 0)
        return false;
    double t = now();
    if (!atOnce && t - m_last < 60)
        return false;
    return emitLocked(m_priority, m_message, t);
}

// Ends the run with its total and its length since the first failure. Without a run it returns
// false and logs nothing, so it can be called after each success.
bool QzLogRepeat::recovered(int priority, const std::string& message, QzDaemonMessage id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_failures == 0)
        return false;
    double t = now();
    std::string text = message + " (after " + std::to_string(m_failures) +
                       (m_failures == 1 ? " failure" : " failures") + " in " + span(t - m_first) + ")";
    logText(priority, id, text);
    m_failures = 0;
    m_unsaid = 0;
    m_kind = 0;
    m_delay = 0;
    return true;
}

bool QzLogRepeat::failing() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_failures > 0;
}

// Counts the present run, and is 0 again after recovered.
unsigned long QzLogRepeat::failures() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_failures;
}
