// /metrics over HTTP on 127.0.0.1 with a port from the kernel: the page,
// the address it listens on, and requests that are not what a scraper
// sends, each answered or closed without bringing the server down.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <fstream>
#include <string>

#include "qzhttpget.h"
#include "qzmetrics.h"
#include "qzpage.h"
#include "qzread.h"

namespace {

// The two members are independent: ended without data is a connection closed without an answer,
// and data without ended is a reply still open when the time ran out.
struct Reply {
    bool ended = false;  // the server answered and closed, or closed
    std::string data;
};

// Reads until the server closes the connection or `seconds` pass.
Reply readUntilClosed(int fd, int seconds)
{
    Reply r;
    // One deadline for the whole reply. The remaining time is worked out anew before each poll, so
    // after 3 of 10 seconds it waits at most 7000 ms, and a server that sends a little at a time
    // cannot prolong the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buf[65536];
    for (;;) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                       .count();
        if (left <= 0)
            return r;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            return r;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A reset counts as an end just as an orderly close does: a server may drop a connection
        // with unread input, and data received before that is kept.
        if (n <= 0) {
            r.ended = true;  // closed or reset
            return r;
        }
        r.data.append(buf, (size_t)n);
    }
}

// Sends `request` (as much as the server takes) and waits for the end.
Reply exchange(int port, const std::string& request, int seconds = 10)
{
    int fd = qzConnectLoopback(port);
    if (fd < 0)
        return Reply{};
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the server stopped reading: what it says is in the reply
        sent += (size_t)n;
    }
    shutdown(fd, SHUT_WR);
    Reply r = readUntilClosed(fd, seconds);
    close(fd);
    return r;
}

std::string status(const Reply& r)
{
    // Without a line end find gives npos, and substr then returns all the data, so an empty reply
    // has an empty status.
    return r.data.substr(0, r.data.find("\r\n"));
}

// GET /metrics through curl: the HTTP status and the page.
qztest::CommandRun curlMetrics(int port, std::string& body)
{
    // The page goes to a file of its own so that curl's standard output holds just the status
    // code, which callers compare with "200".
    std::string path = qztest::writeTempFile("");
    qztest::CommandRun r = qztest::runCommand("curl -sS --max-time 10 -o " + path + " -w '%{http_code}' http://127.0.0.1:" +
                                              std::to_string(port) + "/metrics");
    std::ifstream in(path);
    body.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    return r;
}

class MetricsHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        qztest::start(kvsim_default_fixture());
        QzMetricsOptions o;
        // Port 0 lets the kernel choose a free port, so tests do not collide with each other or
        // with a running agent. The number is known only after start, from listeningPort.
        o.listen = "127.0.0.1:0";
        std::string err;
        ASSERT_TRUE(m.start(o, err)) << err;
        port = m.listeningPort();
        ASSERT_GT(port, 0);
    }

    // The check for survival: called after a test has troubled the server, it demands a full page
    // and not just an open port.
    void expectServing()
    {
        std::string body;
        qztest::CommandRun r = curlMetrics(port, body);
        EXPECT_EQ(r.out, "200");
        EXPECT_NE(body.find("qz_controller_info{"), std::string::npos);
    }

    QzMetrics m{getObjectHolderByName_c};
    int port = 0;
};

}  // namespace

TEST_F(MetricsHttp, ServesThePageOnLoopbackOnly)
{
    std::string body;
    qztest::CommandRun r = curlMetrics(port, body);
    ASSERT_EQ(r.out, "200");
    qztest::CommandRun lint = qztest::promtoolCheck(body);
    EXPECT_EQ(lint.status, 0) << lint.out;
    EXPECT_EQ(lint.out, "");
    qztest::Samples s = qztest::parsePage(body);
    EXPECT_TRUE(s.duplicates.empty()) << s.duplicates.front();
    EXPECT_EQ(s.values.count("qz_traps_dropped_total"), 1u);
    EXPECT_EQ(qztest::seriesOf(s, "qz_physical_drive_state").size(), (size_t)qztest::count("DeviceHolder"));
    // Holds only while no event or dropped trap is counted in between; it also shows that a scrape
    // does not change the page.
    EXPECT_EQ(body, m.render());  // the same page as the text file's (nothing changed in between)

    // The one listening socket on the port is bound to 127.0.0.1.
    char want[32];
    // /proc/net/tcp writes ports as four upper-case hex digits: 9105 is searched for as ":2391 ".
    snprintf(want, sizeof want, ":%04X ", port);
    int listening = 0;
    for (const std::string& line : qztest::readLines("/proc/net/tcp")) {
        // State 0A is a listening socket. Connections left over from the scrape have the same port
        // in other states and are passed over.
        if (line.find(want) == std::string::npos || line.find(" 0A ") == std::string::npos)
            continue;
        if (line.find(std::string(" 0100007F") + want) != std::string::npos)
            listening++;
        else if (line.find(want) < line.find(" 0A "))
            ADD_FAILURE() << "listening elsewhere: " << line;
    }
    EXPECT_EQ(listening, 1);
}

