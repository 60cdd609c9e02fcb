// The one way the host tools write a log line. Under systemd (standard
// error connected to the journal) a line goes to the journal with its
// priority, the tool's SYSLOG_IDENTIFIER and, where it has one, a fixed
// MESSAGE_ID and fields of its own; otherwise it is a line "TOOL: text" on
// standard error. Every function here may be called from any thread.
#ifndef QZLOG_H
#define QZLOG_H

#include <stdint.h>
#include <syslog.h>  // the priorities: LOG_ERR, LOG_WARNING, LOG_NOTICE, LOG_INFO, ...

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct QzTrapRecord;

// The daemon's own lines that carry a MESSAGE_ID (qzmessages.def).
enum QzDaemonMessage {
#define QZ_DAEMON_MESSAGE(name, id) QZ_MSG_##name,
#include "qzmessages.def"
    QZ_MSG_NONE
};

// Names the tool in its lines (default: the program's name) and decides,
// from the environment and standard error, where lines go. Optional; the
// first line decides on its own when it was not called.
void qzLogInit(const char* identifier);
// True when lines go to the journal.
bool qzLogToJournal();

void qzLog(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A line with the MESSAGE_ID of `id`.
void qzLogMessage(int priority, QzDaemonMessage id, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// A trap record as a journal entry: MESSAGE the event's text, PRIORITY from
// its severity, MESSAGE_ID of its event class, QZ_CODE, QZ_SEVERITY (the
// class's word), QZ_CONTROLLER, QZ_SEQUENCE (left out for 0: none yet) and
// each variable as QZ_<NAME> ("pdSlotNo": QZ_PD_SLOT_NO). Without the
// journal, one line on standard error with the same facts.
void qzJournalEvent(const QzTrapRecord& r, uint64_t sequence);

// The journal priority of an event class (QzEventClasses.def).
int qzEventPriority(int eventClass);
// A trap variable's journal field name: "pdSlotNo" -> "QZ_PD_SLOT_NO";
// anything but letters and digits becomes '_', at most 64 characters.
std::string qzJournalFieldName(const std::string& variable);

// One line as it leaves: its priority, the journal fields ("KEY=value", the
// MESSAGE first) and the text for standard error (without the tool's name).
struct QzLogEntry {
    int priority;
    std::vector<std::string> fields;
    std::string line;
};
// Tests: every line goes to `sink` in place of the journal or standard
// error; an empty sink restores them.
void qzLogSetSink(std::function<void(const QzLogEntry&)> sink);

// The one wording of a rate of losses, kept letter for letter for those who
// search the log for it: "dropped 5 notifications in the last minute"
// (`things` as given, also for 1); a span of 90 s or more is said as it is
// ("in the last 5 min").
std::string qzDroppedText(unsigned long n, const char* things, double seconds);

// A failure that repeats (a master that is not there, a queue that
// overflows): the first one is logged at once, then
//  - BACKOFF: again after 1 s, 2 s, 4 s, ... up to 5 min, each line with the
//    number of failures since the last one;
//  - RATE (losses: each failure is one of `things` dropped): at most one
//    line a minute, each "MESSAGE: dropped N THINGS in the last minute
//    (N in all)" (qzDroppedText), the first one included;
// and the recovery is logged once, when a failure was. A failure of another
// `kind` (an errno, say) than the last one logged is logged at once and
// starts the back-off again.
class QzLogRepeat {
public:
    enum Mode { BACKOFF, RATE };
    explicit QzLogRepeat(Mode mode = BACKOFF, QzDaemonMessage id = QZ_MSG_NONE, const char* things = "records");

    // One failure; true when it wrote a line.
    bool failure(int priority, const std::string& message, int kind = 0);
    // `n` failures at once (a counter that grew by n); true when it wrote a
    // line.
    bool failures(int priority, const std::string& message, unsigned long n, int kind = 0);
    // RATE: writes the count of failures not yet said once their minute is
    // over (with `atOnce`, at once: the last line before stopping), without
    // waiting for the next failure; call it now and then.
    bool flush(bool atOnce = false);
    // It works again: logs `message` with the count, when a failure was
    // logged, and forgets the failures. True when it wrote a line.
    bool recovered(int priority, const std::string& message, QzDaemonMessage id = QZ_MSG_NONE);

    bool failing() const;
    unsigned long failures() const;  // since the first of this run
    // Tests: the clock, in seconds.
    void setClock(std::function<double()> clock);

private:
    bool add(int priority, const std::string& message, unsigned long n, int kind);
    bool emitLocked(int priority, const std::string& message, double now);
    double now() const;

    Mode m_mode;
    QzDaemonMessage m_id;
    std::string m_things;
    mutable std::mutex m_mutex;
    std::function<double()> m_clock;
    unsigned long m_failures = 0;  // since the first
    unsigned long m_unsaid = 0;    // since the last line
    double m_first = 0;
    double m_last = 0;   // time of the last line
    double m_delay = 0;  // BACKOFF: the wait before the next line
    int m_kind = 0;
    int m_priority = LOG_ERR;
    std::string m_message;  // the last failure's
};

#endif
