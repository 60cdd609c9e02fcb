// Notifications on their way from qzagentd's agent loop to the AgentX
// master. The loop never waits on the master: at most `window`
// notifications are unacknowledged at any time and at most `perTurn` are
// handed over per loop turn, so the master's answers are read between them
// and neither side ever fills the other's socket. What the master did not
// get (it was away, it did not acknowledge, or the backlog overflowed) is
// counted as unsent and kept, up to `backlog` records, for a replay in order
// once the master is back. Everything here runs on the agent loop's thread;
// the counters may be read from any thread.
#ifndef QZDELIVERY_H
#define QZDELIVERY_H

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "qztraps.h"

class QzNotifySender {
public:
    virtual ~QzNotifySender() = default;
    // A session with the master is open.
    virtual bool connected() = 0;
    // Hands one notification to the master; the outcome comes later through
    // QzDelivery::done(id, ...). False when it could not be handed over.
    virtual bool send(const QzTrapRecord& r, unsigned long id) = 0;
};

struct QzDeliveryCounts {
    unsigned long delivered = 0;  // acknowledged by the master, replays included
    unsigned long unsent = 0;     // not delivered when they happened
    unsigned long replayed = 0;   // of those, delivered later
    unsigned long lost = 0;       // of those, given up (backlog full, refused)
};

class QzDelivery {
public:
    QzDelivery(QzNotifySender& sender, size_t window, size_t perTurn, size_t backlog);

    // Records the outbox can still take.
    size_t room() const { return m_outbox.size() < m_backlog ? m_backlog - m_outbox.size() : 0; }
    // Queues one record; a full outbox gives up its oldest record.
    void add(QzTrapRecord r);
    // `n` records were given up before they reached the delivery.
    void gaveUp(unsigned long n)
    {
        m_unsent += n;
        m_lost += n;
    }
    // One loop turn: notices the master going or coming back, and sends.
    void pump();
    // The loop should come back at once: there is something it could send
    // now without waiting for an answer.
    bool ready();
    // The master's answer to notification `id`: taken, refused (given up),
    // or none (timed out or the session closed: kept for a replay).
    enum Outcome { DELIVERED, REFUSED, NO_ANSWER };
    void done(unsigned long id, Outcome outcome);

    QzDeliveryCounts counts() const;
    size_t inFlight() const { return m_inFlight.size(); }
    size_t waiting() const { return m_outbox.size() + m_missed.size(); }
    // Messages for the daemon's log (master away, back, what was replayed).
    std::function<void(const std::string&)> log;

private:
    struct Item {
        QzTrapRecord record;
        bool replay = false;
    };
    void miss(Item it);
    void lose(unsigned long n);

    QzNotifySender& m_sender;
    size_t m_window, m_perTurn, m_backlog;
    std::deque<Item> m_outbox;
    std::deque<Item> m_missed;  // oldest first, for the replay
    std::map<unsigned long, Item> m_inFlight;
    unsigned long m_nextId = 1;
    bool m_connected = false;
    bool m_everConnected = false;
    unsigned long m_unsentAtAway = 0, m_lostAtAway = 0;  // counts when the master went
    double m_awaySince = 0;
    double m_holdUntil = 0;  // after a failed hand-over, wait a moment

    std::atomic<unsigned long> m_delivered{0}, m_unsent{0}, m_replayed{0}, m_lost{0};
};

#endif
