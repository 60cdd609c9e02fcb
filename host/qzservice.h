// qzagentd as a service of systemd: it tells the manager when it is ready
// (every table registered with the master, or at once without SNMP), what
// it is doing (STATUS=), that its agent loop still turns (WATCHDOG=1), and
// when it stops; and it logs the master connection's ups and downs, a
// master that is not there once and then with back-off, with the socket
// and the reason. Outside systemd the notifications go nowhere. Everything
// here runs on the agent loop's thread.
#ifndef QZSERVICE_H
#define QZSERVICE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "qzlog.h"

// The master's AgentX socket that qz-tools sets up in snmpd (its drop-in
// in /etc/snmp/snmpd.conf.d and the directory from tmpfiles.d).
#define QZ_DEFAULT_AGENTX "unix:/run/qz-agentx/master"

// What became of the master connection during a turn of the agent loop.
enum QzMasterEvent { QZ_MASTER_CONNECTED, QZ_MASTER_FAILED, QZ_MASTER_LOST };

class QzService {
public:
    // `agentx`: the master's address as given (empty: the default).
    QzService(const std::string& agentx, size_t tables);

    // Start-up steps, as STATUS= lines.
    void status(const std::string& text);
    // Start-up done without SNMP: ready now.
    void readyWithoutSnmp(const std::string& what);
    // After each turn of the agent loop: the master's events of the turn,
    // then the watchdog.
    void afterTurn(const std::vector<QzMasterEvent>& events);
    // The loop has ended.
    void stopping(const std::string& why);

    bool ready() const { return m_ready; }
    bool connected() const { return m_connected; }

    // Why the master at `agentx` cannot be reached now: a connect to its
    // socket, "" when it could connect. Bounded to a fraction of a second.
    static std::string probe(const std::string& agentx);
    // "unix:/run/x/master" -> "/run/x/master"; other transports as given.
    static std::string display(const std::string& agentx);

private:
    void feedWatchdog();

    std::string m_agentx;
    size_t m_tables;
    bool m_ready = false;
    bool m_connected = false;
    QzLogRepeat m_waiting;
    unsigned long long m_watchdogUsec = 0;
    double m_lastFeed = 0;
};

#endif