TEST_F(MetricsHttp, RequestsOtherThanAScrapeAreAnsweredOrClosed)
{
    const struct {
        const char* what;
        std::string request;
        const char* statusStart;  // expected start of the status line; null: any answer, or none
    } cases[] = {
        {"unknown path", "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"huge header", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"huge request line", "GET /" + std::string(100000, 'b') + " HTTP/1.1\r\n\r\n", nullptr},
        {"many headers", "GET /metrics HTTP/1.1\r\n" + [] {
             std::string h;
             for (int i = 0; i < 5000; i++)
                 h += "X-" + std::to_string(i) + ": v\r\n";
             return h;
         }() + "\r\n", nullptr},
        {"no version", "GET /metrics\r\n\r\n", nullptr},
        {"garbage line", "GARBAGE\r\n\r\n", nullptr},
        {"binary", std::string("\x00\xff\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 13) + "\r\n\r\n", nullptr},
        {"unknown method", "BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"bad version", "GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n", nullptr},
        {"path escapes", "GET /../../etc/passwd%00 HTTP/1.1\r\nHost: x\r\n\r\n", nullptr},
        {"chunked body", "POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzzzz\r\n", nullptr},
        {"negative length", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", nullptr},
        {"half a request", "GET /metr", nullptr},
        {"post to the page", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405"},
        {"delete the page", "DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"head of the page", "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        Reply r = exchange(port, c.request);
        EXPECT_TRUE(r.ended) << c.what << ": neither answered nor closed";
        if (!r.data.empty()) {
            EXPECT_EQ(r.data.rfind("HTTP/", 0), 0u) << c.what << ": " << status(r);
        }
        // Headers beyond the limit may also be dropped without an answer.
        bool mayDrop = c.statusStart && strcmp(c.statusStart, "HTTP/1.1 431") == 0;
        if (c.statusStart && !(mayDrop && r.data.empty())) {
            EXPECT_EQ(status(r).rfind(c.statusStart, 0), 0u) << c.what << ": " << status(r);
        }
        if (c.statusStart && strcmp(c.statusStart, "HTTP/1.1 405") == 0) {
            EXPECT_NE(r.data.find("Allow: GET, HEAD\r\n"), std::string::npos) << c.what << ": " << r.data;
        }
        EXPECT_EQ(r.data.find("/etc/passwd"), std::string::npos) << c.what;
    }
    expectServing();
}

TEST_F(MetricsHttp, SilentClientsAreDroppedAndDoNotHoldOffScrapes)
{
    int idle[2];
    for (int& fd : idle)
        ASSERT_GE(fd = qzConnectLoopback(port), 0);
    expectServing();  // while two connections say nothing
    for (int fd : idle) {
        Reply r = readUntilClosed(fd, 20);
        EXPECT_TRUE(r.ended) << "an idle connection stays open";
        close(fd);
    }
    expectServing();
}

TEST_F(MetricsHttp, APortInUseIsAClearError)
{
    QzMetrics second([](char*) -> CBaseHolder* { return nullptr; });
    QzMetricsOptions o;
    o.listen = "127.0.0.1:" + std::to_string(port);
    std::string err;
    EXPECT_FALSE(second.start(o, err));
    EXPECT_EQ(err, "cannot serve metrics on 127.0.0.1:" + std::to_string(port) + ": address in use");
    EXPECT_EQ(second.listeningPort(), 0);
    expectServing();
    m.stop();
    EXPECT_EQ(m.listeningPort(), 0);
    EXPECT_LT(qzConnectLoopback(port), 0);  // stopped: nothing listens there any more
}

namespace {

// A connection that sent the start of a scrape and then nothing more.
int halfSentRequest(int port)
{
    int fd = qzConnectLoopback(port);
    const char part[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (fd >= 0 && send(fd, part, sizeof part - 1, MSG_NOSIGNAL) != (ssize_t)(sizeof part - 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One whole scrape on a connection of its own: milliseconds until the
// page is in, or -1 when it did not come whole within 10 s.
double scrapeMs(int port)
{
    auto t0 = std::chrono::steady_clock::now();
    Reply r = exchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 10);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    bool whole = r.ended && status(r) == "HTTP/1.1 200 OK" && r.data.find("qz_traps_dropped_total ") != std::string::npos;
    return whole ? ms : -1;
}

}  // namespace

// Clients that send half a request and wait hold no worker: scrapes go on
// as fast as without them. (Targets: bench_metrics; these bounds are
// generous for a loaded machine.)
TEST_F(MetricsHttp, HalfSentRequestsDoNotStallScrapes)
{
    std::vector<int> idle;
    for (int i = 0; i < 200; i++) {
        int fd = halfSentRequest(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    double ms = scrapeMs(port);
    EXPECT_GE(ms, 0) << "no page with 200 half-sent requests open";
    EXPECT_LT(ms, 5000);
    for (size_t i = 8; i < idle.size(); i++)
        close(idle[i]);
    idle.resize(8);

    std::vector<double> times;
    for (int i = 0; i < 100; i++)
        times.push_back(scrapeMs(port));
    std::sort(times.begin(), times.end());
    EXPECT_GE(times.front(), 0) << "a scrape failed with 8 half-sent requests open";
    EXPECT_LT(times[98], 1000) << "p99 with 8 half-sent requests open";
    printf("scrape with 200 half-sent requests open: %.1f ms; 100 scrapes with 8: p50 %.1f ms, p99 %.1f ms\n", ms,
           times[49], times[98]);
    for (int fd : idle)
        close(fd);
}

// An idle connection is closed after a short deadline, whether it said
// nothing or half a request.
TEST_F(MetricsHttp, IdleConnectionsAreClosedSoon)
{
    int silent = qzConnectLoopback(port), half = halfSentRequest(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    auto t0 = std::chrono::steady_clock::now();
    Reply a = readUntilClosed(silent, 20), b = readUntilClosed(half, 20);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(a.ended);
    EXPECT_TRUE(b.ended);
    EXPECT_LT(s, 15.0);
    close(silent);
    close(half);
    expectServing();
}
