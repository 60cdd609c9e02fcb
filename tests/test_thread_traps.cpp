// The trap queue between the storage library's thread and qzagentd's agent
// loop, and the copy of a trap record it keeps.
#include <poll.h>
#include <string.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "qztraps.h"

namespace {

bool readable(int fd, int ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

QzTrapRecord record(int code)
{
    QzTrapRecord r;
    r.code = code;
    return r;
}

TEST(TrapQueue, WakesTheLoopAndDropsTheOldestWhenFull)
{
    QzTrapQueue q(3);
    std::string err;
    ASSERT_TRUE(q.open(err)) << err;
    EXPECT_FALSE(readable(q.fd(), 0));
    for (int i = 1; i <= 5; i++)
        EXPECT_EQ(q.push(record(i)), i <= 3) << i;
    EXPECT_TRUE(readable(q.fd(), 0));
    std::vector<QzTrapRecord> got = q.drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 3);
    EXPECT_EQ(got[2].code, 5);
    EXPECT_EQ(q.dropped(), 2u);
    // Drained: nothing to wake for until the next record.
    EXPECT_FALSE(readable(q.fd(), 0));
    EXPECT_TRUE(q.drain().empty());
    q.push(record(6));
    EXPECT_TRUE(readable(q.fd(), 0));
}

// Producers never wait for the consumer, even when the pipe is full and the
// queue overflows; every record is either delivered in order or counted as
// dropped.
TEST(TrapQueue, ProducersAndTheLoopAtOnce)
{
    QzTrapQueue q(64);
    std::string err;
    ASSERT_TRUE(q.open(err)) << err;
    const int kProducers = 4, kEach = 20000;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; i++) {
                QzTrapRecord r = record(i);
                r.controller = p;
                q.push(r);
            }
            done++;
        });
    std::vector<int> last(kProducers, -1);
    size_t received = 0;
    bool ordered = true;
    while (done.load() < kProducers || readable(q.fd(), 0)) {
        readable(q.fd(), 10);
        for (const QzTrapRecord& r : q.drain()) {
            ordered = ordered && r.code > last[(size_t)r.controller];
            last[(size_t)r.controller] = r.code;
            received++;
        }
    }
    for (std::thread& t : producers)
        t.join();
    for (const QzTrapRecord& r : q.drain()) {
        (void)r;
        received++;
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + q.dropped(), (size_t)kProducers * kEach);
}

TEST(TrapRecordCopy, TakesTheNamedVariablesWithTheirKinds)
{
    CEventInfo e;
    e.m_nEventCode = 113;
    e.m_EVT_SEV = -1;
    e.m_nAdapterID = 3;
    e.m_nEventType = 0x8001;
    strcpy(e.m_szTrapMsg, "Unexpected sense");
    e.m_nTotalVar = 3;
    strcpy(e.m_pTrapVars[0].szVarName, "atAdpNumber");
    e.m_pTrapVars[0].nValue = 3;
    strcpy(e.m_pTrapVars[1].szVarName, "pdCDBData");
    strcpy(e.m_pTrapVars[1].szValue, "2800");
    strcpy(e.m_pTrapVars[2].szVarName, "pdSenceData");
    QzTrapRecord r = qzTrapFromEvent(e);
    EXPECT_EQ(r.code, 113);
    EXPECT_EQ(r.severity, -1);
    EXPECT_EQ(r.controller, 3);
    EXPECT_EQ(r.locale, 0x8001);
    EXPECT_EQ(r.message, "Unexpected sense");
    ASSERT_EQ(r.vars.size(), 3u);
    EXPECT_FALSE(r.vars[0].text);
    EXPECT_EQ(r.vars[0].number, 3);
    EXPECT_TRUE(r.vars[1].text);
    EXPECT_EQ(r.vars[1].value, "2800");
    EXPECT_TRUE(r.vars[2].text);
    EXPECT_EQ(r.vars[2].value, "");
}

// A record whose counts and texts are garbage is copied within its fields.
TEST(TrapRecordCopy, HostileRecordStaysInBounds)
{
    for (int total : {-5, 0, 9, 1000000}) {
        CEventInfo e;
        memset(e.m_szTrapMsg, 'M', sizeof e.m_szTrapMsg);
        for (TrapVar& v : e.m_pTrapVars) {
            memset(v.szVarName, 'N', sizeof v.szVarName);
            memset(v.szValue, 'V', sizeof v.szValue);
        }
        e.m_nTotalVar = total;
        QzTrapRecord r = qzTrapFromEvent(e);
        EXPECT_EQ(r.message.size(), sizeof e.m_szTrapMsg);
        EXPECT_EQ(r.vars.size(), total < 0 ? 0u : total > 8 ? 8u : (size_t)total) << total;
        for (const QzTrapRecord::Var& v : r.vars) {
            EXPECT_EQ(v.name.size(), sizeof e.m_pTrapVars[0].szVarName);
            EXPECT_FALSE(v.text);  // not a name of the list
        }
    }
}

}  // namespace
