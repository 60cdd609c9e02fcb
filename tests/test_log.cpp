// The host tools' log lines: where they go (journal or standard error), the
// journal fields of a trap record, and the back-off and rate of a repeated
// failure. The journal itself is the system test's; here a sink stands in.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qzlog.h"
#include "qztraps.h"

namespace {

// Filled by the sink that capture() installs. The sink is a plain global hook, so a test that
// captures must hand it back with qzLogSetSink(nullptr), or later tests would write here instead
// of to standard error.
std::vector<QzLogEntry> gEntries;

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empties the list before the sink goes in, so a test can check exact counts and indexes from 0.
void capture()
{
    gEntries.clear();
    qzLogSetSink([](const QzLogEntry& e) { gEntries.push_back(e); });
}

std::string field(const QzLogEntry& e, const std::string& key)
{
    for (const std::string& f : e.fields)
        if (f.compare(0, key.size() + 1, key + "=") == 0)
            return f.substr(key.size() + 1);
    return "<none>";
}

// Standard error into a file while `body` runs; what it got.
template <typename F>
std::string stderrOf(F body)
{
    // The process id keeps test processes running at the same time off each other's file.
    std::string path = "/tmp/qzlog-test." + std::to_string(getpid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Keeps the real standard error open under another number, because the dup2 below closes
    // descriptor 2 before reusing it.
    int saved = dup(2);
    dup2(fd, 2);
    // The body also gets the file's own descriptor, so it can still stat the file after pointing
    // descriptor 2 elsewhere.
    body(fd);
    // Must come before descriptor 2 is put back, or text still buffered would go to the real
    // standard error and not into the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string out = readFile(path);
    unlink(path.c_str());
    return out;
}

// One record shared by the standard error and journal tests: four numbers and one text, in the
// order the printed line is expected to list them.
QzTrapRecord driveFailed()
{
    QzTrapRecord r;
    r.code = 113;
    r.severity = 2;
    r.controller = 0;
    r.message = "Controller 0: PD 9 (enclosure 1, slot 4) state changed from Online to Failed";
    auto num = [&](const char* name, int v) {
        QzTrapRecord::Var x;
        x.name = name;
        x.number = v;
        r.vars.push_back(x);
    };
    num("atAdpNumber", 0);
    num("pdID", 9);
    num("pdEncIndex", 1);
    num("pdSlotNo", 4);
    QzTrapRecord::Var t;
    t.name = "pdFRU";
    t.text = true;
    // The line break is deliberate: the line on standard error shows it as a space, while the
    // journal field keeps it.
    t.value = "FRU-1\nx";
    r.vars.push_back(t);
    return r;
}

}  // namespace

// Both variables are unset first, since a test run started by systemd may inherit them and then
// log to the journal.
TEST(Log, WithoutJournalALineOnStderrWithTheToolsName)
{
    unsetenv("JOURNAL_STREAM");
    unsetenv("INVOCATION_ID");
    std::string out = stderrOf([](int) {
        // Called inside the redirection because the choice of journal or standard error depends on
        // what descriptor 2 is at that moment.
        qzLogInit("qzagentd");
        EXPECT_FALSE(qzLogToJournal());
        qzLog(LOG_WARNING, "waiting for the master at %s: %s", "/run/x", "Permission denied");
        qzLog(LOG_INFO, "two\nlines\tin one");
        qzJournalEvent(driveFailed(), 7);
    });
    EXPECT_EQ(out, "qzagentd: waiting for the master at /run/x: Permission denied\n"
                   "qzagentd: two lines in one\n"
                   "qzagentd: event 113 (critical), controller 0: Controller 0: PD 9 (enclosure 1, slot 4) state "
                   "changed from Online to Failed; atAdpNumber=0 pdID=9 pdEncIndex=1 pdSlotNo=4 pdFRU=\"FRU-1 x\" "
                   "(sequence 7)\n");
}

TEST(Log, JournalWhenStderrIsTheJournalStreamOrNothingUnderSystemd)
{
    // Each row sets up the environment from nothing. The last row sets neither variable, so the
    // tests after this one do not inherit them.
    struct Case {
        const char* what;
        bool matchStream;    // JOURNAL_STREAM names standard error
        bool otherStream;    // JOURNAL_STREAM names another file
        bool invocation;     // INVOCATION_ID set
        bool stderrDevNull;  // standard error is /dev/null
        bool journal;
    } cases[] = {
        {"stream is stderr", true, false, false, false, true},
        {"stream is another file (stderr redirected)", false, true, false, false, false},
        {"under systemd, stderr to /dev/null", false, false, true, true, true},
        {"under systemd, stderr to a file", false, false, true, false, false},
        {"nothing", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        unsetenv("JOURNAL_STREAM");
        unsetenv("INVOCATION_ID");
        bool journal = false;
        stderrOf([&](int fd) {
            if (c.stderrDevNull) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                close(null);
            }
            struct stat st;
            // JOURNAL_STREAM holds "device:inode". Taking the pair from the temporary file makes
            // that file pass for the journal's stream; taking it from standard input gives a pair
            // that does not match descriptor 2.
            fstat(c.otherStream ? 0 : fd, &st);
            if (c.matchStream || c.otherStream)
                setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
            if (c.invocation)
                setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
            qzLogInit("qzagentd");
            // Carried out by reference and checked after stderrOf() returns, when standard error
            // is the real one again.
            journal = qzLogToJournal();
        });
        EXPECT_EQ(journal, c.journal) << c.what;
    }
}

TEST(Log, TrapRecordFieldsPriorityAndMessageId)
{
    capture();
    qzLogInit("qzagentd");
    qzJournalEvent(driveFailed(), 42);
    QzTrapRecord unknown = driveFailed();
    // No known severity, no message, and sequence 0 below: the expected entry has the priority of
    // a warning, a text built from the code, and no QZ_SEQUENCE field.
    unknown.severity = 99;
    unknown.message.clear();
    unknown.vars.resize(1);
    unknown.vars[0].name = "code";  // would be QZ_CODE: the record's own field stands
    qzJournalEvent(unknown, 0);
    ASSERT_EQ(gEntries.size(), 2u);

    const QzLogEntry& e = gEntries[0];
    EXPECT_EQ(e.fields[0], "MESSAGE=" + driveFailed().message);
    EXPECT_EQ(e.priority, LOG_CRIT);
    EXPECT_EQ(field(e, "PRIORITY"), "2");
    EXPECT_EQ(field(e, "SYSLOG_IDENTIFIER"), "qzagentd");
    EXPECT_EQ(field(e, "MESSAGE_ID"), "0888c526921344d287a0fa3df19a44e7");
    EXPECT_EQ(field(e, "QZ_CODE"), "113");
    EXPECT_EQ(field(e, "QZ_SEVERITY"), "critical");
    EXPECT_EQ(field(e, "QZ_CONTROLLER"), "0");
    EXPECT_EQ(field(e, "QZ_SEQUENCE"), "42");
    EXPECT_EQ(field(e, "QZ_AT_ADP_NUMBER"), "0");
    EXPECT_EQ(field(e, "QZ_PD_ID"), "9");
    EXPECT_EQ(field(e, "QZ_PD_ENC_INDEX"), "1");
    EXPECT_EQ(field(e, "QZ_PD_SLOT_NO"), "4");
    EXPECT_EQ(field(e, "QZ_PD_FRU"), "FRU-1\nx");  // the journal keeps a text as it is

    const QzLogEntry& u = gEntries[1];
    EXPECT_EQ(field(u, "MESSAGE"), "controller event 113");
    EXPECT_EQ(u.priority, LOG_WARNING);
    EXPECT_EQ(field(u, "MESSAGE_ID"), "ec8c78fb406f49be9ff0a641dbf31cd9");
    EXPECT_EQ(field(u, "QZ_SEVERITY"), "unknown");
    EXPECT_EQ(field(u, "QZ_SEQUENCE"), "<none>");
    EXPECT_EQ(field(u, "QZ_CODE"), "113");
    // field() stops at the first match, so a second QZ_CODE made from the variable would go
    // unnoticed there. This counts them.
    int codes = 0;
    for (const std::string& f : u.fields)
        codes += f.compare(0, 8, "QZ_CODE=") == 0;
    EXPECT_EQ(codes, 1);
    qzLogSetSink(nullptr);
}

TEST(Log, EventPrioritiesAndFieldNames)
{
    // Severities -2 to 4 have their own priority; the values just outside, -3 and 5, fall back to
    // a warning.
    const std::pair<int, int> priorities[] = {{-2, LOG_DEBUG}, {-1, LOG_INFO},   {0, LOG_INFO},    {1, LOG_WARNING},
                                              {2, LOG_CRIT},   {3, LOG_ALERT},   {4, LOG_ALERT},   {5, LOG_WARNING},
                                              {-3, LOG_WARNING}};
    for (auto p : priorities)
        EXPECT_EQ(qzEventPriority(p.first), p.second) << p.first;
    // An underscore goes where a small letter meets a capital, so a run of capitals stays whole:
    // pdSASId splits once, into PD and SASID. A character not allowed in a field name becomes one
    // underscore, as the space, "=" and line break in "pd ID=1\n" do.
    const std::pair<const char*, const char*> names[] = {
        {"pdSlotNo", "QZ_PD_SLOT_NO"},     {"atAdpNumber", "QZ_AT_ADP_NUMBER"},
        {"pdSASId", "QZ_PD_SASID"},        {"pdCDBData", "QZ_PD_CDBDATA"},
        {"vdNumber", "QZ_VD_NUMBER"},      {"pd ID=1\n", "QZ_PD_ID_1_"},
        {"", "QZ_"},
    };
    for (auto n : names)
        EXPECT_EQ(qzJournalFieldName(n.first), n.second) << n.first;
    // The journal takes field names of at most 64 characters. "QZ_" counts too, so 61 of the 200
    // letters are left.
    std::string longName(200, 'a');
    EXPECT_EQ(qzJournalFieldName(longName).size(), 64u);
    EXPECT_EQ(qzJournalFieldName(std::string(100, 'A') + "b").size(), 64u);
}

TEST(Log, DaemonMessagesCarryTheirId)
{
    capture();
    qzLogMessage(LOG_NOTICE, QZ_MSG_STARTED, "serving %d tables", 18);
    qzLog(LOG_ERR, "plain");
    ASSERT_EQ(gEntries.size(), 2u);
    EXPECT_EQ(gEntries[0].line, "serving 18 tables");
    EXPECT_EQ(field(gEntries[0], "MESSAGE_ID"), "9c49710d532a472489708ad4b24221e5");
    EXPECT_EQ(field(gEntries[1], "MESSAGE_ID"), "<none>");
    EXPECT_EQ(field(gEntries[1], "PRIORITY"), "3");
    qzLogSetSink(nullptr);
}

// A failure every half second for 20 minutes: lines 1, 2, 4, ... 256 s apart,
// then every 5 minutes; each says how many failures it stands for.
TEST(LogRepeat, BackOffDoublesUpToFiveMinutesThenRecovers)
{
    capture();
    double t = 1000;
    QzLogRepeat r(QzLogRepeat::BACKOFF, QZ_MSG_MASTER_LOST);
    // The clock reads t by reference, so assigning t moves time and 20 minutes pass without
    // waiting.
    r.setClock([&] { return t; });
    std::vector<double> at;
    for (int i = 0; i < 20 * 60 * 2; i++) {
        t = 1000 + i * 0.5;
        // failure() returns true when it wrote a line, so this collects the seconds at which lines
        // came out.
        if (r.failure(LOG_WARNING, "waiting for the master at /run/x: Permission denied", EACCES))
            at.push_back(t - 1000);
    }
    // The gaps double from 1 to 256 s (255 + 256 = 511) and then stay at 300 s: 811, 1111. The
    // next would be 1411, past the last failure at 1199.5.
    std::vector<double> want = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 811, 1111};
    EXPECT_EQ(at, want);
    ASSERT_EQ(gEntries.size(), at.size());
    EXPECT_EQ(gEntries[0].line, "waiting for the master at /run/x: Permission denied");
    EXPECT_EQ(field(gEntries[0], "MESSAGE_ID"), "78ae4080901a4dbcb872383cd56ee6bf");
    // Written at 3 s. The line before came at 1 s, and failures at 1.5, 2, 2.5 and 3 s make the 4
    // in 2 s; with the three at 0, 0.5 and 1 s that is 7.
    EXPECT_EQ(gEntries[2].line, "waiting for the master at /run/x: Permission denied (4 more times in 2 s, 7 in all)");
    EXPECT_EQ(r.failures(), 2400u);

