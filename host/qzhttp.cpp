/*
 * Parses a numeric address and port, binds and listens on a socket itself, and hands that socket
 * to a libmicrohttpd daemon. The daemon's thread then calls answer with a pointer to m_site, so
 * m_site is filled before the daemon starts and is left alone while it runs. A non-null m_daemon
 * marks the server as running: start refuses a second call until stop has cleared it. A failed
 * start leaves m_daemon null and puts the reason in err.
 */
#include "qzhttp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

namespace {

// MHD_RESPMEM_PERSISTENT means the text is not copied, so it must outlive the response; the
// callers here pass string literals. A non-null allow adds the Allow header that goes with a 405.
MHD_Result queue(MHD_Connection* c, unsigned status, const char* text, const char* allow = nullptr)
{
    MHD_Response* r = MHD_create_response_from_buffer(strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    if (!r)
        return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    if (allow)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
    MHD_Result ok = MHD_queue_response(c, status, r);
    // Drops this function's own reference; a queued response keeps another until it has been sent.
    MHD_destroy_response(r);
    return ok;
}

void freePage(void* page) { delete static_cast<std::string*>(page); }

// Called once the request's headers are in: answered at once, whatever
// body may follow (the server reads and drops it).
MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                  size_t*, void**)
{
    const QzHttpServer::Site* site = static_cast<const QzHttpServer::Site*>(cls);
    // The path is checked before the method, so a POST to an unknown path gets 404 and not 405.
    if (!url || site->path != url)
        return queue(c, MHD_HTTP_NOT_FOUND, "not found\n");
    if (!method || (strcmp(method, MHD_HTTP_METHOD_GET) != 0 && strcmp(method, MHD_HTTP_METHOD_HEAD) != 0))
        return queue(c, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", "GET, HEAD");
    // On the heap, because the body is sent after this function has returned.
    std::string* page = new std::string;
    try {
        site->page(*page);
    } catch (const std::exception&) {
        // The exception ends here as a 500 reply instead of unwinding into the C library that
        // called this handler.
        delete page;
        return queue(c, MHD_HTTP_INTERNAL_SERVER_ERROR, "the page could not be written\n");
    }
    // The page's own buffer goes out, and is freed with the response.
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(page->size(), &(*page)[0], freePage, page);
    // Without a response nothing will call freePage, so the page is deleted here. Past this point
    // the response owns it.
    if (!r) {
        delete page;
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, site->contentType.c_str());
    MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

}  // namespace

bool QzHttpServer::start(const std::string& bind, const std::string& path, const std::string& contentType, Page page,
                         const QzHttpLimits& limits, std::string& err)
{
    if (m_daemon) {
        err = "already serving";
        return false;
    }
    // "ADDR:PORT" or "[ADDR6]:PORT", numeric.
    size_t colon = bind.rfind(':');
    // Splitting at the last colon keeps the colons of an IPv6 address together: "[::1]:9100" gives
    // "[::1]" and 9100.
    std::string addr = colon == std::string::npos ? "" : bind.substr(0, colon);
    int portNumber = colon == std::string::npos ? -1 : atoi(bind.c_str() + colon + 1);
    bool v6 = addr.size() > 2 && addr.front() == '[' && addr.back() == ']';
    if (v6)
        addr = addr.substr(1, addr.size() - 2);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        // A port out of range wraps in this cast, but portNumber keeps its value and is refused
        // below before the address is used.
        a->sin6_port = htons((uint16_t)portNumber);
        len = sizeof *a;
        // An address that does not parse shares the port's failure mark, so one test below covers
        // both.
        if (inet_pton(AF_INET6, addr.c_str(), &a->sin6_addr) != 1)
            portNumber = -1;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons((uint16_t)portNumber);
        len = sizeof *a;
        if (inet_pton(AF_INET, addr.c_str(), &a->sin_addr) != 1)
            portNumber = -1;
    }
    if (portNumber < 0 || portNumber > 65535) {
        err = "cannot serve metrics on " + bind + ": not a numeric address and port";
        return false;
    }

    // The socket is bound here, so that the reason for a failure is known.
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = "cannot serve metrics on " + bind + ": " + strerror(errno);
        return false;
    }
    int one = 1;
    // Lets a restarted program bind again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // The parameter bind hides the system call, hence the leading colons.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 511) != 0) {
        // Saved first, since close may change errno.
        int e = errno;
        close(fd);
        err = "cannot serve metrics on " + bind + ": " + (e == EADDRINUSE ? "address in use" : strerror(e));
        return false;
    }
    // Asked back from the kernel, because a requested port of 0 is replaced by a real one at bind
    // time.
    sockaddr_storage got{};
    socklen_t gotLen = sizeof got;
    getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLen);
    int bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port : reinterpret_cast<sockaddr_in*>(&got)->sin_port);

    m_site = Site{path, contentType, std::move(page)};
    // One epoll thread serves every connection: a slow or silent client
    // costs a socket and its memory limit, never a thread.
    m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, answer, &m_site,
                                MHD_OPTION_LISTEN_SOCKET, (MHD_socket)fd, MHD_OPTION_CONNECTION_TIMEOUT,
                                (unsigned)limits.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                                (size_t)limits.connectionBytes, MHD_OPTION_CONNECTION_LIMIT,
                                (unsigned)limits.connections, MHD_OPTION_END);
    if (!m_daemon) {
        close(fd);
        err = "cannot serve metrics on " + bind + ": the HTTP server did not start";
        return false;
    }
    m_port = bound;
    return true;
}

void QzHttpServer::stop()
{
    // Stopping waits for the daemon's thread, so answer no longer uses m_site when this returns.
    // The destructor relies on that. With no daemon running it does nothing but reset the fields.
    if (m_daemon)
        MHD_stop_daemon(m_daemon);  // closes the listening socket and every connection
    m_daemon = nullptr;
    m_port = 0;
}
