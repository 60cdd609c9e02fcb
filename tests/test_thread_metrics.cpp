// Metrics from several threads: trap counting on the storage library's
// thread while pages are rendered and the text file is rewritten, and a
// refresh after an event showing in the page.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CEventInfo.h"
#include "qzlog.h"
#include "qzmetrics.h"
#include "qzpage.h"
#include "qzread.h"

namespace {

// Both drives start in state 24, so a drive page value other than 24 can only come from an
// injected change.
const char kHost[] = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 4},
  "drives": [{"deviceId": 8, "fwState": 24}, {"deviceId": 9, "fwState": 24}]}]}}})";

// The trap handler is handed over as a plain function and cannot capture a test's local object, so
// the object is reached through this pointer. While it is null, traps are not counted.
std::atomic<QzMetrics*> gMetrics{nullptr};

int onTrap(CEventInfo* e)
{
    if (QzMetrics* m = gMetrics.load())
        m->countEvent(e->m_EVT_SEV);
    return 0;
}

std::string tempDir()
{
    char tmpl[] = "/tmp/qzprom.XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A series that is absent gives -12345, which no test expects, so a missing series fails a
// comparison and is not mistaken for a count of 0.
double valueOf(const std::string& page, const std::string& series)
{
    qztest::Samples s = qztest::parsePage(page);
    auto it = s.values.find(series);
    return it == s.values.end() ? -12345 : it->second;
}

// One scrape on a connection of its own; the whole answer, or "" when
// nothing listens.
std::string scrape(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char req[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // The length leaves out the string's closing NUL. MSG_NOSIGNAL matters while the server is
        // stopping: a send on a closed connection then returns an error, where SIGPIPE would end
        // the test process.
        if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) == (ssize_t)(sizeof req - 1)) {
            char buf[65536];
            // The request asks for the connection to be closed, so the end of the answer is recv
            // returning 0. An error ends the loop too, and what has arrived so far is returned.
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                out.append(buf, (size_t)n);
        }
    }
    if (fd >= 0)
        close(fd);
    return out;
}

}  // namespace

// The HTTP server's thread renders pages while traps are counted on other
// threads, and stops with scrapes under way.
TEST(MetricsThreads, ScrapesOverHttpWhileTrapsAreCountedAndTheServerStops)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    QzMetricsOptions o;
    // Port 0 lets the kernel pick a free port, so the real number can be asked for only after
    // start.
    o.listen = "127.0.0.1:0";
    std::string err;
    ASSERT_TRUE(m.start(o, err)) << err;
    int port = m.listeningPort();
    std::atomic<int> whole{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&] {
            // An answer counts only if it contains the dropped-traps series; three threads with 20
            // scrapes each must give 60.
            for (int i = 0; i < 20; i++)
                if (scrape(port).find("qz_traps_dropped_total ") != std::string::npos)
                    whole++;
        });
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&m] {
            for (int i = 0; i < 3000; i++)
                m.countEvent(2);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(whole.load(), 60);
    EXPECT_EQ(valueOf(m.render(), "qz_events_total{severity=\"critical\"}"), 6000);

    std::atomic<bool> done{false};
    // These answers are not checked, since stop may cut any of them short. The flag is set only
    // after stop has returned, so scrapes keep coming during the whole shutdown.
    std::thread late([&] {
        while (!done)
            scrape(port);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.stop();
    done = true;
    late.join();
    // With the server stopped the connection is refused, which scrape reports as an empty string.
    EXPECT_EQ(scrape(port), "");
}

TEST(MetricsThreads, CountsFromManyThreadsWhilePagesAndTheTextfileAreWritten)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    std::string dir = tempDir();
    QzMetricsOptions o;
    o.textfileDir = dir;
    o.textfileIntervalSeconds = 1;
    std::string err;
    ASSERT_TRUE(m.start(o, err)) << err;

    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done)
            EXPECT_NE(m.render().find("qz_physical_drive_state"), std::string::npos);
    });
    std::vector<std::thread> counters;
    for (int t = 0; t < 4; t++)
        counters.emplace_back([&m, t] {
            // Each thread has a severity of its own, from -1 for t = 0 to 2 for t = 3, so a single
            // lost increment leaves that series below 5000.
            for (int i = 0; i < 5000; i++)
                m.countEvent(t - 1);  // progress, info, warning, critical
        });
    counters.emplace_back([&m] {
        for (int i = 0; i < 3000; i++)
            m.countTrapDropped();
    });
    for (auto& t : counters)
        t.join();
    // A rewrite after the counting, while pages are still being rendered.
    auto counted = [&](const std::string& page) {
        // A file that does not exist yet reads as an empty page, so its series do not match and
        // the polling goes on.
        for (const char* sev : {"progress", "info", "warning", "critical"})
            if (valueOf(page, std::string("qz_events_total{severity=\"") + sev + "\"}") != 5000)
                return false;
        return valueOf(page, "qz_traps_dropped_total") == 3000;
    };
    // The deadline only ends the polling; the expectations after it then name the series that fell
    // short.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!counted(readFile(dir + "/qz.prom")) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    renderer.join();

    std::string file = readFile(dir + "/qz.prom");
    for (const char* sev : {"progress", "info", "warning", "critical"})
        EXPECT_EQ(valueOf(file, std::string("qz_events_total{severity=\"") + sev + "\"}"), 5000) << sev;
    EXPECT_EQ(valueOf(file, "qz_traps_dropped_total"), 3000);
    qztest::CommandRun lint = qztest::promtoolCheck(file);
    EXPECT_EQ(lint.out, "");

    auto t0 = std::chrono::steady_clock::now();
    m.stop();
    // The bound is shorter than the 1 second interval, so a stop that sat out a full interval
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    unlink((dir + "/qz.prom").c_str());
    // rmdir succeeds only on an empty directory, so a temporary file left behind by a rewrite
    // makes this fail.
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "the directory holds more than the text file";
}

