// The host tools' reader (host/qzreader.h) against a holder that answers
// what each case scripts: one "not reported" rule, one buffer rule, and
// battery reads that never take the waiting path once the keeper serves.
#include <math.h>
#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "qzreader.h"

namespace {

// What a read of one attribute answers.
struct Answer {
    int rc = 1;
    int number = 0;
    float real = 0;
    std::string text;  // copied with its terminator, unless fill is set
    size_t fill = 0;   // instead: this many 'x' bytes and no terminator
};

Answer number(int rc, int n)
{
    Answer a;
    a.rc = rc;
    a.number = n;
    return a;
}

Answer text(int rc, const char* t, size_t fill = 0)
{
    Answer a;
    a.rc = rc;
    a.text = t;
    a.fill = fill;
    return a;
}

bool gLocked = false;
int gLocks = 0;
void fakeLock() { gLocked = true, gLocks++; }
void fakeUnlock() { gLocked = false; }

class ScriptedHolder : public CBaseHolder {
public:
    std::map<std::string, Answer> answers;
    int waitingReads = 0;   // integer reads through getValueByIndex
    int unlockedReads = 0;  // through getValue, each under the lock

    int getValueByIndex(int, char* name, int& v) override
    {
        waitingReads++;
        return number(name, v);
    }
    int getValue(int, char* name, int& v) override
    {
        EXPECT_TRUE(gLocked) << name;
        unlockedReads++;
        return number(name, v);
    }
    int getValueByIndex(int, char* name, float& v) override
    {
        const Answer& a = answers[name];
        v = a.real;
        return a.rc;
    }
    int getValueByIndex(int, char* name, char* buf) override
    {
        const Answer& a = answers[name];
        if (a.fill)
            memset(buf, 'x', a.fill);
        else
            memcpy(buf, a.text.c_str(), a.text.size() + 1);
        return a.rc;
    }

private:
    int number(const char* name, int& v)
    {
        const Answer& a = answers[name];
        v = a.number;
        return a.rc;
    }
};

TEST(HostReader, NotReportedIsMinusOneOrAFailedRead)
{
    const struct {
        Answer a;
        int value;  // integer() and real() (as a float)
        bool reported;
    } ints[] = {
        {number(1, 7), 7, true},
        {number(1, 0), 0, true},
        {number(1, -1), -1, false},  // the plug-in's default
        {number(-1, 7), -1, false},  // failed, whatever it left in the value
        {number(0, 7), -1, false},
        {number(1, -2), -2, true},
    };
    for (const auto& c : ints) {
        ScriptedHolder h;
        h.answers["n"] = c.a;
        QzReader r(&h, 0);
        int v = 12345;
        EXPECT_EQ(r.read("n", v), c.a.rc);
        EXPECT_EQ(v, c.value) << c.a.rc << " " << c.a.number;
        EXPECT_EQ(r.integer("n"), c.value);
        EXPECT_EQ(r.reported("n", v), c.reported) << c.a.rc << " " << c.a.number;
    }
    const struct {
        int rc;
        float given, value;
        bool reported;
    } reals[] = {
        {1, 2.5f, 2.5f, true},
        {1, -1.0f, -1.0f, false},
        {1, NAN, -1.0f, false},  // no controller reports NaN
        {-1, 2.5f, -1.0f, false},
    };
    for (const auto& c : reals) {
        ScriptedHolder h;
        h.answers["f"].rc = c.rc;
        h.answers["f"].real = c.given;
        QzReader r(&h, 0);
        float v;
        EXPECT_EQ(r.real("f"), c.value) << c.rc << " " << c.given;
        EXPECT_EQ(r.reported("f", v), c.reported) << c.rc << " " << c.given;
    }
}

TEST(HostReader, TextsEndAtTheFieldWidthOrTheBufferAndAFailedReadIsEmpty)
{
    const struct {
        Answer a;
        unsigned width;
        std::string want;
    } cases[] = {
        {text(1, "ABCDEFGH"), 0, "ABCDEFGH"},
        {text(1, "ABCDEFGH"), 5, "ABCD"},  // a field of 5 holds 4 bytes and its terminator
        {text(1, "ABCDEFGH"), 9, "ABCDEFGH"},
        {text(1, "AB"), 1, ""},
        {text(1, "", kQzTextBytes), 0, std::string(kQzTextBytes - 1, 'x')},  // no terminator
        {text(1, "", kQzTextBytes), 5000, std::string(kQzTextBytes - 1, 'x')},
        {text(1, "", 40), 17, std::string(16, 'x')},
        {text(-1, "junk"), 0, ""},  // failed, whatever it wrote
    };
    for (const auto& c : cases) {
        ScriptedHolder h;
        h.answers["t"] = c.a;
        QzReader r(&h, 0);
        std::string s = "before";
        EXPECT_EQ(r.read("t", s, c.width), c.a.rc);
        EXPECT_EQ(s, c.want) << c.a.text << " width " << c.width;
        char buf[kQzTextBytes];
        size_t n = 99;
        r.read("t", buf, n, c.width);
        EXPECT_EQ(std::string(buf, n), c.want);
        EXPECT_EQ(strlen(buf), n);
    }
}

TEST(HostReader, BatteryReadsTakeNoWaitingPathOnceTheKeeperServes)
{
    ScriptedHolder battery, drives;
    battery.answers["m_nvoltage"].number = 4000;
    drives.answers["m_npdState"].number = 24;
    QzBatteryKeeper& k = QzBatteryKeeper::instance();

    // Until then every integer read is the holder's own, which may re-read.
    EXPECT_EQ(QzReader(&battery, 0).integer("m_nvoltage"), 4000);
    EXPECT_EQ(battery.waitingReads, 1);

    k.serveWithoutWaiting(fakeLock, fakeUnlock, &battery);
    EXPECT_EQ(QzReader(&battery, 0).integer("m_nvoltage"), 4000);
    EXPECT_EQ(battery.waitingReads, 1);
    EXPECT_EQ(battery.unlockedReads, 1);
    EXPECT_EQ(gLocks, 1);
    EXPECT_FALSE(gLocked);
    // Other holders' reads wait only for a publication: their own path.
    EXPECT_EQ(QzReader(&drives, 0).integer("m_npdState"), 24);
    EXPECT_EQ(drives.waitingReads, 1);
    EXPECT_EQ(drives.unlockedReads, 0);
    // The keeper's read is the one that lets the holder re-read.
    k.keepFresh();
    EXPECT_EQ(battery.waitingReads, 2);
    EXPECT_EQ(gLocks, 1);
}

}  // namespace
