// Prometheus metrics of the plug-in's holders: the page put together from
// the collector (qzmetricscollector.h) and the agent's own counters, served
// over HTTP by libmicrohttpd (qzhttp.cpp) and written to a text file.
// The page is written by our own writer (qzmetricswriter.h says why);
// prometheus-cpp counts the traps.
#include "qzmetrics.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/registry.h>

#include "QzCatalog.h"
#include "qzhttp.h"
#include "qzlog.h"
#include "qzmetricscollector.h"
#include "qzmetricstable.h"
#include "qzwritegate.h"

using namespace qzm;

namespace {

const char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

// Both counters live in the registry that m_events keeps alive, so the raw pointers taken here
// stay usable as long as this object. The registry is not serialized here: render reads the
// counters' values and writes the lines itself.
QzMetrics::QzMetrics(CBaseHolder* (*lookup)(char*))
    : m_holders(std::make_shared<QzHolderCollector>(lookup)), m_events(std::make_shared<prometheus::Registry>())
{
    auto& events = prometheus::BuildCounter()
                       .Name("qz_events_total")
                       .Help(kEventsHelp)
                       .Register(*m_events);
    // The bound is inclusive: index kSeverityCount is one slot past the known classes, and
    // countEvent puts severities without a class there.
    for (int k = 0; k <= kSeverityCount; k++)
        m_severity.push_back(&events.Add({{"severity", severityWord(k)}}));
    m_dropped = &prometheus::BuildCounter()
                     .Name("qz_traps_dropped_total")
                     .Help(kDroppedHelp)
                     .Register(*m_events)
                     .Add({});
}

// A std::thread destroyed while still joinable ends the process, so the destructor joins through
// stop.
QzMetrics::~QzMetrics() { stop(); }

// The vector is not changed after the constructor and the counter increments atomically, so no
// lock is taken.
void QzMetrics::countEvent(int severity)
{
    int k = qzEventClassIndex(severity);
    if (k < 0)
        k = kSeverityCount;
    m_severity[k]->Increment();
}

void QzMetrics::countTrapDropped() { m_dropped->Increment(); }

// render calls this function without a lock, so replacing it while a page is being made would be a
// data race.
void QzMetrics::setAgentCounts(std::function<QzAgentCounts()> counts) { m_agentCounts = std::move(counts); }
void QzMetrics::setCollectionState(std::function<QzCollectionState()> state) { m_collectionState = std::move(state); }

// Builds the page in two parts: the holders' series, read under the write gate or repeated from
// the last good read, then the agent's own counters, which are current in both cases. The HTTP
// server and the textfile thread may run it at the same time; what they share is m_lastHolders,
// under its mutex, and the atomic m_lastSize.
std::string QzMetrics::render()
{
    std::string out;
    out.reserve(m_lastSize.load() + 4096);
    // The page appends to out itself, which is why the code below can copy or replace that string
    // between two families.
    Page page(out);
    // A write that has not returned holds the holders: the scrape does not
    // wait for it and gives the holders' series it read last.
    bool fresh = QzWriteGate::instance().enterRead();
    if (fresh) {
        m_holders->collect(page);
        QzWriteGate::instance().leaveRead();
    }
    {
        // This must stay ahead of the families below, so that the saved text holds the holders'
        // series and nothing else. Before the first successful read the saved text is empty, and a
        // stale page then starts with qz_holders_stale.
        std::lock_guard<std::mutex> g(m_lastMutex);
        if (fresh)
            m_lastHolders = out;
        else
            out = m_lastHolders;
    }
    page.begin("qz_holders_stale", kHoldersStaleHelp, G);
    page.sample("", Value::integer(fresh ? 0 : 1));
    page.begin("qz_events_total", kEventsHelp, C);
    for (int k = 0; k <= kSeverityCount; k++) {
        Labels l;
        l.add("severity", severityWord(k));
        page.sample(l.text(), Value::real(m_severity[k]->Value()));
    }
    page.begin("qz_traps_dropped_total", kDroppedHelp, C);
    page.sample("", Value::real(m_dropped->Value()));
    // Without a callback these families are still written, with zeros, whereas the collection
    // families further down are left out.
    QzAgentCounts agent = m_agentCounts ? m_agentCounts() : QzAgentCounts();
    page.begin("qz_traps_unsent_total", kUnsentHelp, C);
    page.sample("", Value::real(agent.trapsUnsent));
    page.begin("qz_event_log_replayed_total", kReplayedHelp, C);
    page.sample("", Value::real(agent.eventLogReplayed));
    page.begin("qz_event_log_entries", kLogEntriesHelp, G);
    page.sample("", Value::real(agent.eventLogEntries));
    page.begin("qz_event_log_last_sequence", kLogLastHelp, G);
    page.sample("", Value::real(agent.eventLogLastSequence));
    page.begin("qz_event_log_write_failures_total", kLogFailuresHelp, C);
    page.sample("", Value::real(agent.eventLogWriteFailures));
    if (m_collectionState) {
        QzCollectionState st = m_collectionState();
        page.begin("qz_collection_errors_total", kCollectionErrorsHelp, C);
        for (const QzCollectionState::Holder& h : st.holders) {
            Labels l;
            l.add("holder", h.holder);
            page.sample(l.text(), Value::real(h.failedCommands));
        }
        page.begin("qz_collection_timestamp_seconds", kCollectionTimeHelp, G);
        for (const QzCollectionState::Holder& h : st.holders)
            if (h.lastComplete > 0) {
                // A holder without a complete run gets no sample, since a 0 would read as a run in
                // 1970.
                Labels l;
                l.add("holder", h.holder);
                page.sample(l.text(), Value::real(h.lastComplete));
            }
        page.begin("qz_storage_library_loaded", kLibraryHelp, G);
        for (const QzCollectionState::Library& lib : st.libraries) {
            Labels l;
            l.add("library", lib.name);
            page.sample(l.text(), Value::integer(lib.loaded ? 1 : 0));
        }
    }
    m_lastSize = out.size();
    return out;
}

bool QzMetrics::parseListen(const std::string& listen, std::string& bind, std::string& err)
{
    std::string addr = "127.0.0.1", port = listen;
    bool v6 = false;
    size_t colon = listen.rfind(':');
    if (colon != std::string::npos) {
        addr = listen.substr(0, colon);
        port = listen.substr(colon + 1);
        if (addr.empty()) {
            addr = "127.0.0.1";
        } else if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']') {
            // The brackets go because inet_pton takes the bare address. An IPv6 address without
            // them, such as "::1", is split into ":" and "1" and fails as IPv4.
            addr = addr.substr(1, addr.size() - 2);
            v6 = true;
        }
    }
    unsigned char buf[16];
    if (inet_pton(v6 ? AF_INET6 : AF_INET, addr.c_str(), buf) != 1) {
        err = "metrics address \"" + listen + "\": not a numeric IPv4 address or [IPv6] address";
        return false;
    }
    // At most five digits keeps atoi within 99999, so it cannot overflow before the range check;
    // "70000" is refused there.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        atoi(port.c_str()) > 65535) {
        err = "metrics address \"" + listen + "\": the port must be a number from 0 to 65535";
        return false;
    }
    // Going through a number drops leading zeros: "00080" becomes "80".
    bind = (v6 ? "[" + addr + "]" : addr) + ":" + std::to_string(atoi(port.c_str()));
    return true;
}

