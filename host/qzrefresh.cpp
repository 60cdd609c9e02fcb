/*
 * Runs the plug-in's collectors on a background thread and decides when each is due. start()
 * records what start-up left and launches run(), which sleeps until a full run, a retry or a
 * battery read is due, or until request() or stop() wakes it. A run has failed when the plug-in's
 * count of failed commands rose during it; note() logs that and run() backs off. The mutex guards
 * the shared state and is released while collectors run, so other threads can ask and wait
 * meanwhile.
 */
#include "qzrefresh.h"

#include "qzlog.h"
#include "qzreader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

}  // namespace

QzRefresher::QzRefresher(const QzPlugin& plugin, const Options& o)
    : m_plugin(plugin), m_opts(o), m_collect(QZ_COLLECTOR_COUNT, nullptr), m_wanted(QZ_COLLECTOR_COUNT, false),
      m_status(QZ_COLLECTOR_COUNT), m_seenFailures(QZ_COLLECTOR_COUNT, 0), m_failedRuns(QZ_COLLECTOR_COUNT, 0)
{
    // A missing symbol or a null handle leaves the entry null, and runCollector() skips it.
    for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
        if (plugin.handle)
            m_collect[c] = reinterpret_cast<int (*)()>(dlsym(plugin.handle, kQzCollectors[c].symbol));
}

QzRefresher::~QzRefresher()
{
    if (m_thread.joinable())
        stop(Clock::now() + std::chrono::seconds(5));
}

std::string QzRefresher::holdersOf(int collector)
{
    std::string names;
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (kQzHolders[k].collector == collector)
            names += std::string(names.empty() ? "" : ", ") + kQzHolders[k].holderName;
    return names;
}

void QzRefresher::start()
{
    // What start-up collected: complete, or to be retried soon. Under the
    // lock: the metrics server may already read the status.
    double now = (double)time(nullptr);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (int c = 0; c < QZ_COLLECTOR_COUNT; c++) {
        unsigned long failed = m_plugin.collectorFailures(c);
        m_seenFailures[c] = failed;
        m_status[c].failedCommands = failed;
        if (failed == 0) {
            m_status[c].lastComplete = now;
        } else {
            // Counting start-up as one failed run makes run() begin in back-off and makes the
            // first complete run log a recovery.
            m_failedRuns[c] = 1;
            qzLog(LOG_WARNING, "collection of %s at start-up incomplete: %lu storage commands failed; retrying in %g s",
                    holdersOf(c).c_str(), failed, m_opts.firstRetrySeconds);
        }
    }
    lock.unlock();
    m_thread = std::thread([this] { run(); });
}

unsigned long QzRefresher::request(int collector)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // An index out of range marks every collector. Requests for one collector made before the
    // thread looks merge into one run.
    for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
        if (collector < 0 || collector >= QZ_COLLECTOR_COUNT || c == collector)
            m_wanted[c] = true;
    unsigned long ticket = ++m_requested;
    m_wake.notify_all();
    return ticket;
}

bool QzRefresher::waitFor(unsigned long ticket, int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The thread's exit also ends the wait, so the ticket is tested again: one that was not served
    // gives false.
    return m_done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_served >= ticket || m_exited; }) &&
           m_served >= ticket;
}

bool QzRefresher::stop(Clock::time_point deadline)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    bool ended = m_done.wait_until(lock, deadline, [this] { return m_exited; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();  // in a storage command that does not return
    return ended;
}

std::string QzRefresher::running() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_running.empty())
        return "";
    char buf[64];
    snprintf(buf, sizeof buf, " (for %.1f s)",
             std::chrono::duration<double>(Clock::now() - m_runningSince).count());
    return m_running + buf;
}

std::vector<QzRefresher::Status> QzRefresher::status() const
{
    std::vector<Status> s;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        s = m_status;
    }
    // Read live from the plug-in, outside the lock, so failures that no run has noted yet show
    // too.
    for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
        s[c].failedCommands = m_plugin.collectorFailures(c);
    return s;
}

// Takes m_mutex itself, so callers must not hold it. Only the first failure in a row is logged:
// three incomplete runs and then a complete one give one warning and one notice that names 3 runs.
void QzRefresher::note(int c, bool complete, unsigned long failed)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (complete) {
        if (m_failedRuns[c] > 0)
            qzLog(LOG_NOTICE, "collection of %s complete again after %lu incomplete runs",
                    holdersOf(c).c_str(), m_failedRuns[c]);
        m_failedRuns[c] = 0;
        m_status[c].lastComplete = (double)time(nullptr);
    } else {
        if (m_failedRuns[c] == 0)
            qzLog(LOG_WARNING, "collection of %s incomplete: %lu storage commands failed; retrying in %g s",
                    holdersOf(c).c_str(), failed, m_opts.firstRetrySeconds);
        m_failedRuns[c]++;
    }
}