TEST(MetricsThreads, StopReturnsAtOnceWhateverTheInterval)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    std::string dir = tempDir();
    QzMetricsOptions o;
    o.textfileDir = dir;  // the default interval, 15 seconds
    std::string err;
    ASSERT_TRUE(m.start(o, err)) << err;
    struct stat st;
    // There is no polling here: the first write must be finished by the time start returns.
    EXPECT_EQ(stat((dir + "/qz.prom").c_str(), &st), 0);  // written at start
    EXPECT_FALSE(m.start(o, err));                         // once only
    auto t0 = std::chrono::steady_clock::now();
    m.stop();
    // Far below the interval: the writer is woken, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    unlink((dir + "/qz.prom").c_str());
    rmdir(dir.c_str());

    // A directory that cannot take the file: start fails and leaves no thread.
    QzMetrics n(getObjectHolderByName_c);
    o.textfileDir = dir + "/gone";
    EXPECT_FALSE(n.start(o, err));
    EXPECT_NE(err.find("gone"), std::string::npos) << err;
}

// The writer thread says when the file stops being written, once for each
// run of failures, through the tools' log.
TEST(MetricsThreads, ATextfileThatCannotBeWrittenIsLoggedOncePerRunOfFailures)
{
    qztest::start(kHost);
    std::mutex mutex;
    std::vector<QzLogEntry> lines;
    // The sink is called on the writer's thread, so the lines are shared and need the mutex.
    qzLogSetSink([&](const QzLogEntry& e) {
        std::lock_guard<std::mutex> l(mutex);
        lines.push_back(e);
    });
    auto logged = [&] {
        std::lock_guard<std::mutex> l(mutex);
        return lines.size();
    };
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200; i++) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    std::string dir = tempDir(), path = dir + "/qz.prom";
    QzMetrics m(getObjectHolderByName_c);
    QzMetricsOptions o;
    o.textfileDir = dir;
    o.textfileIntervalSeconds = 1;
    std::string err;
    ASSERT_TRUE(m.start(o, err)) << err;
    struct stat st;
    // Run 0 expects one line in total and run 1 expects two, so a successful write in between must
    // make the next failure be logged again.
    for (int run = 0; run < 2; run++) {
        // (A write under way may hold its temporary in the directory.)
        ASSERT_TRUE(waitFor([&] { return unlink(path.c_str()), rmdir(dir.c_str()) == 0; }));
        ASSERT_TRUE(waitFor([&] { return logged() == (size_t)run + 1; })) << "no line for the failure";
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two more failed writes
        ASSERT_EQ(logged(), (size_t)run + 1);
        {
            // The lock is confined to this block because logged() takes the same mutex, which
            // cannot be locked twice by one thread.
            std::lock_guard<std::mutex> l(mutex);
            EXPECT_EQ(lines.back().priority, LOG_WARNING);
            EXPECT_NE(lines.back().line.find("cannot create a file in " + dir), std::string::npos)
                << lines.back().line;
        }
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // The file's return proves that a write succeeded and ended this run of failures, before
        // the next pass removes the directory again.
        EXPECT_TRUE(waitFor([&] { return stat(path.c_str(), &st) == 0; })) << "not written again";
    }
    m.stop();
    // The sink refers to this test's local variables, so it is removed before they go out of
    // scope, and after stop has ended the writer.
    qzLogSetSink(nullptr);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(MetricsThreads, AFailedDriveShowsAfterTheRefreshAndItsTrapIsCounted)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    // Set before event processing starts, so that the first trap already finds the object.
    gMetrics = &m;
    ASSERT_EQ(startEventProcessing(onTrap, 0), 0u);
    const std::string state = "qz_physical_drive_state{controller=\"0\",device_id=\"9\"}";
    ASSERT_EQ(valueOf(m.render(), state), 24);
    // Class 2 is the severity counted as critical, and the change moves drive 9 from state 24 to
    // 17.
    ASSERT_EQ(kvsim_inject_event_json(R"({"library": 1, "controller": 0, "code": 114, "class": 2, "locale": "0x0002",
        "pd": {"deviceId": 9}, "prevState": 24, "newState": 17,
        "change": {"drives": [{"deviceId": 9, "fwState": 17}]}})"),
              0)
        << kvsim_last_error();
    std::string page;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        page = m.render();  // also while the refresh rebuilds the holders
        // A page that mixed old and new drive objects could list a series twice.
        EXPECT_EQ(qztest::parsePage(page).duplicates.size(), 0u);
    } while (valueOf(page, state) != 17 && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(valueOf(page, state), 17);
    EXPECT_EQ(valueOf(page, "qz_events_total{severity=\"critical\"}"), 1);
    EXPECT_EQ(valueOf(page, "qz_physical_drive_state{controller=\"0\",device_id=\"8\"}"), 24);
    // Event delivery is detached first, then the plug-in unloaded, and the pointer is cleared
    // before the local metrics object it refers to is destroyed.
    kvsim_events_detach();
    readyForUnload();
    gMetrics = nullptr;
}
