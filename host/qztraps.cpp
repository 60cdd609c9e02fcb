/*
 * Turns the plug-in's event records into self-contained trap records and passes them between
 * threads. A mutex guards the deque and the drop count, while the pipe carries only wake-ups, so
 * its byte count says nothing about how many records wait. The reader either drains both at once
 * or pairs clearWake with take.
 */
#include "qztraps.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "QzCatalog.h"

namespace {

// strnlen stops at the field's width, so a text that fills its field without a terminator is not
// read past.
std::string bounded(const char* s, size_t width) { return std::string(s, strnlen(s, width)); }

}  // namespace

QzTrapRecord qzTrapFromEvent(const CEventInfo& e)
{
    QzTrapRecord r;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The cast keeps the product in 64 bits; 5 s and 250000000 ns give 5250.
    r.timeMs = (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    r.code = e.m_nEventCode;
    r.severity = e.m_EVT_SEV;
    r.controller = e.m_nAdapterID;
    r.locale = e.m_nEventType;
    r.dllIndex = e.m_nDLLIndex;
    r.message = bounded(e.m_szTrapMsg, sizeof e.m_szTrapMsg);
    // Clamped to the array: -3 becomes 0, 12 becomes 8.
    int n = e.m_nTotalVar;
    if (n < 0)
        n = 0;
    if (n > QZ_TRAP_MAX_VARS)
        n = QZ_TRAP_MAX_VARS;
    for (int i = 0; i < n; i++) {
        const TrapVar& v = e.m_pTrapVars[i];
        QzTrapRecord::Var out;
        out.name = bounded(v.szVarName, sizeof v.szVarName);
        out.text = qzIsTextTrapVariable(out.name.c_str());
        if (out.text)
            out.value = bounded(v.szValue, sizeof v.szValue);
        else
            out.number = v.nValue;
        r.vars.push_back(std::move(out));
    }
    return r;
}

// At least 1, since push pops the front of a full queue and a capacity of 0 would pop an empty
// one.
QzTrapQueue::QzTrapQueue(size_t capacity) : m_capacity(capacity ? capacity : 1) {}

QzTrapQueue::~QzTrapQueue()
{
    for (int fd : m_pipe)
        if (fd >= 0)
            close(fd);
}

bool QzTrapQueue::open(std::string& err)
{
    // Non-blocking at both ends: push cannot stall on a full pipe, and the emptying loops end once
    // nothing is left.
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err = std::string("cannot create the trap pipe: ") + strerror(errno);
        return false;
    }
    return true;
}

bool QzTrapQueue::push(QzTrapRecord r)
{
    bool kept = true;
    {
        // Queue first, wake second, so the woken loop finds the record.
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_queue.size() >= m_capacity) {
            m_queue.pop_front();
            m_dropped++;
            kept = false;
        }
        m_queue.push_back(std::move(r));
    }
    // One byte is enough to wake the loop; a full pipe already will.
    char b = 1;
    if (m_pipe[1] >= 0) {
        ssize_t w = write(m_pipe[1], &b, 1);
        (void)w;
    }
    return kept;
}

std::vector<QzTrapRecord> QzTrapQueue::drain()
{
    char buf[256];
    // The pipe is emptied before the queue: a push in between costs at most a spare wake-up,
    // whereas the reverse order could swallow the byte of a record left behind.
    while (m_pipe[0] >= 0 && read(m_pipe[0], buf, sizeof buf) > 0) {
    }
    std::vector<QzTrapRecord> out;
    std::lock_guard<std::mutex> g(m_mutex);
    out.reserve(m_queue.size());
    for (auto& r : m_queue)
        out.push_back(std::move(r));
    m_queue.clear();
    return out;
}

std::vector<QzTrapRecord> QzTrapQueue::take(size_t max)
{
    std::vector<QzTrapRecord> out;
    std::lock_guard<std::mutex> g(m_mutex);
    size_t n = m_queue.size() < max ? m_queue.size() : max;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        out.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return out;
}

// Records still queued afterwards raise no wake-up until the next push.
void QzTrapQueue::clearWake()
{
    char buf[256];
    while (m_pipe[0] >= 0 && read(m_pipe[0], buf, sizeof buf) > 0) {
    }
}

size_t QzTrapQueue::size() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_queue.size();
}

// A running total; drain and take do not reset it.
unsigned long QzTrapQueue::dropped() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_dropped;
}
