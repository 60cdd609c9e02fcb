// Plain HTTP on the loopback for the metrics tests and benchmarks: a
// connection to 127.0.0.1:PORT and one whole scrape of /metrics.
#ifndef QZHTTPGET_H
#define QZHTTPGET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A connected socket, or -1.
inline int qzConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One scrape on its own connection, read to the server's close; false
// unless a whole 200 answer came.
inline bool qzScrapeMetrics(int port, std::string& buf)
{
    int fd = qzConnectLoopback(port);
    if (fd < 0)
        return false;
    const char req[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool ok = send(fd, req, sizeof req - 1, MSG_NOSIGNAL) == (ssize_t)(sizeof req - 1);
    buf.clear();
    char chunk[65536];
    for (ssize_t n; ok && (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
        buf.append(chunk, (size_t)n);
    close(fd);
    return ok && buf.compare(0, 15, "HTTP/1.1 200 OK") == 0 && buf.find("qz_traps_dropped_total ") != std::string::npos;
}

#endif
