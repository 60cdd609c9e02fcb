// The SNMP face of qzagentd: an AgentX sub-agent (net-snmp's agent library)
// that serves one table per registry holder, takes sets on the writable
// columns and sends the plug-in's trap records as notifications. net-snmp is
// single-threaded: everything here runs on the agent loop's thread.
#ifndef QZSNMP_H
#define QZSNMP_H

#include <functional>
#include <string>
#include <vector>

#include "qzdelivery.h"
#include "qzeventlog.h"
#include "qzload.h"
#include "qzservice.h"
#include "qztraps.h"

class QzSnmpAgent : public QzNotifySender {
public:
    explicit QzSnmpAgent(const QzPlugin& plugin);
    ~QzSnmpAgent();

    // Serves the event log (its table and scalars) from the next start on;
    // the replays are counted by `delivery`.
    void serveEventLog(const QzEventLog* log, const QzDelivery* delivery);
    // Starts the sub-agent with the master at `agentx` (empty: net-snmp's
    // default socket) and registers the tables. A master that is not there
    // yet is retried every second.
    bool start(const std::string& agentx, std::string& err);
    // Watches a file descriptor from the agent loop.
    void watch(int fd, void (*onReadable)(int, void*), void* data);
    // One turn of the agent loop: handles requests, the watched descriptors
    // and timers; waits for the first of them when `wait` is set.
    void turn(bool wait = true);
    // qzControllerEvent notifications, each acknowledged by the master:
    // the answers go to `delivery` (which must outlive the agent's session).
    void deliverTo(QzDelivery* delivery);
    bool connected() override;
    bool send(const QzTrapRecord& r, unsigned long id) override;
    // Closes the session with the master.
    void stop();
    // After a set, the holder's collector (its place in QzCollectors.def)
    // is run through `recollect` in place of on the agent loop.
    void recollectWith(std::function<void(int collector)> recollect);
    // True while a write to a controller has not returned (it runs in the
    // plug-in: the plug-in must not be unloaded under it).
    static bool writing();
    // The master connection's events since the last call, in order: the
    // agent library's own lines about it are taken in place of being
    // logged (its other lines go to the log as they come).
    std::vector<QzMasterEvent> takeMasterEvents();
    // The tables it registers with the master.
    size_t tableCount() const;

private:
    bool m_started = false;
    struct Watch {
        int fd;
        void (*onReadable)(int, void*);
        void* data;
    };
    std::vector<Watch> m_watches;  // for turns without the SNMP library
};

#endif
