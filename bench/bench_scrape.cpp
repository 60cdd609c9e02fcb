// The CPU that one scrape of /metrics costs the qzagentd process: the real
// daemon (no SNMP) on the default host and on the large host, scraped over
// HTTP; its CPU time is that of all its threads (/proc/PID/task/*/schedstat)
// over the scrapes, divided by their number. Target: at most 2 ms for the
// default host.
#include <dirent.h>
#include <stdio.h>

#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#define QZSTACK_CHECK(cond, msg)                                              \
    do {                                                                      \
        if (!(cond))                                                          \
            fprintf(stderr, "bench_scrape: %s\n", std::string(msg).c_str()); \
    } while (0)
#include "qzstack.h"
#include "qzhttpget.h"

namespace {

struct Agent {
    pid_t pid = -1;
    int port = -1;
    std::string fixture, log;
};

std::map<int, Agent> gAgents;

// CPU time of every thread of `pid`, in nanoseconds.
double cpuNs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ns += atof(qzstack::readFile(dir + "/" + e->d_name + "/schedstat").c_str());
        closedir(d);
    }
    return ns;
}

// The host's qzagentd, started on first use (without the host's timeline,
// so that no event refresh falls into the scrapes) and stopped at exit.
Agent* agent(int host)
{
    auto it = gAgents.find(host);
    if (it != gAgents.end())
        return it->second.pid > 0 ? &it->second : nullptr;
    Agent& g = gAgents[host];
    nlohmann::json d = nlohmann::json::parse(
        qzstack::readFile(std::string(QZ_FIXTURE_DIR "/") + (host == 0 ? "default.json" : "large.json")));
    d.erase("timeline");
    char dir[] = "/tmp/qzbench.XXXXXX";
    if (!mkdtemp(dir))
        return nullptr;
    g.fixture = std::string(dir) + "/host.json";
    g.log = std::string(dir) + "/qzagentd.log";
    qzstack::writeFile(g.fixture, d.dump());
    g.port = qzstack::freePort(SOCK_STREAM);
    g.pid = qzstack::spawn({QZ_BIN_DIR "/qzagentd", "--no-snmp", "--metrics-listen", "127.0.0.1:" + std::to_string(g.port),
                            "--fixture", g.fixture},
                           {}, g.log);
    std::string buf;
    if (!qzstack::waitFor([&] { return qzScrapeMetrics(g.port, buf); }, qzstack::kWaitMs)) {
        fprintf(stderr, "bench_scrape: qzagentd did not answer\n%s\n", qzstack::readFile(g.log).c_str());
        qzstack::stopPid(g.pid, SIGKILL);
        return nullptr;
    }
    return &g;
}

void BM_AgentCpuPerScrape(benchmark::State& state)
{
    Agent* g = agent((int)state.range(0));
    if (!g) {
        state.SkipWithError("qzagentd did not start");
        return;
    }
    std::string buf;
    size_t failed = 0;
    double ns0 = cpuNs(g->pid);
    for (auto _ : state)
        if (!qzScrapeMetrics(g->port, buf))
            failed++;
    double ns = cpuNs(g->pid) - ns0;
    state.counters["agent_cpu_ms"] = ns / 1e6 / (double)state.iterations();
    state.counters["failed"] = (double)failed;
    state.counters["bytes"] = (double)buf.size();
    state.SetLabel(state.range(0) == 0 ? "default host" : "large host");
}

}  // namespace

BENCHMARK(BM_AgentCpuPerScrape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& a : gAgents)
        if (a.second.pid > 0) {
            qzstack::stopPid(a.second.pid);
            std::string dir = a.second.fixture.substr(0, a.second.fixture.rfind('/'));
            unlink(a.second.fixture.c_str());
            unlink(a.second.log.c_str());
            rmdir(dir.c_str());
        }
    return 0;
}
