// qzagentd's event log under a burst: 10,000 trap records arrive at once
// (a producer thread fills the trap queue as the storage library's thread
// would) and are numbered and written batch by batch, as the log's thread
// does. Reported: the cost per event (its batch's time over the batch's
// size) at p50/p99, the time until the whole burst is logged, and the
// write-back of the WAL that follows it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "qzeventlog.h"
#include "qzlog.h"

namespace {

double nowUs()
{
    using namespace std::chrono;
    return duration_cast<duration<double, std::micro>>(steady_clock::now().time_since_epoch()).count();
}

QzTrapRecord record(int i)
{
    QzTrapRecord r;
    r.code = 114;
    r.severity = 2;
    r.message = "Drive " + std::to_string(i % 64) + " (enclosure 1, slot 1) failed";
    r.timeMs = (int64_t)time(nullptr) * 1000;
    const char* names[] = {"atAdpNumber", "pdID", "pdEncIndex", "pdSlotNo", "pdOldState", "pdNewState"};
    for (const char* n : names) {
        QzTrapRecord::Var v;
        v.name = n;
        v.number = i % 100;
        r.vars.push_back(v);
    }
    return r;
}

void BM_LogBurst(benchmark::State& state)
{
    const int burst = (int)state.range(0);
    std::vector<double> perEvent;
    double totalMs = 0, checkpointMs = 0;
    for (auto _ : state) {
        char dir[] = "/tmp/qzbenchlog.XXXXXX";
        if (!mkdtemp(dir)) {
            state.SkipWithError("no temporary directory");
            return;
        }
        QzEventLogOptions o;
        o.path = std::string(dir) + "/events.db";
        std::string msg;
        QzEventLog log;
        if (log.open(o, msg) != QzEventLog::OPENED) {
            state.SkipWithError(msg.c_str());
            return;
        }
        QzTrapQueue in((size_t)burst);
        in.open(msg);
        double t0 = nowUs();
        std::thread producer([&] {
            for (int i = 0; i < burst; i++)
                in.push(record(i));
        });
        int logged = 0;
        while (logged < burst) {
            std::vector<QzTrapRecord> b = QzEventLog::takeBatch(in);
            if (b.empty()) {
                std::this_thread::yield();
                continue;
            }
            double b0 = nowUs();  // the batching wait is not the log's cost
            log.logBatch(b);
            double each = (nowUs() - b0) / (double)b.size();
            perEvent.insert(perEvent.end(), b.size(), each);
            logged += (int)b.size();
        }
        totalMs += (nowUs() - t0) / 1000;
        double c0 = nowUs();
        log.checkpoint();  // when the burst is over, as the log's thread does
        checkpointMs += (nowUs() - c0) / 1000;
        producer.join();
        if (log.counts().writeFailures)
            state.SkipWithError("the log did not take every record");
        system((std::string("rm -rf ") + dir).c_str());
    }
    std::sort(perEvent.begin(), perEvent.end());
    auto pct = [&](double p) {
        return perEvent.empty() ? 0 : perEvent[std::min(perEvent.size() - 1, (size_t)(p * (double)perEvent.size()))];
    };
    state.counters["p50_us_per_event"] = pct(0.50);
    state.counters["p99_us_per_event"] = pct(0.99);
    state.counters["max_us_per_event"] = perEvent.empty() ? 0 : perEvent.back();
    state.counters["burst_logged_ms"] = totalMs / (double)state.iterations();
    state.counters["checkpoint_ms"] = checkpointMs / (double)state.iterations();
}
BENCHMARK(BM_LogBurst)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
