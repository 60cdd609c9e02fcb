// qzagentd's re-collection, on a thread of its own so that the agent loop
// never waits for a storage command: every exported collector on a timer,
// sooner after a run in which storage commands failed (5 s, then backing
// off), the collector of one holder on request (after a SET), and the
// battery read that lets the plug-in re-read stale batteries. It says the
// first failure of a collector and its recovery, and keeps the time of each
// collector's last complete run.
#ifndef QZREFRESH_H
#define QZREFRESH_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzload.h"

class QzRefresher {
public:
    struct Options {
        int intervalSeconds = 60;        // 0: no periodic run
        double firstRetrySeconds = 5;    // after a run with failed commands; doubles up to the interval
        double batterySeconds = 5;       // between battery reads
    };
    // Per collector, for the metrics.
    struct Status {
        unsigned long failedCommands = 0;  // since the plug-in was loaded
        double lastComplete = 0;           // seconds since the epoch; 0: none yet
    };

    QzRefresher(const QzPlugin& plugin, const Options& o);
    ~QzRefresher();
    QzRefresher(const QzRefresher&) = delete;
    QzRefresher& operator=(const QzRefresher&) = delete;

    void start();
    // Asks for a run of one collector (its place in QzCollectors.def; -1 or
    // an unknown one: all) as soon as the thread is free. Returns a ticket
    // for waitFor.
    unsigned long request(int collector);
    // Waits at most `ms` until the run that serves `ticket` has ended.
    bool waitFor(unsigned long ticket, int ms);
    // Ends the thread, waiting for it until `deadline`; false when it is
    // still in a collector then (it is left to the process's exit).
    bool stop(std::chrono::steady_clock::time_point deadline);
    // What the thread is doing now, for a log line; empty when idle.
    std::string running() const;

    std::vector<Status> status() const;  // by collector
    // "DeviceHolder" or "EnclosureHolder, EncFanHolder, ..." for a collector.
    static std::string holdersOf(int collector);

private:
    void run();
    bool runCollector(int c);  // true when no command failed
    void note(int c, bool complete, unsigned long failed);

    const QzPlugin& m_plugin;
    Options m_opts;
    std::vector<int (*)()> m_collect;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // requests, stop
    std::condition_variable m_done;  // runs ended
    std::thread m_thread;
    bool m_stop = false;
    bool m_exited = false;
    unsigned long m_requested = 0;  // tickets handed out
    unsigned long m_served = 0;     // tickets whose run has ended
    std::vector<bool> m_wanted;     // collectors asked for
    std::vector<Status> m_status;
    std::vector<unsigned long> m_seenFailures;  // the counts the last look found
    std::vector<unsigned long> m_failedRuns;    // since the last complete run
    std::string m_running;
    std::chrono::steady_clock::time_point m_runningSince;
};

#endif
