// A write to a controller runs under the plug-in's read lock, and a write
// may hang in its storage command: every locked read of the holders then
// waits for it. The gate keeps readers that must never wait (a scrape) out
// of the holders while a write is under way: a write waits for the readers
// inside to leave (briefly: they wait for nothing else) and lets no new one
// in until it returns; a reader kept out answers from what it read last.
#ifndef QZWRITEGATE_H
#define QZWRITEGATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

class QzWriteGate {
public:
    static QzWriteGate& instance()
    {
        static QzWriteGate g;
        return g;
    }

    // False while a write is under way: the caller must not read the holders.
    bool enterRead()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_writers)
            return false;
        m_readers++;
        return true;
    }
    void leaveRead()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_readers--;
        m_left.notify_all();
    }

    // Before a write: new readers stay out; waits for those inside until
    // `deadline` (false when some are still inside; the write goes on).
    bool enterWrite(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_writers++;
        return m_left.wait_until(g, deadline, [this] { return m_readers == 0; });
    }
    void leaveWrite()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_writers--;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    int m_readers = 0;
    int m_writers = 0;
};

#endif
