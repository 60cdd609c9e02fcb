// qzagentd's event log on its own: numbers that only grow across restarts,
// the bounds and their counts, and the faults (a corrupt file, a second
// daemon, a file that cannot be written, a full disk).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "qzeventlog.h"
#include "qzlog.h"

namespace {

struct TempDir {
    TempDir()
    {
        char t[] = "/tmp/qzeventlog.XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { system(("rm -rf " + path).c_str()); }
    std::string path;
};

std::vector<QzTrapRecord> batch(int n, int code = 114)
{
    std::vector<QzTrapRecord> b;
    for (int i = 0; i < n; i++) {
        QzTrapRecord r;
        r.code = code;
        r.severity = 2;
        r.message = "Drive " + std::to_string(i) + " failed";
        r.timeMs = (int64_t)time(nullptr) * 1000;
        QzTrapRecord::Var v;
        v.name = "pdID";
        v.number = i;
        r.vars.push_back(v);
        QzTrapRecord::Var t;
        t.name = "pdCDBData";
        t.text = true;
        t.value = "28 00";
        r.vars.push_back(t);
        b.push_back(r);
    }
    return b;
}

std::vector<QzTrapRecord> onFile(const std::string& path)
{
    QzEventLogFile f;
    std::string err;
    std::vector<QzTrapRecord> out;
    EXPECT_TRUE(f.openReadOnly(path, err) && f.read(0, 100000, out, err)) << err;
    return out;
}

TEST(EventLog, NumbersGrowAcrossRestartsWithinTheBounds)
{
    TempDir d;
    QzEventLogOptions o;
    o.path = d.path + "/events.db";
    o.size = 5;
    std::string msg;
    {
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED) << msg;
        EXPECT_EQ(msg, "");
        std::vector<QzTrapRecord> b = batch(12);
        log.logBatch(b);
        EXPECT_EQ(b.front().sequence, 1u);
        EXPECT_EQ(b.back().sequence, 12u);
        QzEventLogCounts c = log.counts();
        EXPECT_EQ(c.lastSequence, 12u);
        EXPECT_EQ(c.entries, 5u);
        EXPECT_EQ(c.logged, 12u);
        EXPECT_EQ(c.agedOut, 7u);
        EXPECT_EQ(c.writeFailures, 0u);
        QzTrapRecord r;
        ASSERT_TRUE(log.first(0, r));
        EXPECT_EQ(r.sequence, 8u);
        // The reader sees the file as the writer left it, while it is open.
        std::vector<QzTrapRecord> file = onFile(o.path);
        ASSERT_EQ(file.size(), 5u);
        EXPECT_EQ(file[0].sequence, 8u);
        EXPECT_EQ(file[4].message, "Drive 11 failed");
        ASSERT_EQ(file[4].vars.size(), 2u);
        EXPECT_EQ(file[4].vars[0].number, 11);
        EXPECT_EQ(file[4].vars[1].value, "28 00");
        EXPECT_TRUE(file[4].vars[1].text);
    }
    // Every entry aged out by time: the number still goes on.
    {
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED) << msg;
        EXPECT_EQ(log.counts().entries, 5u);
        std::vector<QzTrapRecord> b = batch(1);
        b[0].timeMs -= 40LL * 86400 * 1000;  // older than the 30 days
        log.logBatch(b);
        EXPECT_EQ(b[0].sequence, 13u);
    }
    {
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED) << msg;
        std::vector<QzTrapRecord> b = batch(1);
        log.logBatch(b);
        EXPECT_EQ(b[0].sequence, 14u);
        EXPECT_EQ(log.counts().entries, 5u);
    }
}

TEST(EventLog, ASecondDaemonIsKeptOut)
{
    TempDir d;
    QzEventLogOptions o;
    o.path = d.path + "/events.db";
    std::string msg;
    QzEventLog first, second;
    ASSERT_EQ(first.open(o, msg), QzEventLog::OPENED) << msg;
    EXPECT_EQ(second.open(o, msg), QzEventLog::IN_USE);
    EXPECT_NE(msg.find("is in use by another qzagentd (pid " + std::to_string(getpid()) + ")"), std::string::npos)
        << msg;
}

