// qzagentd's event log: every trap record gets a sequence number that only
// grows, across restarts too, and is appended to a bounded SQLite log (WAL)
// before it is delivered anywhere. A thread takes the records from the trap
// queue, numbers them, writes them in one transaction per batch and only
// then hands them on (the notifications, the journal). The newest entries
// are also kept in memory, within the same bounds, for the SNMP table and
// the replay, so that no reader waits on the file. A file that cannot be
// written (read-only, full disk) never holds up delivery: the failures are
// counted and logged, and the entries are kept in memory only.
//
// kill -9 loses at most the records still in the trap queue and the batch
// being written (never more than 512): neither was numbered on disk nor
// delivered, so no number that left the daemon is used again.
#ifndef QZEVENTLOG_H
#define QZEVENTLOG_H

#include <stdint.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qztraps.h"

struct sqlite3;

struct QzEventLogOptions {
    std::string path = "/var/lib/qzagentd/events.db";
    long size = 1000;  // entries kept, at most
    long days = 30;    // and none older than this
};

struct QzEventLogCounts {
    uint64_t lastSequence = 0;
    uint64_t entries = 0;        // in the log now
    uint64_t logged = 0;         // numbered and logged since the start
    uint64_t agedOut = 0;        // removed by the bounds since the start
    uint64_t writeFailures = 0;  // records the file did not take
};

// The log file alone: qzagentd writes it, qzhost reads it.
class QzEventLogFile {
public:
    QzEventLogFile() = default;
    ~QzEventLogFile();
    QzEventLogFile(const QzEventLogFile&) = delete;
    QzEventLogFile& operator=(const QzEventLogFile&) = delete;

    // Opens the file read-only, without waiting on the writer.
    bool openReadOnly(const std::string& path, std::string& err);
    // Entries with a sequence number above `since`, oldest first, at most
    // `limit` (the newest ones).
    bool read(uint64_t since, size_t limit, std::vector<QzTrapRecord>& out, std::string& err);
    uint64_t lastSequence();

private:
    friend class QzEventLog;
    bool openWrite(const std::string& path, std::string& err, bool& corrupt);
    bool append(const std::vector<QzTrapRecord>& batch, uint64_t last, uint64_t keepFrom, int64_t keepSinceMs,
                std::string& err);
    bool exec(const char* sql, std::string& err);
    void close();
    // Moves the WAL's pages into the file (with its syncs).
    void checkpoint();

    sqlite3* m_db = nullptr;
    struct sqlite3_stmt* m_insert = nullptr;
};

class QzEventLog {
public:
    enum OpenResult {
        OPENED,        // the file is there to write
        IN_USE,        // another qzagentd has it: do not start
        WITHOUT_FILE,  // no file can be written: entries in memory only
    };
    QzEventLog() = default;
    ~QzEventLog();
    QzEventLog(const QzEventLog&) = delete;
    QzEventLog& operator=(const QzEventLog&) = delete;

    // Takes the file (a lock beside it, PATH.lock, keeps a second daemon
    // out), checks it and reads the newest entries. A file that is not a
    // database or is corrupt is moved aside (PATH.corrupt-TIME) and a new
    // one started. `message` says what happened, for the log.
    OpenResult open(const QzEventLogOptions& o, std::string& message);

    // The thread: records from `in` are numbered, logged, then pushed to
    // `out` (the notifications) and the journal.
    void start(QzTrapQueue& in, QzTrapQueue* out);
    // Logs what is still in `in`, then ends the thread.
    void stop();

    // The entry with the smallest sequence number >= `seq`, from memory.
    bool first(uint64_t seq, QzTrapRecord& r) const;
    QzEventLogCounts counts() const;
    const QzEventLogOptions& options() const { return m_options; }

    // Numbers and logs one batch (the thread's step; tests call it too).
    void logBatch(std::vector<QzTrapRecord>& batch);
    // The thread's next batch from `in`: what is there, and when that is
    // little, what comes within a millisecond more (one transaction for a
    // burst's records rather than one each).
    static std::vector<QzTrapRecord> takeBatch(QzTrapQueue& in);
    // The WAL is written back to the file when the thread has nothing to
    // log (or after many records), not in the middle of a burst.
    void checkpoint();

private:
    void run();
    void keepBounds(int64_t nowMs);

    QzEventLogOptions m_options;
    QzEventLogFile m_file;
    bool m_haveFile = false;
    int m_lock = -1;
    std::string m_failure;  // the last write failure, said once until it changes
    uint64_t m_sinceCheckpoint = 0;

    mutable std::mutex m_mutex;  // guards m_entries
    std::deque<QzTrapRecord> m_entries;
    std::atomic<uint64_t> m_last{0}, m_logged{0}, m_agedOut{0}, m_failures{0};

    QzTrapQueue* m_in = nullptr;
    QzTrapQueue* m_out = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
};

#endif
