// Trap records on their way from the storage library's thread to the agent
// loop. The plug-in's callback runs on that thread and must not wait; the
// agent loop (net-snmp is single-threaded) sends the notifications. The
// callback copies the record into a bounded queue and wakes the loop
// through a pipe; a full queue drops its oldest record and counts it.
#ifndef QZTRAPS_H
#define QZTRAPS_H

#include <stdint.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CEventInfo.h"

struct QzTrapRecord {
    struct Var {
        std::string name;
        bool text = false;
        int number = -1;
        std::string value;  // a text variable's value
    };
    int code = 0;
    int severity = 0;    // the event class, signed
    int controller = 0;  // the storage library's controller number
    int locale = 0;
    int dllIndex = 0;    // which storage library sent it
    std::string message;
    std::vector<Var> vars;
    int64_t timeMs = 0;     // when the callback received it (Unix time)
    uint64_t sequence = 0;  // the event log's number; 0 = none
};

// A copy of what the record holds, every text bounded by its field and at
// most the record's eight variables, whatever its counts say. Whether a
// variable is a text comes from the catalogue's trap variable list.
QzTrapRecord qzTrapFromEvent(const CEventInfo& e);

class QzTrapQueue {
public:
    explicit QzTrapQueue(size_t capacity);
    ~QzTrapQueue();
    QzTrapQueue(const QzTrapQueue&) = delete;
    QzTrapQueue& operator=(const QzTrapQueue&) = delete;

    // Creates the wake-up pipe; false with a message.
    bool open(std::string& err);
    // The pipe's reading end, for the agent loop's select.
    int fd() const { return m_pipe[0]; }

    // Any thread; never blocks on the reader. False when the oldest record
    // was dropped to make room.
    bool push(QzTrapRecord r);
    // The agent loop: empties the pipe and takes every queued record, oldest
    // first.
    std::vector<QzTrapRecord> drain();
    // Takes at most `max` records, oldest first, without touching the pipe.
    std::vector<QzTrapRecord> take(size_t max);
    // Empties the pipe.
    void clearWake();
    size_t size() const;

    unsigned long dropped() const;
    size_t capacity() const { return m_capacity; }

private:
    size_t m_capacity;
    int m_pipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::deque<QzTrapRecord> m_queue;
    unsigned long m_dropped = 0;
};

#endif
