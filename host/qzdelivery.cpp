/*
 * Moves each record between three holders: m_outbox for what is to be sent, m_inFlight for what
 * awaits an answer, and m_missed, sorted by sequence, for what must be replayed. add() fills the
 * first, pump() carries records on and done() settles them by id. While the master is away pump()
 * empties the other two into m_missed; once it is back it puts m_missed in front of the outbox.
 */
#include "qzdelivery.h"

#include <stdio.h>
#include <time.h>

namespace {

double monotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

}  // namespace

// Zeros become 1, since a window or turn of 0 would never let pump() send.
QzDelivery::QzDelivery(QzNotifySender& sender, size_t window, size_t perTurn, size_t backlog)
    : m_sender(sender), m_window(window ? window : 1), m_perTurn(perTurn ? perTurn : 1),
      m_backlog(backlog ? backlog : 1)
{
}

void QzDelivery::add(QzTrapRecord r)
{
    if (m_outbox.size() >= m_backlog) {
        // Never sent and no longer kept.
        m_outbox.pop_front();
        m_unsent++;
        lose(1);
    }
    Item it;
    it.record = std::move(r);
    m_outbox.push_back(std::move(it));
}

void QzDelivery::lose(unsigned long n) { m_lost += n; }

void QzDelivery::miss(Item it)
{
    // The replay flag makes this count a record as unsent once, however often it passes through
    // here.
    if (!it.replay)
        m_unsent++;
    it.replay = true;
    // The replay keeps the order of the sequence numbers.
    auto at = m_missed.end();
    // With 4 and 7 waiting, an incoming 5 stops behind 4 and goes in between.
    while (at != m_missed.begin() && (at - 1)->record.sequence > it.record.sequence)
        --at;
    m_missed.insert(at, std::move(it));
    if (m_missed.size() > m_backlog) {
        m_missed.pop_front();
        lose(1);
    }
}

void QzDelivery::pump()
{
    bool up = m_sender.connected();
    if (!up) {
        if (m_connected) {
            m_connected = false;
            m_awaySince = monotonicSeconds();
            // Both marks are read before the miss() calls below, so records in flight count
            // towards this absence.
            m_unsentAtAway = m_unsent.load();
            m_lostAtAway = m_lost.load();
            // Whatever the master has not acknowledged may not have reached
            // the sinks: it is replayed (a manager may see it twice, with the
            // same sequence number).
            std::map<unsigned long, Item> pending;
            // With the map emptied, a late answer finds no id in done() and cannot settle a record
            // that now waits for its replay.
            pending.swap(m_inFlight);
            for (auto& p : pending)
                miss(std::move(p.second));
            if (log)
                log("the AgentX master is away: notifications are kept for a replay when it is back");
        } else if (!m_everConnected && m_awaySince == 0) {
            m_awaySince = monotonicSeconds();
        }
        while (!m_outbox.empty()) {
            miss(std::move(m_outbox.front()));
            m_outbox.pop_front();
        }
        return;
    }
    if (!m_connected) {
        m_connected = true;
        unsigned long unsent = m_unsent.load() - m_unsentAtAway;
        unsigned long lost = m_lost.load() - m_lostAtAway;
        if (log && (m_everConnected || unsent)) {
            char msg[256];
            snprintf(msg, sizeof msg,
                     "the AgentX master is back after %.1f s: %lu notifications were not sent meanwhile; "
                     "replaying %zu, %lu no longer kept",
                     monotonicSeconds() - m_awaySince, unsent, m_missed.size(), lost);
            log(msg);
        }
        m_everConnected = true;
    }
    if (monotonicSeconds() < m_holdUntil)
        return;
    // The replay (and what timed out meanwhile) goes first, oldest first.
    while (!m_missed.empty()) {
        // Taking from the back and pushing to the front keeps the order: missed 3, 4 before an
        // outbox of 8 gives 3, 4, 8.
        m_outbox.push_front(std::move(m_missed.back()));
        m_missed.pop_back();
    }
    for (size_t n = 0; n < m_perTurn && m_inFlight.size() < m_window && !m_outbox.empty(); n++) {
        Item it = std::move(m_outbox.front());
        m_outbox.pop_front();
        // A replay gets a fresh id, so an answer to the earlier attempt cannot be taken for its
        // own.
        unsigned long id = m_nextId++;
        if (m_sender.send(it.record, id)) {
            m_inFlight.emplace(id, std::move(it));
        } else {
            miss(std::move(it));
            // The session is failing: the library notices within a second.
            m_holdUntil = monotonicSeconds() + 1;
            break;
        }
    }
}

bool QzDelivery::ready()
{
    // The same limits as in pump(), so the loop does not spin on a full window or during the hold.
    return (!m_outbox.empty() || !m_missed.empty()) && m_inFlight.size() < m_window &&
           monotonicSeconds() >= m_holdUntil && m_sender.connected();
}

void QzDelivery::done(unsigned long id, Outcome outcome)
{
    auto it = m_inFlight.find(id);
    if (it == m_inFlight.end())
        return;  // already given up when the master went
    Item item = std::move(it->second);
    m_inFlight.erase(it);
    if (outcome == DELIVERED) {
        m_delivered++;
        if (item.replay)
            m_replayed++;
    } else if (outcome == REFUSED) {
        // A replayed record was already counted as unsent in miss().
        if (!item.replay)
            m_unsent++;
        lose(1);
    } else {
        miss(std::move(item));
    }
}

QzDeliveryCounts QzDelivery::counts() const
{
    QzDeliveryCounts c;
    c.delivered = m_delivered.load();
    c.unsent = m_unsent.load();
    c.replayed = m_replayed.load();
    c.lost = m_lost.load();
    return c;
}
