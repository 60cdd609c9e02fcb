// qzagentd: the one process on a host that loads the plug-in. It starts the
// plug-in and its event processing and serves the holders as an AgentX
// sub-agent of the host's snmpd (tables, sets, notifications) and, when
// built with it, as Prometheus metrics.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzeventlog.h"
#include "qzload.h"
#include "qzlog.h"
#include "qzreader.h"
#include "qzopts.h"
#include "qzrefresh.h"
#include "qzservice.h"
#include "qzsnmp.h"
#include "qztraps.h"
#ifdef QZ_WITH_METRICS
#include "qzmetrics.h"
#endif

namespace {

// Statuses that qzagentd chooses itself. A failed plug-in load returns the loader's own code
// instead (3 and 4 in the usage text), so new values here must keep clear of those. The trailing
// underscore avoids the EXIT_FAILURE macro of stdlib.h.
enum ExitCode {
    EXIT_OK = 0,
    EXIT_FAILURE_ = 1,
    EXIT_USAGE = 2,
};

struct Options {
    QzLoadOptions load;
    std::string agentx = QZ_DEFAULT_AGENTX;
    bool snmp = true;
    std::string metricsListen;
    std::string metricsTextfile;
    int metricsInterval = 15;
    long trapQueue = 256;
    QzEventLogOptions eventLog;
    long refreshInterval = 60;
    bool help = false;
};

// An AgentX address as net-snmp takes it: a Unix socket ("unix:PATH" or an
// absolute path) or a TCP one ("[tcp:|tcp6:]HOST[:PORT]", "[ADDR6]:PORT").
// Anything else would only be found wrong by the master's ping, every
// second and for ever.
bool agentxAddressOk(const std::string& a)
{
    if (a.compare(0, 5, "unix:") == 0)
        return a.size() > 5;
    if (!a.empty() && a[0] == '/')
        return true;
    std::string rest = a;
    for (const char* prefix : {"tcp:", "tcp6:"})
        if (rest.compare(0, strlen(prefix), prefix) == 0) {
            rest = rest.substr(strlen(prefix));
            break;
        }
    std::string host = rest, port;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        host = rest.substr(1, close - 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return false;
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return false;
            port = rest.substr(close + 2);
            if (port.empty())
                return false;
        }
    } else {
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty())
                return false;
        }
        if (host.empty() && port.empty())
            return false;
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") != std::string::npos)
            return false;
    }
    long n;
    return port.empty() || qzParseInteger(port, 1, 65535, n);
}

// Every option of the daemon; the loader's are in the middle.
QzOptionTable optionTable(Options& o)
{
    QzOptionTable t = {
        {"agentx", 0, "ADDRESS",
         "the master agent's AgentX socket (default: the one qz-tools\n"
         "sets up in snmpd, " QZ_DEFAULT_AGENTX ");\n"
         "for example unix:DIR/agentx.sock or tcp:127.0.0.1:705",
         [&o](const char* v) {
             if (!agentxAddressOk(v))
                 return std::string("unix:PATH, /PATH or [tcp:]HOST[:PORT]");
             o.agentx = v;
             return std::string();
         }},
        {"no-snmp", 0, nullptr, "no SNMP sub-agent", qzTakeFlag(o.snmp, false)},
#ifdef QZ_WITH_METRICS
        {"metrics-listen", 0, "ADDR:PORT", "serve /metrics there (PORT or :PORT alone: 127.0.0.1)",
         qzTakeText(o.metricsListen)},
        {"metrics-textfile", 0, "DIR", "write DIR/qz.prom for node_exporter's textfile collector",
         qzTakeText(o.metricsTextfile)},
        {"metrics-interval", 0, "S", "seconds between text file writes (default 15)",
         qzTakeInteger(o.metricsInterval, 1, 86400)},
#endif
        {"trap-queue", 0, "N",
         "trap records waiting for the agent loop at most (default 256);\n"
         "a full queue drops its oldest record",
         qzTakeInteger(o.trapQueue, 1, 1000000)},
        {"event-log", 0, "PATH",
         "the event log, an SQLite file (default /var/lib/qzagentd/events.db);\n"
         "every trap record is numbered and logged there before it is sent",
         qzTakeText(o.eventLog.path)},
        {"event-log-size", 0, "N", "entries the event log keeps at most (default 1000)",
         qzTakeInteger(o.eventLog.size, 1, 100000)},
        {"event-log-days", 0, "D", "days the event log keeps an entry at most (default 30)",
         qzTakeInteger(o.eventLog.days, 1, 3650)},
    };
    t.push_back({"refresh-interval", 0, "SECONDS",
                 "re-collect every holder this often (default 60; 0: only after events);\n"
                 "after a collection with failed storage commands, sooner: 5 s, then backing off",
                 qzTakeInteger(o.refreshInterval, 0, 86400)});
    for (QzOption& l : qzLoadOptionTable(o.load))
        t.push_back(l);
    t.push_back({"help", 'h', nullptr, "this text", qzTakeFlag(o.help)});
    return t;
}