    // Another cause is said at once; the back-off starts again.
    gEntries.clear();
    // The last line was 88.5 s ago, well inside the 300 s gap, so it is the changed error number
    // that brings this line out.
    EXPECT_TRUE(r.failure(LOG_WARNING, "waiting for the master at /run/x: No such file or directory", ENOENT));
    t += 0.5;
    EXPECT_FALSE(r.failure(LOG_WARNING, "waiting for the master at /run/x: No such file or directory", ENOENT));
    t += 0.5;
    EXPECT_TRUE(r.failure(LOG_WARNING, "waiting for the master at /run/x: No such file or directory", ENOENT));

    EXPECT_TRUE(r.recovered(LOG_NOTICE, "connected to the master", QZ_MSG_MASTER_CONNECTED));
    // The change of cause did not restart the totals: 2400 + 3 failures, over 1200.5 s since the
    // first one.
    EXPECT_EQ(gEntries.back().line, "connected to the master (after 2403 failures in 20 min)");
    EXPECT_EQ(field(gEntries.back(), "MESSAGE_ID"), "186d2d5ee631484892dffc70c861d397");
    EXPECT_FALSE(r.failing());
    // With no failure since the last recovery there is nothing to recover from, so no line is
    // written.
    EXPECT_FALSE(r.recovered(LOG_NOTICE, "connected again"));
    // After the recovery the next failure is news again.
    EXPECT_TRUE(r.failure(LOG_WARNING, "lost the master", EPIPE));
    qzLogSetSink(nullptr);
}

