/*
 * Numbers event records, stores them in an SQLite file and a bounded list in memory, and passes
 * them on. The thread in run() takes batches from the input queue, has logBatch() number and store
 * them, then journals them and pushes them to the output queue, if any. After a failed write the
 * records still go on, numbered and kept in memory. open() comes before start(): it takes the
 * lock, loads earlier entries and finds the number to go on from. m_mutex guards the list shared
 * with first() and counts(); the database handle belongs to the thread while it runs.
 */
#include "qzeventlog.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "QzCatalog.h"
#include "qzlog.h"

namespace {

// Records numbered and written per transaction, at most.
const size_t kBatch = 512;
// Records written at most between two write-backs of the WAL (about 6 MB).
const uint64_t kCheckpointEvery = 20000;

int64_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Gives one array with an object per variable, such as [{"name":"slot","number":3}]; parseVars()
// reads the same shape back.
std::string varsJson(const QzTrapRecord& r)
{
    nlohmann::json a = nlohmann::json::array();
    for (const QzTrapRecord::Var& v : r.vars) {
        nlohmann::json j = {{"name", v.name}};
        if (v.text)
            j["text"] = v.value;
        else
            j["number"] = v.number;
        a.push_back(std::move(j));
    }
    // Texts from the storage library may hold bytes that are not UTF-8.
    return a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void parseVars(const char* text, QzTrapRecord& r)
{
    // With exceptions off, bad JSON yields a discarded value, which is no array, so the record is
    // left without variables.
    nlohmann::json a = nlohmann::json::parse(text ? text : "[]", nullptr, false);
    if (!a.is_array())
        return;
    for (const nlohmann::json& j : a) {
        if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
            continue;
        QzTrapRecord::Var v;
        v.name = j["name"].get<std::string>();
        if (j.contains("text") && j["text"].is_string()) {
            v.text = true;
            v.value = j["text"].get<std::string>();
        } else if (j.contains("number") && j["number"].is_number_integer()) {
            v.number = j["number"].get<int>();
        }
        r.vars.push_back(std::move(v));
        if (r.vars.size() >= 8)
            break;
    }
}

std::string text(const unsigned char* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string stamp()
{
    time_t t = time(nullptr);
    struct tm tm;
    gmtime_r(&t, &tm);
    char b[32];
    strftime(b, sizeof b, "%Y%m%dT%H%M%SZ", &tm);
    return b;
}

}  // namespace

// ---- the file ----------------------------------------------------------------

QzEventLogFile::~QzEventLogFile() { close(); }

void QzEventLogFile::close()
{
    if (m_insert)
        sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool QzEventLogFile::exec(const char* sql, std::string& err)
{
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    err = msg ? msg : sqlite3_errmsg(m_db);
    sqlite3_free(msg);
    return false;
}

bool QzEventLogFile::openWrite(const std::string& path, std::string& err, bool& corrupt)
{
    corrupt = false;
    close();
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        err = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 100);
    // A write-protected file opens without an error, because SQLite falls back to read-only
    // access, so this has to be asked separately.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        err = "the file is read-only";
        close();
        return false;
    }
    // The error code is read before close(), which drops the handle it belongs to. Only the codes
    // for a damaged or foreign file set corrupt here; after other errors open() leaves the file
    // where it is.
    auto fail = [&]() {
        int rc = sqlite3_errcode(m_db);
        corrupt = rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
        close();
        return false;
    };
    // Opening does not read the file yet; this is the first statement that does, so a file that is
    // no database shows up here.
    if (!exec("PRAGMA journal_mode=WAL", err))
        return fail();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
        err = sqlite3_errmsg(m_db);
        return fail();
    }
    int rc = sqlite3_step(st);
    std::string verdict = rc == SQLITE_ROW ? text(sqlite3_column_text(st, 0)) : sqlite3_errmsg(m_db);
    sqlite3_finalize(st);
    if (verdict != "ok") {
        err = verdict;
        corrupt = true;
        close();
        return false;
    }
    // In WAL mode NORMAL does not sync at every commit: a power cut may cost the last batches but
    // does not corrupt the file. With automatic checkpoints off, writing the WAL back is left to
    // checkpoint(), which run() calls between batches.
    if (!exec("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
              "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
              " code INTEGER NOT NULL, severity INTEGER NOT NULL, controller INTEGER NOT NULL,"
              " locale INTEGER NOT NULL, message TEXT NOT NULL, vars TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);",
              err))
        return fail();
    return true;
}