void usage(FILE* f)
{
    Options scratch;
    fprintf(f,
            "usage: qzagentd [options]\n"
            "Loads the plug-in, starts its event processing and serves its holders over SNMP\n"
            "(an AgentX sub-agent of snmpd) and as Prometheus metrics, until SIGTERM or SIGINT.\n"
            "options:\n%s"
            "exit status: 0 after SIGTERM or SIGINT, 1 the SNMP agent or metrics could not start,\n"
            "2 usage, 3 plug-in missing or incomplete, 4 fixture unreadable or invalid\n",
            qzOptionHelp(optionTable(scratch)).c_str());
}

// One line saying what was wrong, and where to look.
int usageError(const std::string& what)
{
    qzLog(LOG_ERR, "%s", what.c_str());
    fputs("Try 'qzagentd --help'.\n", stderr);
    return EXIT_USAGE;
}

bool parseOptions(int argc, char** argv, Options& o, std::string& err)
{
    std::vector<std::string> operands;
    if (!qzParseOptions(std::vector<std::string>(argv + 1, argv + argc), optionTable(o), false, operands, err))
        return false;
    if (!operands.empty()) {
        err = "unexpected argument '" + operands[0] + "' (qzagentd takes options only)";
        return false;
    }
    return true;
}

// ---- signals and traps -----------------------------------------------------
// Notifications the master has not acknowledged yet, at most; handed over
// per loop turn, at most. Records waiting to be sent or replayed: at most
// what the event log keeps.
const size_t kNotifyWindow = 32;
const size_t kNotifyPerTurn = 16;

// ---- signals and traps -----------------------------------------------------
int gSignalPipe[2] = {-1, -1};
// Shared between the signal handler and the main loop; volatile sig_atomic_t is the type that C
// lets a handler write.
volatile sig_atomic_t gStop = 0;

void onSignal(int sig)
{
    int saved = errno;
    gStop = sig;
    char b = 1;
    ssize_t w = write(gSignalPipe[1], &b, 1);
    (void)w;
    errno = saved;
}

void onSignalPipe(int fd, void*)
{
    char buf[64];
    // Empties the pipe so that it does not stay readable. The loop ends when the non-blocking read
    // finds nothing; on a blocking pipe it would hang the agent loop here.
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

QzTrapQueue* gTraps = nullptr;
QzSnmpAgent* gAgent = nullptr;
#ifdef QZ_WITH_METRICS
std::atomic<QzMetrics*> gMetrics{nullptr};
#endif

// The plug-in's callback, on the storage library's thread: copy and queue,
// nothing that waits on the agent loop.
int onTrap(CEventInfo* e)
{
    if (!e || !gTraps)
        return 0;
    QzTrapRecord r = qzTrapFromEvent(*e);
#ifdef QZ_WITH_METRICS
    // Must come before the push, which moves r away and with it the severity.
    if (QzMetrics* m = gMetrics.load())
        m->countEvent(r.severity);
#endif
    bool kept = gTraps->push(std::move(r));
#ifdef QZ_WITH_METRICS
    if (!kept)
        if (QzMetrics* m = gMetrics.load())
            m->countTrapDropped();
#endif
    (void)kept;
    return 0;
}

// Drops are said as a rate: the first at once, then at most once a minute.
class DropReport {
public:
    void check(unsigned long dropped, bool final = false)
    {
        m_rate.failures(LOG_WARNING, "trap queue full", dropped - m_counted);
        m_counted = dropped;
        m_rate.flush(final);
    }

private:
    unsigned long m_counted = 0;
    QzLogRepeat m_rate{QzLogRepeat::RATE, QZ_MSG_NONE, "notifications"};
};

// Logged records on their way to the notifications.
QzTrapQueue* gOutbox = nullptr;

void onOutboxPipe(int, void*) { gOutbox->clearWake(); }

// Moves logged records to the delivery as far as it has room; true when
// records are left for the next turn. What the outbox had to give up was
// never sent.
bool feed(QzDelivery& delivery, unsigned long& givenUp)
{
    unsigned long dropped = gOutbox->dropped();
    if (dropped != givenUp) {
        delivery.gaveUp(dropped - givenUp);
        givenUp = dropped;
    }
    size_t room = delivery.room();
    if (room)
        for (QzTrapRecord& r : gOutbox->take(room))
            delivery.add(std::move(r));
    return delivery.room() && gOutbox->size();
}

// Shutdown is bounded: what has not ended by then is named, and the process
// ends without waiting for it.
const std::chrono::milliseconds kStopBudget(2500);

struct Shutdown {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool clean = true;     // everything ended and was flushed
    std::string step;      // what it waits for now
    std::string left;      // what did not end
};

}  // namespace

