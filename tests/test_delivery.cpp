// qzagentd's notification delivery against a scripted master: the window
// of unacknowledged notifications, the per-turn bound, what happens while
// the master is away, the replay in order and the counts.
#include <gtest/gtest.h>

#include "qzdelivery.h"

namespace {

// A refused send is not recorded, so `sent` holds just the hand-overs that were accepted, in
// order, each with the id that `done` later needs.
struct FakeMaster : QzNotifySender {
    bool up = true;
    bool failSends = false;
    std::vector<std::pair<unsigned long, uint64_t>> sent;  // id, sequence
    bool connected() override { return up; }
    bool send(const QzTrapRecord& r, unsigned long id) override
    {
        if (failSends)
            return false;
        sent.push_back({id, r.sequence});
        return true;
    }
};

// The sequence is the one field the tests set; it tells records apart when order is checked.
QzTrapRecord record(uint64_t seq)
{
    QzTrapRecord r;
    r.sequence = seq;
    return r;
}

// Acknowledges everything sent so far.
void ackAll(FakeMaster& m, QzDelivery& d, size_t& acked, QzDelivery::Outcome o = QzDelivery::DELIVERED)
{
    for (; acked < m.sent.size(); acked++)
        d.done(m.sent[acked].first, o);
}

TEST(Delivery, WindowAndTurnBoundTheHandOver)
{
    FakeMaster m;
    // Window 8, at most 3 per turn, backlog 100: the twenty records never overflow it.
    QzDelivery d(m, 8, 3, 100);
    for (uint64_t s = 1; s <= 20; s++)
        d.add(record(s));
    d.pump();
    EXPECT_EQ(m.sent.size(), 3u);
    // The totals run 3, 6, 8, 8: the window cuts the third turn to two and leaves nothing for the
    // fourth.
    d.pump();
    d.pump();
    d.pump();
    EXPECT_EQ(m.sent.size(), 8u) << "no more than the window unacknowledged";
    EXPECT_FALSE(d.ready());
    size_t acked = 0;
    ackAll(m, d, acked);
    EXPECT_TRUE(d.ready());
    // Twelve remain; at three a turn, each acknowledged at once, four turns would do.
    for (int i = 0; i < 10; i++) {
        d.pump();
        ackAll(m, d, acked);
    }
    ASSERT_EQ(m.sent.size(), 20u);
    for (size_t i = 0; i < 20; i++)
        EXPECT_EQ(m.sent[i].second, i + 1);
    QzDeliveryCounts c = d.counts();
    EXPECT_EQ(c.delivered, 20u);
    EXPECT_EQ(c.unsent, 0u);
}

TEST(Delivery, MasterAwayCountsKeepsAndReplaysInOrder)
{
    FakeMaster m;
    std::vector<std::string> said;
    QzDelivery d(m, 4, 10, 5);
    d.log = [&](const std::string& s) { said.push_back(s); };
    d.add(record(1));
    d.add(record(2));
    d.pump();  // both in flight
    m.up = false;
    d.add(record(3));
    d.pump();
    // Unacknowledged when it went: not known to have arrived, kept.
    EXPECT_EQ(d.counts().unsent, 3u);
    // With room for five, records 4 to 8 stay and 1 to 3 are pushed out. All eight count as
    // unsent, the three also as lost.
    for (uint64_t s = 4; s <= 8; s++) {
        d.add(record(s));
        d.pump();
    }
    // A late answer for what was given up counts nothing.
    d.done(m.sent[0].first, QzDelivery::DELIVERED);
    EXPECT_EQ(d.counts().delivered, 0u);
    QzDeliveryCounts c = d.counts();
    EXPECT_EQ(c.unsent, 8u);
    EXPECT_EQ(c.lost, 3u) << "the backlog keeps the newest five";
    m.up = true;
    m.sent.clear();
    size_t acked = 0;
    // The window of 4 holds the fifth record back until the second turn.
    for (int i = 0; i < 5; i++) {
        d.pump();
        ackAll(m, d, acked);
    }
    ASSERT_EQ(m.sent.size(), 5u);
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(m.sent[i].second, i + 4) << "replayed oldest first";
    c = d.counts();
    EXPECT_EQ(c.replayed, 5u);
    EXPECT_EQ(c.delivered, 5u);
    // delivered + (unsent - replayed) = generated
    EXPECT_EQ(c.delivered + c.unsent - c.replayed, 8u);
    // Two lines for the whole outage, although `pump` ran six times while the master was away.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("8 notifications were not sent meanwhile; replaying 5, 3 no longer kept"), std::string::npos)
        << said[1];
}

TEST(Delivery, RefusedIsGivenUpAndAFailingSessionIsNotSpunOn)
{
    FakeMaster m;
    QzDelivery d(m, 4, 10, 10);
    d.add(record(1));
    d.pump();
    size_t acked = 0;
    // A refusal is final: the record counts as unsent and lost and does not return to the backlog.
    ackAll(m, d, acked, QzDelivery::REFUSED);
    QzDeliveryCounts c = d.counts();
    EXPECT_EQ(c.unsent, 1u);
    EXPECT_EQ(c.lost, 1u);
    EXPECT_EQ(d.waiting(), 0u);
    m.failSends = true;
    d.add(record(2));
    d.pump();
    EXPECT_EQ(d.counts().unsent, 2u);
    EXPECT_EQ(d.waiting(), 1u) << "kept for another try";
    EXPECT_FALSE(d.ready()) << "a failed hand-over waits before the next";
    // No answer at all (a timeout) while the master stays: sent again.
    m.failSends = false;
    // A fresh delivery starts with zero counts and no pending wait. `m.sent` still holds the first
    // one's entry, hence `back()` below.
    QzDelivery d2(m, 4, 10, 10);
    d2.add(record(7));
    d2.pump();
    d2.done(m.sent.back().first, QzDelivery::NO_ANSWER);
    d2.pump();
    EXPECT_EQ(m.sent.back().second, 7u);
    EXPECT_EQ(d2.inFlight(), 1u);
    d2.done(m.sent.back().first, QzDelivery::DELIVERED);
    EXPECT_EQ(d2.counts().replayed, 1u);
}

TEST(Delivery, AFullBacklogGivesUpItsOldest)
{
    FakeMaster m;
    m.up = true;
    QzDelivery d(m, 1, 1, 3);
    // Nothing is pumped in between, so `add` itself overflows: 4 pushes out 1, 5 pushes out 2, and
    // 3 becomes the oldest.
    for (uint64_t s = 1; s <= 5; s++)
        d.add(record(s));
    EXPECT_EQ(d.room(), 0u);
    QzDeliveryCounts c = d.counts();
    EXPECT_EQ(c.unsent, 2u);
    EXPECT_EQ(c.lost, 2u);
    d.pump();
    ASSERT_EQ(m.sent.size(), 1u);
    EXPECT_EQ(m.sent[0].second, 3u);
}

}  // namespace