// PASSIVE writes back what it can without waiting for readers or writers; a remainder or an error
// is left to a later call.
void QzEventLogFile::checkpoint()
{
    std::string ignored;
    if (m_db)
        exec("PRAGMA wal_checkpoint(PASSIVE)", ignored);
}

bool QzEventLogFile::openReadOnly(const std::string& path, std::string& err)
{
    close();
    if (access(path.c_str(), F_OK) != 0) {
        err = "no event log at " + path;
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        err = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

// Takes the larger of the stored number and the highest row, because rows age out while the number
// stays: with last_sequence 900 and no rows left the answer is 900. Without a handle or the tables
// it is 0.
uint64_t QzEventLogFile::lastSequence()
{
    uint64_t last = 0;
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT max(coalesce((SELECT value FROM meta WHERE key = 'last_sequence'), 0),"
                      " coalesce((SELECT max(seq) FROM events), 0))";
    if (m_db && sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        last = (uint64_t)sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return last;
}

bool QzEventLogFile::read(uint64_t since, size_t limit, std::vector<QzTrapRecord>& out, std::string& err)
{
    sqlite3_stmt* st = nullptr;
    // The inner query picks the newest rows, the outer one puts them in ascending order: with rows
    // 1 to 10, since 3 and limit 4 give 7, 8, 9, 10.
    const char* sql = "SELECT seq, time_ms, code, severity, controller, locale, message, vars FROM"
                      " (SELECT * FROM events WHERE seq > ?1 ORDER BY seq DESC LIMIT ?2) ORDER BY seq";
    if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
        err = m_db ? sqlite3_errmsg(m_db) : "no event log open";
        return false;
    }
    sqlite3_bind_int64(st, 1, (sqlite3_int64)since);
    // A negative LIMIT means no limit to SQLite, so a huge size_t is capped before the cast.
    sqlite3_bind_int64(st, 2, (sqlite3_int64)(limit > (size_t)INT32_MAX ? INT32_MAX : limit));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QzTrapRecord r;
        r.sequence = (uint64_t)sqlite3_column_int64(st, 0);
        r.timeMs = sqlite3_column_int64(st, 1);
        r.code = sqlite3_column_int(st, 2);
        r.severity = sqlite3_column_int(st, 3);
        r.controller = sqlite3_column_int(st, 4);
        r.locale = sqlite3_column_int(st, 5);
        r.message = text(sqlite3_column_text(st, 6));
        if (r.message.size() > QZ_TRAP_MSG_LEN)
            r.message.resize(QZ_TRAP_MSG_LEN);
        parseVars(reinterpret_cast<const char*>(sqlite3_column_text(st, 7)), r);
        out.push_back(std::move(r));
    }
    bool ok = rc == SQLITE_DONE;
    if (!ok)
        err = sqlite3_errmsg(m_db);
    sqlite3_finalize(st);
    return ok;
}

// Writes the batch, the last number and the removal of old rows in one transaction, so they take
// effect together or not at all. The number is stored apart from the rows so that it survives
// their deletion.
bool QzEventLogFile::append(const std::vector<QzTrapRecord>& batch, uint64_t last, uint64_t keepFrom,
                            int64_t keepSinceMs, std::string& err)
{
    if (!m_db) {
        err = "no event log open";
        return false;
    }
    if (!exec("BEGIN IMMEDIATE", err))
        return false;
    bool ok = m_insert || sqlite3_prepare_v2(m_db,
                                             "INSERT OR REPLACE INTO events(seq, time_ms, code, severity, controller,"
                                             " locale, message, vars) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                             -1, &m_insert, nullptr) == SQLITE_OK;
    sqlite3_stmt* ins = m_insert;
    for (size_t i = 0; ok && i < batch.size(); i++) {
        const QzTrapRecord& r = batch[i];
        std::string vars = varsJson(r);
        sqlite3_bind_int64(ins, 1, (sqlite3_int64)r.sequence);
        sqlite3_bind_int64(ins, 2, r.timeMs);
        sqlite3_bind_int(ins, 3, r.code);
        sqlite3_bind_int(ins, 4, r.severity);
        sqlite3_bind_int(ins, 5, r.controller);
        sqlite3_bind_int(ins, 6, r.locale);
        sqlite3_bind_text(ins, 7, r.message.data(), (int)r.message.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 8, vars.data(), (int)vars.size(), SQLITE_TRANSIENT);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    // Fetched before the ROLLBACK below, which would replace the connection's message.
    if (!ok)
        err = sqlite3_errmsg(m_db);
    if (ins)
        sqlite3_clear_bindings(ins);
    if (ok) {
        char sql[256];
        snprintf(sql, sizeof sql,
                 "INSERT OR REPLACE INTO meta(key, value) VALUES ('last_sequence', %llu);"
                 "DELETE FROM events WHERE seq < %llu OR time_ms < %lld",
                 (unsigned long long)last, (unsigned long long)keepFrom, (long long)keepSinceMs);
        ok = exec(sql, err) && exec("COMMIT", err);
    }
    if (!ok) {
        std::string ignored;
        exec("ROLLBACK", ignored);
    }
    return ok;
}

// ---- the daemon's log ----------------------------------------------------------

QzEventLog::~QzEventLog()
{
    stop();
    if (m_lock >= 0)
        ::close(m_lock);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

QzEventLog::OpenResult QzEventLog::open(const QzEventLogOptions& o, std::string& message)
{
    m_options = o;
    if (m_options.size < 1)
        m_options.size = 1;
    if (m_options.days < 1)
        m_options.days = 1;
    const std::string& path = m_options.path;
    uint64_t last = 0;
    message.clear();

    // The lock beside the file also keeps the last number given, so that a
    // log started anew (after a corrupt file) goes on from it.
    m_lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lock < 0) {
        message = "cannot use the event log " + path + ": " + strerror(errno) +
                  "; events are numbered and kept in memory only";
        return WITHOUT_FILE;
    }
    // Read before the lock is tried, so that a refusal can name the pid of the daemon holding it.
    char held[64] = {0};
    ssize_t got = pread(m_lock, held, sizeof held - 1, 0);
    long pid = 0;
    unsigned long long lockSeq = 0;
    if (got > 0)
        sscanf(held, "%ld %llu", &pid, &lockSeq);
    // The lock lasts while m_lock stays open and goes with the process, so a crash leaves no stale
    // lock behind.
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        message = "the event log " + path + " is in use by another qzagentd" +
                  (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                  "; each daemon needs a log of its own (--event-log PATH)";
        ::close(m_lock);
        m_lock = -1;
        return IN_USE;
    }
    last = lockSeq;
    {
        char mine[64];
        int n = snprintf(mine, sizeof mine, "%10ld %20llu\n", (long)getpid(), lockSeq);
        ssize_t w = pwrite(m_lock, mine, (size_t)n, 0);
        (void)w;
    }

    std::string err;
    bool corrupt = false;
    m_haveFile = m_file.openWrite(path, err, corrupt);
    if (!m_haveFile && corrupt) {
        // The -wal and -shm files are to move along, since SQLite finds them by the name of the
        // main file and would otherwise meet them beside the new log.
        std::string aside = path + ".corrupt-" + stamp();
        bool moved = rename(path.c_str(), aside.c_str()) == 0;
        for (const char* tail : {"-wal", "-shm"})
            if (rename((path + tail).c_str(), (aside + tail).c_str()) != 0 && errno == ENOENT)
                unlink((path + tail).c_str());
        message = "the event log " + path + " is not a database or is corrupt (" + err + "): " +
                  (moved ? "moved aside to " + aside + "; a new log starts" : "it cannot be moved aside");
        if (moved)
            m_haveFile = m_file.openWrite(path, err, corrupt);
    }
    OpenResult result = OPENED;
    std::vector<QzTrapRecord> entries;
    if (m_haveFile) {
        // The two can differ: with 500 in the lock file and 480 in the database, after failed
        // writes, numbering goes on at 501.
        last = std::max(last, m_file.lastSequence());
        if (!m_file.read(0, (size_t)m_options.size, entries, err))
            message += (message.empty() ? "" : "; ") + ("cannot read the event log " + path + ": " + err);
    } else {
        // Read what a read-only file holds: the table shows it and the
        // numbers go on from it.
        std::string why = err;
        QzEventLogFile ro;
        if (!corrupt && ro.openReadOnly(path, err)) {
            last = std::max(last, ro.lastSequence());
            ro.read(0, (size_t)m_options.size, entries, err);
        }
        message += (message.empty() ? "" : "; ") +
                   ("cannot write the event log " + path + ": " + why +
                    "; events are numbered and kept in memory only, and the failures counted");
        result = WITHOUT_FILE;
    }
    m_last = last;
    // Filled without m_mutex, so open() must be finished before other threads call first() or
    // counts().
    for (QzTrapRecord& r : entries)
        m_entries.push_back(std::move(r));
    keepBounds(nowMs());
    // Entries dropped while loading do not count as aged out.
    m_agedOut = 0;
    return result;
}

void QzEventLog::keepBounds(int64_t now)
{
    int64_t since = now - (int64_t)m_options.days * 86400 * 1000;
    std::lock_guard<std::mutex> g(m_mutex);
    // Drops from the front until the size fits and the front is young enough. Only the front's
    // time is tested, so an older record behind a newer one stays until that one goes.
    while (!m_entries.empty() &&
           (m_entries.size() > (size_t)m_options.size || m_entries.front().timeMs < since)) {
        m_entries.pop_front();
        m_agedOut++;
    }
}

void QzEventLog::logBatch(std::vector<QzTrapRecord>& batch)
{
    if (batch.empty())
        return;
    uint64_t last = m_last.load();
    // The numbers are used up even when the write below fails, so the file may show a gap.
    for (QzTrapRecord& r : batch)
        r.sequence = ++last;
    int64_t now = nowMs();
    uint64_t size = (uint64_t)m_options.size;
    // The newest `size` numbers stay: last 1000 and size 100 give 901, and append() deletes the
    // rows below it.
    uint64_t keepFrom = last >= size ? last - size + 1 : 0;
    int64_t keepSince = now - (int64_t)m_options.days * 86400 * 1000;
    std::string err;
    if (m_haveFile && m_file.append(batch, last, keepFrom, keepSince, err)) {
        if (!m_failure.empty()) {
            qzLog(LOG_NOTICE, "the event log %s takes entries again (%llu records were not written)",
                  m_options.path.c_str(), (unsigned long long)m_failures.load());
            m_failure.clear();
        }
    } else {
        m_failures += batch.size();
        if (!m_haveFile)
            err = "no file";
        // Logged only when the text changes, so a disk that stays full gives one line and not one
        // per batch.
        if (err != m_failure) {
            qzLog(LOG_ERR, "cannot write to the event log %s: %s; notifications go on, entries are kept in memory",
                  m_options.path.c_str(), err.c_str());
            m_failure = err;
        }
    }
    // Written even when the database failed, as the next start may have only this number to go on
    // from.
    if (m_lock >= 0) {
        char held[64];
        int n = snprintf(held, sizeof held, "%10ld %20llu\n", (long)getpid(), (unsigned long long)last);
        ssize_t w = pwrite(m_lock, held, (size_t)n, 0);
        (void)w;
    }
    {
        // Copies, because run() still needs the batch. The scope ends before keepBounds(), which
        // locks the same non-recursive mutex.
        std::lock_guard<std::mutex> g(m_mutex);
        for (const QzTrapRecord& r : batch)
            m_entries.push_back(r);
    }
    m_last = last;
    m_logged += batch.size();
    m_sinceCheckpoint += batch.size();
    keepBounds(now);
}

void QzEventLog::checkpoint()
{
    if (m_haveFile && m_sinceCheckpoint)
        m_file.checkpoint();
    m_sinceCheckpoint = 0;
}

std::vector<QzTrapRecord> QzEventLog::takeBatch(QzTrapQueue& in)
{
    std::vector<QzTrapRecord> b = in.take(kBatch);
    // A small batch, under 128 records, waits 1 ms for more, so that a burst can share one
    // transaction instead of taking several.
    if (!b.empty() && b.size() < kBatch / 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (QzTrapRecord& r : in.take(kBatch - b.size()))
            b.push_back(std::move(r));
    }
    return b;
}

void QzEventLog::start(QzTrapQueue& in, QzTrapQueue* out)
{
    // Both queues are kept by address and must outlive the thread, which ends in stop().
    m_in = &in;
    m_out = out;
    m_stop = false;
    // Without the pipe stop() still works, but an idle thread notices the flag only when its poll
    // times out, within a second.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

void QzEventLog::stop()
{
    if (!m_thread.joinable())
        return;
    // Flag first, then the byte, so that the woken thread finds m_stop set.
    m_stop = true;
    char b = 1;
    if (m_wake[1] >= 0) {
        ssize_t w = write(m_wake[1], &b, 1);
        (void)w;
    }
    m_thread.join();
    // Only after the join, as the thread may be inside an append() until then.
    m_file.close();
}

void QzEventLog::run()
{
    int64_t lastBounds = nowMs();
    for (;;) {
        pollfd p[2] = {{m_in->fd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        poll(p, m_wake[0] >= 0 ? 2 : 1, 1000);
        // Cleared before the queue is emptied, so a wake-up that arrives during the draining is
        // not wiped with the old one.
        m_in->clearWake();
        for (;;) {
            std::vector<QzTrapRecord> batch = takeBatch(*m_in);
            if (batch.empty())
                break;
            logBatch(batch);
            for (QzTrapRecord& r : batch) {
                // Comes before the push, which moves the record away.
                qzJournalEvent(r, r.sequence);
                if (m_out)
                    m_out->push(std::move(r));
            }
            // Under a steady stream the inner loop may run for long, so the WAL is written back
            // from within it too.
            if (m_sinceCheckpoint >= kCheckpointEvery)
                checkpoint();
        }
        checkpoint();
        int64_t now = nowMs();
        // At most about once a minute. This trims the list in memory only; old rows in the file go
        // with the next append().
        if (now - lastBounds > 60000) {
            // Entries age out also when no event comes.
            keepBounds(now);
            lastBounds = now;
        }
        // Tested after the draining, so records queued before stop() are still numbered and passed
        // on.
        if (m_stop)
            break;
    }
}

bool QzEventLog::first(uint64_t seq, QzTrapRecord& r) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The search needs the list to ascend by sequence, as it does. A number that has aged out
    // gives the next one kept: with 901 to 1000 in the list, 5 gives 901 and 1001 gives false.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), seq,
                               [](const QzTrapRecord& e, uint64_t s) { return e.sequence < s; });
    if (it == m_entries.end())
        return false;
    r = *it;
    return true;
}

QzEventLogCounts QzEventLog::counts() const
{
    QzEventLogCounts c;
    c.lastSequence = m_last.load();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        c.entries = m_entries.size();
    }
    c.logged = m_logged.load();
    c.agedOut = m_agedOut.load();
    c.writeFailures = m_failures.load();
    return c;
}