int main(int argc, char** argv)
{
    qzLogInit("qzagentd");
    Options o;
    std::string err;
    bool parsed = parseOptions(argc, argv, o, err);
    if (o.help) {
        usage(stdout);
        return EXIT_OK;
    }
    if (!parsed)
        return usageError(err);
    // The agent needs no MIB files; do not let the library look for them.
    setenv("MIBS", "", 0);

    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qzLog(LOG_ERR, "pipe: %s", strerror(errno));
        return EXIT_FAILURE_;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    QzPlugin plugin;
    int rc = plugin.openAndReport(o.load);
    if (rc != QZ_LOAD_OK)
        return rc;
    for (const QzStorageLibraryState& l : plugin.storageLibraries())
        if (l.loaded)
            qzLog(LOG_INFO, "storage library %s loaded", l.name.c_str());
        else
            qzLog(LOG_WARNING, "storage library %s not loaded: %s", l.name.c_str(), l.reason.c_str());
    // SNMP requests and scrapes never wait for a battery re-read; the
    // re-collection thread keeps the batteries fresh.
    QzBatteryKeeper::instance().serveWithoutWaiting(plugin.SyncForRead, plugin.ReleaseSyncForRead,
                                                    plugin.holder(kQzHolders[QZ_HOLDER_CBBU]));
    QzRefresher::Options ro;
    ro.intervalSeconds = (int)o.refreshInterval;
    QzRefresher refresher(plugin, ro);
    std::string msg;
    QzTrapQueue traps((size_t)o.trapQueue), outbox((size_t)o.eventLog.size);
    if (!traps.open(msg) || !outbox.open(msg)) {
        qzLog(LOG_ERR, "%s", msg.c_str());
        return EXIT_FAILURE_;
    }
    gTraps = &traps;
    gOutbox = &outbox;

    QzEventLog eventLog;
    QzEventLog::OpenResult opened = eventLog.open(o.eventLog, msg);
    if (opened == QzEventLog::IN_USE) {
        qzLog(LOG_ERR, "%s", msg.c_str());
        return EXIT_FAILURE_;
    }
    if (!msg.empty())
        qzLog(LOG_ERR, "%s", msg.c_str());

    QzSnmpAgent agent(plugin);
    QzDelivery delivery(agent, kNotifyWindow, kNotifyPerTurn, (size_t)o.eventLog.size);
    agent.serveEventLog(&eventLog, &delivery);
    if (o.snmp) {
        if (!agent.start(o.agentx, msg)) {
            qzLog(LOG_ERR, "%s", msg.c_str());
            return EXIT_FAILURE_;
        }
        gAgent = &agent;
    }
    // After a set, the holder is collected off the loop; the loop waits for
    // it briefly, so that a read right after the set mostly sees the new value.
    agent.recollectWith([&refresher](int collector) { refresher.waitFor(refresher.request(collector), 300); });
    agent.watch(gSignalPipe[0], onSignalPipe, nullptr);
    agent.watch(outbox.fd(), onOutboxPipe, nullptr);

#ifdef QZ_WITH_METRICS
    QzMetrics metrics(plugin.getObjectHolderByName_c);
    metrics.setAgentCounts([&delivery, &eventLog] {
        QzAgentCounts c;
        QzDeliveryCounts d = delivery.counts();
        c.trapsUnsent = d.unsent;
        c.eventLogReplayed = d.replayed;
        QzEventLogCounts l = eventLog.counts();
        c.eventLogEntries = (double)l.entries;
        c.eventLogLastSequence = (double)l.lastSequence;
        c.eventLogWriteFailures = (double)l.writeFailures;
        return c;
    });
    if (!o.metricsListen.empty() || !o.metricsTextfile.empty()) {
        QzMetricsOptions mo;
        mo.listen = o.metricsListen;
        mo.textfileDir = o.metricsTextfile;
        mo.textfileIntervalSeconds = o.metricsInterval;
        metrics.setCollectionState([&plugin, &refresher] {
            QzCollectionState st;
            std::vector<QzRefresher::Status> collectors = refresher.status();
            for (size_t k = 0; k < kQzHolderCount; k++) {
                int c = kQzHolders[k].collector;
                if (c >= 0 && c < (int)collectors.size())
                    st.holders.push_back({kQzHolders[k].holderName, (double)collectors[c].failedCommands,
                                          collectors[c].lastComplete});
            }
            for (const QzStorageLibraryState& l : plugin.storageLibraries())
                st.libraries.push_back({l.name, l.loaded});
            return st;
        });
        if (!metrics.start(mo, msg)) {
            qzLog(LOG_ERR, "metrics: %s", msg.c_str());
            agent.stop();
            return EXIT_FAILURE_;
        }
    }
    gMetrics = &metrics;
#endif

    eventLog.start(traps, o.snmp ? &outbox : nullptr);
    unsigned long st = plugin.startEventProcessing(onTrap, 0);
    if (st != 0)
        qzLog(LOG_WARNING, "event processing did not start: status %s; serving without events",
              qzEventStartStatus(st).c_str());
    refresher.start();

    // Ready for systemd once the master serves every table (at once without
    // SNMP); the loop feeds its watchdog.
    QzService service(o.agentx, agent.tableCount());
    std::string faces = o.snmp ? "SNMP through the master at " + QzService::display(o.agentx) : "no SNMP";
#ifdef QZ_WITH_METRICS
    if (!o.metricsListen.empty())
        faces += ", metrics on " + o.metricsListen;
    if (!o.metricsTextfile.empty())
        faces += ", metrics file in " + o.metricsTextfile;
#endif
    qzLogMessage(LOG_NOTICE, QZ_MSG_STARTED, "started (version %s): %s", QZ_TOOL_VERSION, faces.c_str());
    if (o.snmp)
        service.status("connecting to the master at " + QzService::display(o.agentx));
    else
        service.readyWithoutSnmp("serving without SNMP" + faces.substr(7));
    // The loop waits only when it has nothing it could send at once.
    delivery.log = [](const std::string& m) { qzLog(LOG_NOTICE, "%s", m.c_str()); };
    if (o.snmp)
        agent.deliverTo(&delivery);
    DropReport drops;
    bool more = false;
    unsigned long givenUp = 0;
    while (!gStop) {
        agent.turn(!more && !delivery.ready());
        service.afterTurn(agent.takeMasterEvents());
        if (o.snmp) {
            more = feed(delivery, givenUp);
            delivery.pump();
        }
        drops.check(gTraps->dropped());
    }
    drops.check(gTraps->dropped(), true);
    service.stopping(strsignal(gStop));

    // Shutdown is bounded as a whole: each step on a thread of its own, so
    // that a storage command that hangs does not hold the daemon. What was
    // not sent is in the event log, for the next start.
    auto started = std::chrono::steady_clock::now();
    auto deadline = started + kStopBudget;
    auto shutdown = std::make_shared<Shutdown>();
    auto step = [shutdown](const char* what) {
        std::lock_guard<std::mutex> g(shutdown->mutex);
        shutdown->step = what;
    };
    std::thread stopper([&, shutdown, step] {
        if (!refresher.stop(deadline)) {
            std::lock_guard<std::mutex> g(shutdown->mutex);
            shutdown->clean = false;
            shutdown->left = "the re-collection in " + refresher.running();
        }
#ifdef QZ_WITH_METRICS
        step("the metrics server's stop");
        gMetrics = nullptr;
        metrics.stop();
#endif
        step("the SNMP session's close");
        agent.stop();
        gAgent = nullptr;
        bool unload = false;
        {
            std::lock_guard<std::mutex> g(shutdown->mutex);
            if (QzSnmpAgent::writing()) {
                shutdown->clean = false;
                shutdown->left += std::string(shutdown->left.empty() ? "" : "; ") + "a write to a controller";
            }
            unload = shutdown->clean;
        }
        // The plug-in's shutdown ends its refresh thread and unloads the
        // storage libraries, whose threads deliver the events: no callback
        // after it. Not while a thread of ours is still inside it.
        if (unload) {
            step("the plug-in's shutdown (its event processing and refresh)");
            plugin.close();
            // Every record the plug-in handed over is logged before the end.
            step("the event log's last writes");
            eventLog.stop();
            gTraps = nullptr;
            gOutbox = nullptr;
        }
        std::lock_guard<std::mutex> g(shutdown->mutex);
        shutdown->done = true;
        shutdown->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(shutdown->mutex);
    bool done = shutdown->ended.wait_until(lock, deadline + std::chrono::milliseconds(200), [&] { return shutdown->done; });
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (done && shutdown->clean) {
        lock.unlock();
        stopper.join();
        return EXIT_OK;
    }
    std::string left = shutdown->left;
    if (!done)
        left += std::string(left.empty() ? "" : "; ") + shutdown->step;
    lock.unlock();
    if (done)
        stopper.join();
    else
        stopper.detach();
    qzLog(LOG_ERR, "stopped after %.1f s without waiting for %s", took, left.c_str());
    fflush(stderr);
    // Threads are still inside the plug-in: end without unloading it (the
    // event log keeps what it had written).
    _exit(EXIT_FAILURE_);
}