bool QzMetrics::start(const QzMetricsOptions& o, std::string& err)
{
    if (m_http || m_textfile.joinable()) {
        err = "metrics already started";
        return false;
    }
    if (!o.listen.empty()) {
        std::string bind;
        if (!parseListen(o.listen, bind, err))
            return false;
        // The server stays in a local until it listens, so a failed start leaves m_http empty and
        // start can be called again.
        std::unique_ptr<QzHttpServer> http(new QzHttpServer);
        // Every scrape reads the holders afresh.
        if (!http->start(bind, "/metrics", kContentType, [this](std::string& page) { page = render(); },
                         QzHttpLimits(), err))
            return false;
        m_port = http->port();
        m_http = std::move(http);
    }
    if (!o.textfileDir.empty()) {
        // The first write runs on the caller's thread, so an unusable directory fails start
        // itself; stop then also takes down an HTTP server started just above.
        if (!writeTextfile(o.textfileDir, err)) {
            stop();
            return false;
        }
        int seconds = o.textfileIntervalSeconds < 1 ? 1 : o.textfileIntervalSeconds > 86400 ? 86400
                                                                                         : o.textfileIntervalSeconds;
        std::lock_guard<std::mutex> l(m_mutex);
        // An earlier stop leaves the flag true, which would end the new thread at once.
        m_stopping = false;
        m_textfile = std::thread(&QzMetrics::textfileLoop, this, o.textfileDir, seconds);
    }
    return true;
}

void QzMetrics::textfileLoop(std::string dir, int seconds)
{
    bool failing = false;
    std::unique_lock<std::mutex> l(m_mutex);
    // wait_for gives the predicate's value: false when the interval ran out, so a file is written,
    // and true on stop. The lock is released for the write so that stop can set the flag
    // meanwhile.
    while (!m_wake.wait_for(l, std::chrono::seconds(seconds), [this] { return m_stopping; })) {
        l.unlock();
        std::string err;
        bool ok = writeTextfile(dir, err);
        // Only the first failure of a run is logged; a success arms the warning again.
        if (!ok && !failing)
            qzLog(LOG_WARNING, "metrics: %s", err.c_str());
        failing = !ok;
        l.lock();
    }
}

void QzMetrics::stop()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without m_mutex held, because the thread takes it again before it can see the flag. A
    // write under way is finished first.
    if (m_textfile.joinable())
        m_textfile.join();
    if (m_http)
        m_http->stop();
    m_http.reset();
    m_port = 0;
}

int QzMetrics::listeningPort() const { return m_port; }

// Writes a temporary in the same directory and renames it over qz.prom, so a reader finds either
// the old page or the whole new one.
bool QzMetrics::writeTextfile(const std::string& dir, std::string& err)
{
    std::string page = render();
    std::string path = dir + "/qz.prom";
    // node_exporter reads only names ending in .prom: the temporary is not.
    std::string tmp = dir + "/.qz.prom.XXXXXX";
    // mkstemp replaces the X's in place and needs a writable, null-terminated buffer.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        err = "cannot create a file in " + dir + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    const char* p = page.data();
    size_t left = page.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= (size_t)n;
        }
    }
    // mkstemp creates the file with mode 0600, which would shut out a collector running as another
    // user. The fsync comes before the rename so that the new name does not point to data not yet
    // on disk.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close and unlink may change errno, so the cause is kept for the message.
    int saved = errno;
    // close stands first in the condition so that the descriptor is released after a failed write
    // too.
    ok = close(fd) == 0 && ok;
    if (ok && rename(name.data(), path.c_str()) != 0) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        unlink(name.data());
        err = "cannot write " + path + ": " + strerror(saved ? saved : errno);
    }
    return ok;
}
