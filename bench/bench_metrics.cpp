// The /metrics page rendered from the holders: the large host (30
// controllers, hundreds of drives) and the default host.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include "kvsim.h"
#include "qzhttpget.h"
#include "qzmetrics.h"
#include "sasObjects.h"

namespace {

// The plug-in started once per process, on the fixture named.
void startOn(const char* fixture)
{
    static bool started = [fixture] {
        for (const char* lib : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"})
            if (!dlopen(lib, RTLD_NOW | RTLD_GLOBAL)) {
                fprintf(stderr, "bench: %s\n", dlerror());
                exit(1);
            }
        if (fixture && kvsim_load_fixture_file(fixture) != 0) {
            fprintf(stderr, "bench: %s: %s\n", fixture, kvsim_last_error());
            exit(1);
        }
        InitializeDll("1.0", "1.0");
        return true;
    }();
    (void)started;
}

// A label value or HELP text of the page with its escapes undone.
std::string unescaped(const std::string& s, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; i++) {
        if (s[i] == '\\' && i + 1 < to) {
            i++;
            out += s[i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// The families of a page as prometheus-cpp holds them.
std::vector<prometheus::MetricFamily> familiesOf(const std::string& page)
{
    std::vector<prometheus::MetricFamily> out;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("# HELP ", 0) == 0) {
            size_t name = l.find(' ', 7);
            out.emplace_back();
            out.back().name = l.substr(7, name - 7);
            out.back().help = unescaped(l, name + 1, l.size());
            continue;
        }
        if (l.rfind("# TYPE ", 0) == 0) {
            out.back().type = l.compare(l.size() - 8, 8, " counter") == 0 ? prometheus::MetricType::Counter
                                                                          : prometheus::MetricType::Gauge;
            continue;
        }
        prometheus::ClientMetric metric;
        size_t at = l.find('{');
        size_t blank = l.rfind(' ');
        if (at != std::string::npos) {
            at++;
            while (l[at] != '}') {
                size_t eq = l.find('=', at);
                size_t end = eq + 2;
                while (l[end] != '"')
                    end += l[end] == '\\' ? 2 : 1;
                metric.label.push_back({l.substr(at, eq - at), unescaped(l, eq + 2, end)});
                at = l[end + 1] == ',' ? end + 2 : end + 1;
            }
        }
        double v = strtod(l.c_str() + blank + 1, nullptr);
        if (out.back().type == prometheus::MetricType::Counter)
            metric.counter.value = v;
        else
            metric.gauge.value = v;
        out.back().metric.push_back(std::move(metric));
    }
    return out;
}

void BM_RenderPage(benchmark::State& state)
{
    QzMetrics m(getObjectHolderByName_c);
    size_t bytes = 0, series = 0;
    for (auto _ : state) {
        std::string page = m.render();
        bytes = page.size();
        benchmark::DoNotOptimize(page);
    }
    std::string page = m.render();
    for (size_t p = 0; p < page.size(); p = page.find('\n', p) + 1) {
        if (page[p] != '#')
            series++;
        if (page.find('\n', p) == std::string::npos)
            break;
    }
    CBaseHolder* drives = getObjectHolderByName_c(const_cast<char*>("DeviceHolder"));
    state.counters["drives"] = drives ? drives->getNoOfInstance() : 0;
    state.counters["series"] = (double)series;
    state.counters["bytes"] = (double)bytes;
}

}  // namespace

// The same page written by prometheus-cpp's serializer, from families
// made ready beforehand (read back from our page): the writing alone, for
// comparison with BM_RenderPage, which also reads every holder.
void BM_SerializeThePageWithPrometheusCpp(benchmark::State& state)
{
    QzMetrics m(getObjectHolderByName_c);
    std::vector<prometheus::MetricFamily> families = familiesOf(m.render());
    prometheus::TextSerializer serializer;
    size_t bytes = 0;
    for (auto _ : state) {
        std::string page = serializer.Serialize(families);
        bytes = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["bytes"] = (double)bytes;
}

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)std::ceil(p * (double)v.size()) - 1;
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

// Scrapes over HTTP while state.range(0) other clients hold a connection
// each with half a request sent ("GET /metrics HTTP/1.1" and a Host line,
// then nothing). Targets: with 200 such clients a scrape within 1 s; with 8,
// 100 scrapes in a row with p99 at most 50 ms.
void BM_ScrapeWithHalfSentRequests(benchmark::State& state)
{
    QzMetrics m(getObjectHolderByName_c);
    QzMetricsOptions o;
    o.listen = "127.0.0.1:0";
    std::string err;
    if (!m.start(o, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    std::vector<int> idle;
    const char part[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < state.range(0); i++) {
        int fd = qzConnectLoopback(m.listeningPort());
        if (fd < 0 || send(fd, part, sizeof part - 1, MSG_NOSIGNAL) != (ssize_t)(sizeof part - 1)) {
            state.SkipWithError("could not open the idle clients");
            break;
        }
        idle.push_back(fd);
    }
    std::vector<double> ms;
    std::string buf;
    size_t failed = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!qzScrapeMetrics(m.listeningPort(), buf))
            failed++;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    for (int fd : idle)
        close(fd);
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["failed"] = (double)failed;
    state.counters["bytes"] = (double)buf.size();
}

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeThePageWithPrometheusCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrapeWithHalfSentRequests)->Arg(0)->Arg(8)->Arg(200)->Iterations(100)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// First argument: a fixture file (default: the large host); "default" runs
// on the simulator's embedded default host.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* fixture = QZ_FIXTURE_DIR "/large.json";
    if (argc > 1)
        fixture = strcmp(argv[1], "default") == 0 ? nullptr : argv[1];
    startOn(fixture);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    readyForUnload();
    return 0;
}
