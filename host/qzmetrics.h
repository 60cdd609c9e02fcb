// Prometheus metrics of the plug-in's holders: the /metrics page served by
// libmicrohttpd (qzhttp.h) and a text file for node_exporter's textfile
// collector, both rendered from the same holder reads. Every member may be
// called from any thread; start and stop from one thread at a time.
#ifndef QZMETRICS_H
#define QZMETRICS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CBaseHolder;

namespace prometheus {
class Counter;
class Registry;
}  // namespace prometheus

struct QzMetricsOptions {
    std::string listen;       // "ADDR:PORT" for /metrics; empty = no HTTP
    std::string textfileDir;  // DIR for DIR/qz.prom; empty = none
    int textfileIntervalSeconds = 15;
};

// One metric and the attribute it comes from (for the README table and the
// check that every source is a real attribute).
struct QzMetricSource {
    std::string metric;
    std::string type;    // "gauge" or "counter"
    std::string holder;  // registry name; empty for the agent's own counters
    std::string value;   // the attribute the value comes from, or how it is made
    std::string labels;  // each label and the attribute it comes from
    std::string help;
};

class QzHolderCollector;
class QzHttpServer;

// qzagentd's own counters beside the holders' series.
struct QzAgentCounts {
    double trapsUnsent = 0;
    double eventLogReplayed = 0;
    double eventLogEntries = 0;
    double eventLogLastSequence = 0;
    double eventLogWriteFailures = 0;
};

// qzagentd's collections and storage libraries, for the page.
struct QzCollectionState {
    struct Holder {
        std::string holder;      // registry name
        double failedCommands;   // storage commands that failed collecting it
        double lastComplete;     // seconds since the epoch of its last complete run; 0: none
    };
    struct Library {
        std::string name;
        bool loaded;
    };
    std::vector<Holder> holders;
    std::vector<Library> libraries;
};

class QzMetrics {
public:
    // lookup is the plug-in's getObjectHolderByName_c, resolved by the loader.
    explicit QzMetrics(CBaseHolder* (*lookup)(char*));
    ~QzMetrics();
    QzMetrics(const QzMetrics&) = delete;
    QzMetrics& operator=(const QzMetrics&) = delete;

    bool start(const QzMetricsOptions& o, std::string& err);  // HTTP server and/or textfile thread
    void stop();
    void countEvent(int severity);  // one trap record; thread-safe
    void countTrapDropped();        // the trap queue dropped its oldest record; thread-safe
    // Read at each render, on the renderer's thread; set before start.
    void setAgentCounts(std::function<QzAgentCounts()> counts);
    void setCollectionState(std::function<QzCollectionState()> state);
    std::string render();  // the page in the Prometheus text format
    bool writeTextfile(const std::string& dir, std::string& err);  // write then rename

    // Additions to the interface qzagentd started from:
    // the port /metrics listens on (useful with port 0), 0 when not serving.
    int listeningPort() const;
    // Every metric the page can hold, with its source.
    static std::vector<QzMetricSource> sources();
    // "ADDR:PORT", "[ADDR6]:PORT", ":PORT" or "PORT" (address 127.0.0.1)
    // as the one listening address the HTTP server is given; false with a
    // reason for anything else (names, lists, suffixes, ports out of range).
    static bool parseListen(const std::string& listen, std::string& bind, std::string& err);

private:
    void textfileLoop(std::string dir, int seconds);

    std::shared_ptr<QzHolderCollector> m_holders;
    std::shared_ptr<prometheus::Registry> m_events;
    std::vector<prometheus::Counter*> m_severity;  // by severity -2 .. 4, then "unknown"
    prometheus::Counter* m_dropped = nullptr;
    std::function<QzAgentCounts()> m_agentCounts;
    std::unique_ptr<QzHttpServer> m_http;
    std::function<QzCollectionState()> m_collectionState;

    std::mutex m_mutex;  // guards the textfile thread's stop flag
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_textfile;
    int m_port = 0;
    std::atomic<size_t> m_lastSize{0};  // of the last page, to reserve the next one
    std::mutex m_lastMutex;
    std::string m_lastHolders;  // the holders' series of the last scrape that read them
};

#endif