TEST(LogRepeat, RateAtMostOneLineAMinuteAndFlushSaysTheRest)
{
    capture();
    double t = 0;
    QzLogRepeat r(QzLogRepeat::RATE, QZ_MSG_NONE, "notifications");
    r.setClock([&] { return t; });
    int lines = 0;
    for (int i = 0; i < 1500; i++) {  // 150 s
        // Dividing gives exactly 60 and 120 at i = 600 and 1200; adding up 0.1 would drift and
        // could move a line by one failure.
        t = i / 10.0;
        lines += r.failure(LOG_WARNING, "trap queue full");
    }
    EXPECT_EQ(lines, 3);  // at 0, 60 and 120 s
    ASSERT_EQ(gEntries.size(), 3u);
    EXPECT_EQ(gEntries[0].line, "trap queue full: dropped 1 notifications in the last minute (1 in all)");
    // The first line covered one failure, and the 600 from 0.1 s to 60 s follow, 601 in all. The
    // line at 120 s brings it to 1201, which leaves 299 for the flush.
    EXPECT_EQ(gEntries[1].line, "trap queue full: dropped 600 notifications in the last minute (601 in all)");
    // The time is 149.9 s and the last line came at 120 s.
    EXPECT_FALSE(r.flush());  // its minute is not over
    t = 200;
    EXPECT_TRUE(r.flush());
    EXPECT_EQ(gEntries.back().line, "trap queue full: dropped 299 notifications in the last minute (1500 in all)");
    EXPECT_FALSE(r.flush());  // nothing left to say
    t = 500;
    EXPECT_TRUE(r.failure(LOG_WARNING, "trap queue full"));
    // 300 s have passed since the flush at 200 s, so the text names 5 minutes.
    EXPECT_EQ(gEntries.back().line, "trap queue full: dropped 1 notifications in the last 5 min (1501 in all)");
    // A counter read now and then grows by batches (qzagentd's drop report);
    // the last batch is said at once before the daemon stops.
    EXPECT_FALSE(r.failures(LOG_WARNING, "trap queue full", 0));  // it did not grow
    t = 510;
    // The third argument is the growth, not the counter's value: 1501 + 37 = 1538. Only 10 s have
    // passed since the last line, so the batch is held back.
    EXPECT_FALSE(r.failures(LOG_WARNING, "trap queue full", 37));
    EXPECT_FALSE(r.flush());
    // Passing true skips the wait for the minute to end, but still writes nothing when no failure
    // is pending.
    EXPECT_TRUE(r.flush(true));
    EXPECT_EQ(gEntries.back().line, "trap queue full: dropped 37 notifications in the last minute (1538 in all)");
    // flush() is given no priority; the line carries the one passed with the failures it reports.
    EXPECT_EQ(gEntries.back().priority, LOG_WARNING);
    EXPECT_FALSE(r.flush(true));  // nothing left to say
    qzLogSetSink(nullptr);
}
