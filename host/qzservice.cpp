/*
 * Reports the daemon's state to systemd and to the log, driven by the agent loop. afterTurn()
 * takes the events of one turn in order, updates the connected and ready flags, and then feeds the
 * watchdog, even when there were no events. After a failed connection probe() makes a short
 * connect of its own to find a reason to report. The first connection sends READY=1 unless
 * readyWithoutSnmp() already did.
 */
#include "qzservice.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include <systemd/sd-daemon.h>

namespace {

// From the steady clock, so a change of the system time neither delays nor hastens the watchdog
// messages.
double monotonic()
{
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

// A connect that gives up after `ms`; 0 when it connected, else an errno.
int connectWithin(int fd, const sockaddr* a, socklen_t len, int ms)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, a, len) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, ms) <= 0)
        return ETIMEDOUT;
    int err = 0;
    socklen_t l = sizeof err;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded (0) or
    // why not.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
    return err;
}

}  // namespace

std::string QzService::display(const std::string& agentx)
{
    const std::string a = agentx.empty() ? QZ_DEFAULT_AGENTX : agentx;
    if (a.compare(0, 5, "unix:") == 0)
        return a.substr(5);
    return a;
}

std::string QzService::probe(const std::string& agentx)
{
    const std::string a = agentx.empty() ? QZ_DEFAULT_AGENTX : agentx;
    int err = 0;
    if (a.compare(0, 5, "unix:") == 0 || (!a.empty() && a[0] == '/')) {
        std::string path = display(a);
        sockaddr_un un;
        memset(&un, 0, sizeof un);
        un.sun_family = AF_UNIX;
        // The path must leave room for the terminating null byte, which the zeroed structure
        // supplies.
        if (path.size() >= sizeof un.sun_path)
            return strerror(ENAMETOOLONG);
        memcpy(un.sun_path, path.data(), path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return strerror(errno);
        err = connectWithin(fd, (sockaddr*)&un, sizeof un, 200);
        close(fd);
    } else {
        // tcp:HOST:PORT (or HOST:PORT), numeric or a name in the hosts file.
        std::string rest = a.compare(0, 4, "tcp:") == 0 ? a.substr(4) : a;
        // The last colon splits, so the colons of an IPv6 address stay in the host: tcp:[::1]:705
        // gives ::1 and 705, while tcp:705 has none left after the prefix and means port 705 on
        // localhost.
        size_t colon = rest.rfind(':');
        std::string host = colon == std::string::npos ? "localhost" : rest.substr(0, colon);
        std::string port = colon == std::string::npos ? rest : rest.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res)
            return "cannot resolve " + rest;
        int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        err = fd < 0 ? errno : connectWithin(fd, res->ai_addr, res->ai_addrlen, 200);
        if (fd >= 0)
            close(fd);
        freeaddrinfo(res);
    }
    return err ? strerror(err) : "";
}

QzService::QzService(const std::string& agentx, size_t tables)
    : m_agentx(agentx.empty() ? QZ_DEFAULT_AGENTX : agentx), m_tables(tables),
      m_waiting(QzLogRepeat::BACKOFF, QZ_MSG_MASTER_LOST)
{
    uint64_t usec = 0;
    // Positive only when the manager expects watchdog messages from this process; otherwise the
    // period stays 0 and feedWatchdog() does nothing.
    if (sd_watchdog_enabled(0, &usec) > 0)
        m_watchdogUsec = usec;
}

void QzService::status(const std::string& text) { sd_notifyf(0, "STATUS=%s", text.c_str()); }

void QzService::readyWithoutSnmp(const std::string& what)
{
    // A later connection then updates only the status line.
    m_ready = true;
    sd_notifyf(0, "READY=1\nSTATUS=%s", what.c_str());
}

void QzService::afterTurn(const std::vector<QzMasterEvent>& events)
{
    const std::string at = display(m_agentx);
    for (QzMasterEvent e : events) {
        switch (e) {
        case QZ_MASTER_CONNECTED: {
            // The sub-agent registers every table before it returns from
            // the connect: the master serves them all now.
            m_connected = true;
            std::string serving = "serving " + std::to_string(m_tables) + " tables to the master at " + at;
            std::string line = "connected to the master at " + at + ": serving " + std::to_string(m_tables) + " tables";
            if (!m_waiting.recovered(LOG_NOTICE, line, QZ_MSG_MASTER_CONNECTED))
                qzLogMessage(LOG_NOTICE, QZ_MSG_MASTER_CONNECTED, "%s", line.c_str());
            if (!m_ready) {
                m_ready = true;
                sd_notifyf(0, "READY=1\nSTATUS=%s", serving.c_str());
            } else {
                sd_notifyf(0, "STATUS=%s", serving.c_str());
            }
            break;
        }
        case QZ_MASTER_LOST:
            // Logged only on leaving the connected state, while the status line is sent for each
            // such event.
            if (m_connected)
                qzLogMessage(LOG_WARNING, QZ_MSG_MASTER_LOST, "lost the master at %s; reconnecting every second",
                             at.c_str());
            m_connected = false;
            sd_notifyf(0, "STATUS=lost the master at %s; reconnecting", at.c_str());
            break;
        case QZ_MASTER_FAILED: {
            m_connected = false;
            // An empty result means that the socket accepts a connection now, so the refused
            // session is given as the reason instead.
            std::string why = probe(m_agentx);
            if (why.empty())
                why = "refused the session";
            // Another reason is news: said at once.
            unsigned kind = 0;
            // Turns the reason's text into a number, so that a changed reason normally gives
            // another kind: "ab" gives 97 * 31 + 98 = 3105. Unsigned overflow wraps, and the mask
            // below keeps the value non-negative as an int.
            for (unsigned char c : why)
                kind = kind * 31u + c;
            m_waiting.failure(LOG_WARNING, "waiting for the master at " + at + ": " + why + "; retrying every second",
                              (int)(kind & 0x7fffffff));
            sd_notifyf(0, "STATUS=waiting for the master at %s: %s", at.c_str(), why.c_str());
            break;
        }
        }
    }
    feedWatchdog();
}

void QzService::feedWatchdog()
{
    if (!m_watchdogUsec)
        return;
    // Often enough that a loop turning once a second stays well inside it.
    double every = m_watchdogUsec / 4e6;
    if (every > 1)
        every = 1;
    double now = monotonic();
    // Events can make the loop turn much faster than this; the extra turns send nothing.
    if (now - m_lastFeed < every)
        return;
    m_lastFeed = now;
    sd_notify(0, "WATCHDOG=1");
}

void QzService::stopping(const std::string& why)
{
    sd_notifyf(0, "STOPPING=1\nSTATUS=stopping: %s", why.c_str());
    qzLogMessage(LOG_NOTICE, QZ_MSG_STOPPING, "stopping: %s", why.c_str());
}
