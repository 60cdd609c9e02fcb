// Holder operations: positions, the object count, lock use, ownership, and
// the battery refresh rule.
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CServerInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Counts destructor calls over all tests, so a test that checks it has to reset it first.
int gDeleted = 0;

// A small strict (or lenient) class with one integer and one text attribute.
class Probe : public CBaseObj {
public:
    // unknown is the answer for names the object does not have: -1 makes it strict, 1 lenient.
    explicit Probe(int value, int unknown = -1) : m_value(value), m_unknown(unknown) {}
    ~Probe() override { gDeleted++; }
    // For an unknown name val is left as it was, so a caller cannot tell from a lenient object's 1
    // that something was read.
    int getValueByName(char* name, int& val) override
    {
        if (name && strcmp(name, "m_nValue") == 0) {
            val = m_value;
            return 1;
        }
        return m_unknown;
    }
    // Overriding two overloads hides the remaining ones of the base class, which the using
    // declaration below makes visible again.
    int getValueByName(char* name, char* strval) override
    {
        if (name && strcmp(name, "m_szText") == 0) {
            strcpy(strval, "text");
            return 1;
        }
        return m_unknown;
    }
    using CBaseObj::getValueByName;
    int m_value;
    int m_unknown;
};

// The holder's functions take a plain char pointer, so string literals need this cast; the names
// must not be written to.
char* name(const char* n) { return const_cast<char*>(n); }

}  // namespace