bool QzRefresher::runCollector(int c)
{
    if (!m_collect[c])
        return true;
    // Only the difference counts: 7 before and 9 after is an incomplete run with 2 failed
    // commands, whatever the collector returns.
    unsigned long before = m_plugin.collectorFailures(c);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_running = kQzCollectors[c].symbol;
        m_runningSince = Clock::now();
    }
    m_collect[c]();
    unsigned long after = m_plugin.collectorFailures(c);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_running.clear();
        // Moves the baseline past this run's failures, so that the battery turn in run() does not
        // note them a second time.
        m_seenFailures[c] = after;
    }
    bool complete = after == before;
    note(c, complete, after - before);
    return complete;
}

void QzRefresher::run()
{
    const Clock::time_point never = Clock::time_point::max();
    // The longest back-off: the interval, or 300 s without one, but at least the first retry, so
    // that doubling never shortens the delay.
    const double cap = std::max(m_opts.firstRetrySeconds, m_opts.intervalSeconds > 0 ? (double)m_opts.intervalSeconds : 300.0);
    double retry = 0;  // the back-off in force, 0: none
    auto failing = [&] {
        std::lock_guard<std::mutex> g(m_mutex);
        for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
            if (m_failedRuns[c] > 0)
                return true;
        return false;
    };
    Clock::time_point nextFull = m_opts.intervalSeconds > 0 ? Clock::now() + seconds(m_opts.intervalSeconds) : never;
    if (failing()) {
        retry = m_opts.firstRetrySeconds;
        nextFull = Clock::now() + seconds(retry);
    }
    Clock::time_point nextBattery = Clock::now() + seconds(m_opts.batterySeconds);

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        auto wanted = [this] { return std::find(m_wanted.begin(), m_wanted.end(), true) != m_wanted.end(); };
        // A request made while the last turn ran is still marked in m_wanted and ends this wait at
        // once.
        m_wake.wait_until(lock, std::min(nextFull, nextBattery), [&] { return m_stop || wanted(); });
        if (m_stop)
            break;
        std::vector<bool> run(QZ_COLLECTOR_COUNT, false);
        bool full = Clock::now() >= nextFull;
        for (int c = 0; c < QZ_COLLECTOR_COUNT; c++) {
            run[c] = full || m_wanted[c];
            m_wanted[c] = false;
        }
        // Read under the same lock that cleared the flags, so this turn covers each ticket up to
        // this number. If 4 is the newest here and 5 arrives while collectors run, m_served
        // becomes 4 and 5 waits for the next turn.
        unsigned long serving = m_requested;
        lock.unlock();

        bool ran = false;
        for (int c = 0; c < QZ_COLLECTOR_COUNT; c++)
            if (run[c]) {
                runCollector(c);
                ran = true;
            }
        // A turn that ran collectors leaves nextBattery overdue; the next wait then returns at
        // once and the read can follow.
        if (!ran && Clock::now() >= nextBattery) {
            QzBatteryKeeper::instance().keepFresh();
            nextBattery = Clock::now() + seconds(m_opts.batterySeconds);
            // Commands that failed in the plug-in's own runs (after events).
            for (int c = 0; c < QZ_COLLECTOR_COUNT; c++) {
                unsigned long now = m_plugin.collectorFailures(c), seen;
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    seen = m_seenFailures[c];
                    m_seenFailures[c] = now;
                }
                if (now > seen) {
                    note(c, false, now - seen);
                    // No collector ran here, but this lets the block below start the back-off.
                    ran = true;
                }
            }
        }
        if (ran) {
            if (failing()) {
                // Only a full run or the first failure moves the retry time; a requested run
                // during back-off leaves it alone. With a first retry of 5 s and an interval of 60
                // s, full runs that keep failing follow after 5, 10, 20, 40, 60 and again 60 s.
                if (full || retry == 0) {
                    retry = retry > 0 ? std::min(retry * 2, cap) : m_opts.firstRetrySeconds;
                    nextFull = Clock::now() + seconds(retry);
                }
            } else if (full || retry > 0) {
                retry = 0;
                nextFull = m_opts.intervalSeconds > 0 ? Clock::now() + seconds(m_opts.intervalSeconds) : never;
            }
        }

        lock.lock();
        m_served = std::max(m_served, serving);
        m_done.notify_all();
    }
    m_exited = true;
    m_done.notify_all();
}