// Garbage, a truncated database: moved aside, a new log, and the numbers go
// on from the last one given.
TEST(EventLog, ACorruptFileIsMovedAsideAndTheNumbersGoOn)
{
    TempDir d;
    QzEventLogOptions o;
    o.path = d.path + "/events.db";
    std::string msg;
    {
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED);
        std::vector<QzTrapRecord> b = batch(300);
        log.logBatch(b);
    }
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(10000, '\x5a'); }},
        {"truncated", [](const std::string& p) { truncate(p.c_str(), 3000); }},
    };
    uint64_t expect = 301;
    for (const Case& c : cases) {
        c.spoil(o.path);
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED) << c.what << ": " << msg;
        EXPECT_NE(msg.find("moved aside to " + o.path + ".corrupt-"), std::string::npos) << c.what << ": " << msg;
        std::vector<QzTrapRecord> b = batch(1);
        log.logBatch(b);
        EXPECT_EQ(b[0].sequence, expect) << c.what;
        EXPECT_EQ(onFile(o.path).size(), 1u) << c.what;
        expect++;
    }
}

// No directory, a read-only file, a full disk: numbers and entries go on in
// memory and the failures are counted; notifications never wait for it.
TEST(EventLog, AFileThatCannotBeWrittenKeepsEntriesInMemory)
{
    TempDir d;
    qzLogSetSink([](const QzLogEntry&) {});
    QzEventLogOptions o;
    o.path = d.path + "/missing/events.db";
    std::string msg;
    {
        QzEventLog log;
        EXPECT_EQ(log.open(o, msg), QzEventLog::WITHOUT_FILE);
        EXPECT_NE(msg.find("kept in memory only"), std::string::npos) << msg;
        std::vector<QzTrapRecord> b = batch(3);
        log.logBatch(b);
        EXPECT_EQ(b[2].sequence, 3u);
        EXPECT_EQ(log.counts().entries, 3u);
        EXPECT_EQ(log.counts().writeFailures, 3u);
    }
    // A read-only file (immutable, so that root cannot write it either):
    // its entries are served and the numbers go on from them.
    o.path = d.path + "/events.db";
    {
        QzEventLog log;
        ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED);
        std::vector<QzTrapRecord> b = batch(4);
        log.logBatch(b);
    }
    if (system(("chattr +i " + o.path + " 2>/dev/null").c_str()) == 0) {
        QzEventLog log;
        EXPECT_EQ(log.open(o, msg), QzEventLog::WITHOUT_FILE);
        EXPECT_NE(msg.find("cannot write the event log"), std::string::npos) << msg;
        EXPECT_EQ(log.counts().entries, 4u);
        std::vector<QzTrapRecord> b = batch(1);
        log.logBatch(b);
        EXPECT_EQ(b[0].sequence, 5u);
        EXPECT_EQ(log.counts().writeFailures, 1u);
        system(("chattr -i " + o.path).c_str());
    } else {
        printf("chattr +i does not work here: the read-only case is left out\n");
    }
    qzLogSetSink(nullptr);
}

TEST(EventLog, AFullDiskCountsFailuresAndRecovers)
{
    TempDir d;
    std::string mnt = d.path + "/small";
    mkdir(mnt.c_str(), 0700);
    // A small file system of this process's own (the test runs alone in it).
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("qzfull", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no private tmpfs here (not root?)";
    std::vector<std::string> said;
    qzLogSetSink([&](const QzLogEntry& e) { said.push_back(e.line); });
    QzEventLogOptions o;
    o.path = mnt + "/events.db";
    o.size = 100000;
    std::string msg;
    QzEventLog log;
    ASSERT_EQ(log.open(o, msg), QzEventLog::OPENED) << msg;
    uint64_t failures = 0;
    for (int i = 0; i < 200 && !failures; i++) {
        std::vector<QzTrapRecord> b = batch(100);
        log.logBatch(b);
        failures = log.counts().writeFailures;
    }
    EXPECT_GT(failures, 0u) << "the disk never filled";
    EXPECT_EQ(log.counts().lastSequence, log.counts().logged);
    size_t lines = said.size();
    EXPECT_GE(lines, 1u);
    for (int i = 0; i < 5; i++) {
        std::vector<QzTrapRecord> b = batch(100);
        log.logBatch(b);
    }
    EXPECT_EQ(said.size(), lines) << "one line for a failure that goes on";
    qzLogSetSink(nullptr);
    umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