TEST(Holder, TotalObjectsCountAnswersTheListLengthForAnyIndex)
{
    CBaseHolder h;
    for (int index : {0, 99, -5}) {
        // Starts at -7 so that the 0 of an empty holder is seen to have been written.
        int n = -7;
        EXPECT_EQ(h.getValueByIndex(index, name("m_nTotalObjectsCount"), n), 1);
        EXPECT_EQ(n, 0);
    }
    h.insertObj(new Probe(1));
    h.insertObj(new Probe(2));
    int n = -7;
    EXPECT_EQ(h.getValueByIndex(42, name("m_nTotalObjectsCount"), n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(h.getNoOfInstance(), 2);
}

TEST(Holder, PositionsOutOfRangeReadMinusOneAndWriteZero)
{
    CBaseHolder h;
    h.insertObj(new Probe(5));
    // With one object in the holder, 1 is the first position past the end.
    for (int index : {1, -1, 1000}) {
        int v = 33;
        char s[512] = "keep";
        float f = 2.5f;
        EXPECT_EQ(h.getValueByIndex(index, name("m_nValue"), v), -1);
        EXPECT_EQ(h.getValue(index, name("m_nValue"), v), -1);
        EXPECT_EQ(h.getValueByIndex(index, name("m_szText"), s), -1);
        EXPECT_EQ(h.getValue(index, name("m_szText"), s), -1);
        EXPECT_EQ(h.getValueByIndex(index, name("m_nValue"), f), -1);
        // Writes answer 0 when there is no object. An object that refuses the write gives -1, as
        // the next test shows, so the two cases can be told apart.
        EXPECT_EQ(h.setValueByIndex(index, name("m_nValue"), 1), 0);
        EXPECT_EQ(h.setValueByIndex(index, name("m_szText"), name("x")), 0);
        EXPECT_EQ(v, 33);
        EXPECT_STREQ(s, "keep");
        EXPECT_EQ(f, 2.5f);
    }
}

TEST(Holder, InRangeOperationsReachTheObjectAtThatPosition)
{
    CBaseHolder h;
    h.insertObj(new Probe(10));
    h.insertObj(new Probe(20, 1));
    int v = 0;
    EXPECT_EQ(h.getValueByIndex(1, name("m_nValue"), v), 1);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(h.getValue(0, name("m_nValue"), v), 1);
    EXPECT_EQ(v, 10);
    char s[512] = "";
    EXPECT_EQ(h.getValueByIndex(0, name("m_szText"), s), 1);
    EXPECT_STREQ(s, "text");

    // Unknown names: strict -1, lenient 1, the output untouched either way.
    v = 77;
    EXPECT_EQ(h.getValueByIndex(0, name("m_nNope"), v), -1);
    EXPECT_EQ(h.getValueByIndex(1, name("m_nNope"), v), 1);
    EXPECT_EQ(v, 77);
    // Base behaviour of the float read and both writes.
    float f = 0;
    EXPECT_EQ(h.getValueByIndex(0, name("m_nValue"), f), -1);
    EXPECT_EQ(h.setValueByIndex(0, name("m_nValue"), 3), -1);
    EXPECT_EQ(h.setValueByIndex(0, name("m_szText"), name("x")), -1);
    EXPECT_EQ(h.objectAt(0)->clone(), nullptr);
}

TEST(Holder, ClearDeletesEveryObjectAndSkipsNullEntries)
{
    // The holder owns its objects. Of the three entries one is null, so clearMe() makes two
    // deletions; the object added afterwards is deleted when the holder goes out of scope, making
    // three.
    gDeleted = 0;
    {
        CBaseHolder h;
        h.insertObj(new Probe(1));
        h.insertObj(nullptr);
        h.insertObj(new Probe(2));
        h.clearMe();
        EXPECT_EQ(gDeleted, 2);
        EXPECT_EQ(h.getNoOfInstance(), 0);
        h.insertObj(new Probe(3));
    }
    EXPECT_EQ(gDeleted, 3);  // the destructor clears too
}

TEST(Holder, LockedReadsWaitForTheReadLockButTheCountDoesNot)
{
    CBaseHolder h;
    h.insertObj(new Probe(4));
    // This thread holds the read lock while the other one reads. The count comes first over there,
    // so it must get through before the attribute read blocks.
    SyncForRead();
    std::atomic<bool> countDone{false}, readDone{false};
    std::thread t([&] {
        int n = 0;
        h.getValueByIndex(0, name("m_nTotalObjectsCount"), n);
        countDone = true;
        int v = 0;
        h.getValueByIndex(0, name("m_nValue"), v);
        readDone = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!countDone && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives the second read time to finish in case it did not wait for the lock; without the pause
    // a missing lock could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT and not ASSERT, because leaving the test here would destroy a thread that has not
    // been joined, which ends the program.
    EXPECT_TRUE(countDone);
    EXPECT_FALSE(readDone);
    // Must come before join(), since the thread is still waiting for this lock.
    ReleaseSyncForRead();
    t.join();
    EXPECT_TRUE(readDone);
}

TEST(Holder, NullAttributeNamesAreAnsweredWithoutACrash)
{
    CBaseHolder h;
    h.insertObj(new CServerInfo());
    int v = 5;
    char s[512] = "keep";
    // The server object is lenient: 1 for any name, null included.
    EXPECT_EQ(h.getValueByIndex(0, nullptr, v), 1);
    EXPECT_EQ(h.getValueByIndex(0, nullptr, s), 1);
    EXPECT_EQ(v, 5);
    EXPECT_STREQ(s, "keep");
}

// The battery refresh rule, observed through gStartTime: a refresh moves it
// to the time of the read.
class BatteryRule : public testing::Test {
protected:
    // Stays empty, so its reads find no object; the refresh rule is applied all the same, and
    // gStartTime is enough to observe it.
    CBaseHolder battery{DC_HOLDER_BBU};
    int readInt()
    {
        int v = 0;
        return battery.getValueByIndex(0, name("m_nAnything"), v);
    }
};

TEST_F(BatteryRule, FirstReadSetsTheStartTimeWithoutRefreshing)
{
    // Zero stands for a start time that has not been set yet.
    gStartTime = 0;
    time_t before = time(nullptr);
    readInt();
    EXPECT_GE(gStartTime, before);
    EXPECT_LE(gStartTime, time(nullptr));
}

TEST_F(BatteryRule, RefreshesOnlyWhenMoreThanThirtySecondsOld)
{
    const struct {
        int age;
        bool refresh;
    } cases[] = {{29, false}, {30, false}, {31, true}, {3600, true}};
    // The limit is exclusive: an age of 30 seconds leaves the start time alone and 31 moves it.
    for (const auto& c : cases) {
        time_t start = time(nullptr) - c.age;
        gStartTime = start;
        readInt();
        // start + age is the time at which the case began, so a refreshed start time cannot lie
        // before it.
        if (c.refresh)
            EXPECT_GE(gStartTime, start + c.age) << c.age;
        else
            EXPECT_EQ(gStartTime, start) << c.age;
    }
}

TEST_F(BatteryRule, TextReadsUnlockedReadsAndOtherHoldersNeverRefresh)
{
    // An age of 100 seconds would make a locked integer read refresh, so an unchanged start time
    // shows that none of the three reads below did.
    time_t start = time(nullptr) - 100;
    gStartTime = start;
    char s[512];
    int v;
    battery.getValueByIndex(0, name("m_szAnything"), s);
    battery.getValue(0, name("m_nAnything"), v);
    CBaseHolder other;
    other.getValueByIndex(0, name("m_nAnything"), v);
    EXPECT_EQ(gStartTime, start);
}
