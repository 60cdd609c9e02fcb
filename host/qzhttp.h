// The HTTP server of the metrics page: libmicrohttpd with its own epoll
// thread, so that clients which connect and then send nothing, or send a
// request a byte at a time, hold no worker and stall no other client. Each
// connection has a memory limit (a request whose headers do not fit gets
// 431 or is dropped) and an idle deadline; only GET and HEAD are answered
// on the one path.
#ifndef QZHTTP_H
#define QZHTTP_H

#include <functional>
#include <string>

struct MHD_Daemon;

struct QzHttpLimits {
    unsigned idleSeconds = 3;        // a connection with no traffic for this long is closed
    size_t connectionBytes = 16384;  // memory of one connection: request line, headers, reply headers
    unsigned connections = 512;      // connections at once; more are refused at once
};

class QzHttpServer {
public:
    // Writes the page into `body` (its room may be reused).
    typedef std::function<void(std::string& body)> Page;

    QzHttpServer() = default;
    ~QzHttpServer() { stop(); }
    QzHttpServer(const QzHttpServer&) = delete;
    QzHttpServer& operator=(const QzHttpServer&) = delete;

    // Listens on `bind` ("ADDR:PORT" or "[ADDR6]:PORT", numeric; port 0:
    // one from the kernel) and serves `path` with `contentType`. False
    // with the reason ("cannot serve metrics on 127.0.0.1:9100: address in
    // use") when it cannot.
    bool start(const std::string& bind, const std::string& path, const std::string& contentType, Page page,
               const QzHttpLimits& limits, std::string& err);
    void stop();
    int port() const { return m_port; }

    // For the request handler.
    struct Site {
        std::string path, contentType;
        Page page;
    };

private:
    MHD_Daemon* m_daemon = nullptr;
    Site m_site;
    int m_port = 0;
};

#endif
