// The large simulated host (sim/fixtures/large.json: 30 controllers, 1920
// drives): every attribute of every object read once through the holders,
// and the latency of agent reads while the refresh thread re-collects
// everything with 1 ms per storage command.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "CEventInfo.h"
#include "QzCatalog.h"
#include "kvsim.h"
#include "sasObjects.h"

namespace {

// Both benchmarks read through the holders of one plug-in running in this process, which
// startLargeHost() brings up on first use. One reads the whole catalogue from a single thread; the
// other injects an event and times four reader threads until the simulator's command log shows the
// refresh to be through. The log and the simulated latency are shared by the whole process, so the
// log is cleared before it is counted and the latency is put back to 0 at the end.
char* name(const char* n) { return const_cast<char*>(n); }

void startLargeHost()
{
    // The static initialiser runs once, whichever benchmark comes first. A failure ends the
    // process, so callers have nothing to check.
    static bool started = [] {
        for (const char* lib : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"})
            if (!dlopen(lib, RTLD_NOW | RTLD_GLOBAL)) {
                fprintf(stderr, "bench: %s\n", dlerror());
                exit(1);
            }
        // The fixture goes in before InitializeDll, whose start-up collection reads it. The count
        // of 30 * 64 = 1920 drives is checked straight afterwards.
        if (kvsim_load_fixture_file(QZ_FIXTURE_DIR "/large.json") != 0) {
            fprintf(stderr, "bench: %s\n", kvsim_last_error());
            exit(1);
        }
        InitializeDll("1.0", "1.0");
        if (getObjectHolderByName_c(name("DeviceHolder"))->getNoOfInstance() != 30 * 64) {
            fprintf(stderr, "bench: the large host was not collected\n");
            exit(1);
        }
        kvsim_log_clear();
        return true;
    }();
    (void)started;
}

// One read of every attribute of every object of every registry holder.
int64_t readEverything()
{
    int v = 0;
    float f = 0;
    char buf[512];
    int64_t reads = 0;
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& info = kQzHolders[k];
        CBaseHolder* h = getObjectHolderByName_c(name(info.holderName));
        int n = h->getNoOfInstance();
        for (int i = 0; i < n; i++)
            for (size_t a = 0; a < info.attrCount; a++) {
                const QzAttrInfo& attr = info.attrs[a];
                int rc;
                // The type of the third argument picks the getValueByIndex overload, so it has to
                // follow the catalogue's kind. Whatever is neither integer nor text is read as a
                // float.
                if (attr.kind == QZ_KIND_INT)
                    rc = h->getValueByIndex(i, name(attr.name), v);
                else if (attr.kind == QZ_KIND_TEXT)
                    rc = h->getValueByIndex(i, name(attr.name), buf);
                else
                    rc = h->getValueByIndex(i, name(attr.name), f);
                benchmark::DoNotOptimize(rc);
                reads++;
            }
    }
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(buf);
    return reads;
}

void BM_EveryAttributeOfTheLargeHost(benchmark::State& state)
{
    startLargeHost();
    int64_t reads = 0;
    for (auto _ : state)
        reads += readEverything();
    state.SetItemsProcessed(reads);
    // Passes read the same number of attributes while the host stands still, so the division is
    // exact.
    state.counters["reads_per_pass"] = (double)(reads / (int64_t)state.iterations());
}

int noTrap(CEventInfo*) { return 0; }

// Four agent threads read drive attributes while the refresh thread
// re-collects every holder, each storage command taking 1 ms; the latency
// of each read from the event to the end of the refresh.
void BM_ReaderLatencyDuringRefresh(benchmark::State& state)
{
    startLargeHost();
    if (startEventProcessing(noTrap, 0) != 0) {
        state.SkipWithError("event registration failed");
        return;
    }
    // Set after start-up, so the first collection is not slowed down.
    kvsim_set_latency(KVSIM_ALL_COMMANDS, 1);
    const char* const attrs[] = {"m_npdState", "m_nmediaErrCount", "m_nDevIndex", "m_nadpID"};
    for (auto _ : state) {
        // Topology commands left over from an earlier refresh would end the wait below at once.
        kvsim_log_clear();
        std::atomic<bool> stop{false};
        // One vector per thread, so recording a sample needs no lock that could disturb the
        // timings.
        std::vector<std::vector<double>> lat(4);
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; t++)
            readers.emplace_back([&, t] {
                CBaseHolder* h = getObjectHolderByName_c(name("DeviceHolder"));
                unsigned seed = 12345u + (unsigned)t;
                // Room for 1,048,576 samples, 8 MiB per thread, so that the vector does not
                // reallocate before then.
                lat[(size_t)t].reserve(1 << 20);
                while (!stop.load(std::memory_order_relaxed)) {
                    // Unsigned overflow wraps, and the fixed seeds give each thread its own
                    // repeatable sequence. Bits 8 and up choose the drive, bits 4 and 5 the
                    // attribute: 0x12345 gives drive 0x123 = 291 and attribute 0, m_npdState.
                    seed = seed * 1103515245u + 12345u;
                    int index = (int)((seed >> 8) % (30 * 64));
                    int v = 0;
                    auto t0 = std::chrono::steady_clock::now();
                    int rc = h->getValueByIndex(index, name(attrs[(seed >> 4) & 3]), v);
                    auto t1 = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(rc);
                    lat[(size_t)t].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                }
            });
        auto begin = std::chrono::steady_clock::now();
        KV_EVENT_DETAIL_T ev;
        memset(&ev, 0, sizeof ev);
        ev.ctrlId = KV_MAKE_CTRL_ID(1, 0);
        ev.evtDetail.code = 5;  // no kind named: every collector
        kvsim_inject_event(&ev, sizeof ev);
        // The walk of the topology comes last in a refresh.
        while (kvsim_log_count_of(KV_GET_TOPOLOGY, KVSIM_ANY_CTRL) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A command in the log does not mean that its result is published yet, so the readers run
        // on a little. The pause is included in refresh_s.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        // The joins make the readers' samples visible to this thread, which is why a relaxed stop
        // flag is enough.
        for (std::thread& r : readers)
            r.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

        std::vector<double> all;
        for (auto& l : lat)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // Rounds down to a sample that was really taken: of 1001 sorted values, p99 is all[990].
        auto at = [&](double q) { return all.empty() ? 0.0 : all[(size_t)(q * (double)(all.size() - 1))]; };
        state.counters["refresh_s"] = seconds;
        state.counters["reads"] = (double)all.size();
        state.counters["p50_ns"] = at(0.50);
        state.counters["p99_ns"] = at(0.99);
        state.counters["max_ns"] = all.empty() ? 0.0 : all.back();
        state.counters["commands"] = kvsim_log_count();
    }
    kvsim_set_latency(KVSIM_ALL_COMMANDS, 0);
}

}  // namespace

BENCHMARK(BM_EveryAttributeOfTheLargeHost)->Unit(benchmark::kMillisecond);
// One iteration is one whole refresh, during which the readers gather their many samples.
BENCHMARK(BM_ReaderLatencyDuringRefresh)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
