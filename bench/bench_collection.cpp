// The full collection of start-up (every collector in start-up order, one
// publication) on hosts of 1 to 30 controllers of the large host's shape,
// with no latency: the time per drive should not grow with the host.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "QzCollection.h"
#include "kvsim.h"
#include "sasObjects.h"

namespace {

// The first `n` controllers of the large host, alternating between the
// libraries as its generator does.
std::string hostOf(int n)
{
    static nlohmann::json large = [] {
        std::ifstream in(QZ_FIXTURE_DIR "/large.json");
        return nlohmann::json::parse(in);
    }();
    nlohmann::json host = large;
    auto& l1 = host["libraries"]["libkovanaqz"]["controllers"];
    auto& l2 = host["libraries"]["libkovanaqz-2"]["controllers"];
    l1.erase(l1.begin() + (n + 1) / 2, l1.end());
    l2.erase(l2.begin() + n / 2, l2.end());
    return host.dump();
}

void start()
{
    static bool started = [] {
        for (const char* lib : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"})
            if (!dlopen(lib, RTLD_NOW | RTLD_GLOBAL)) {
                fprintf(stderr, "bench: %s\n", dlerror());
                exit(1);
            }
        InitializeDll("1.0", "1.0");
        return true;
    }();
    (void)started;
}

void BM_FullCollection(benchmark::State& state)
{
    start();
    int controllers = (int)state.range(0);
    if (kvsim_load_fixture_json(hostOf(controllers).c_str()) != 0) {
        state.SkipWithError(kvsim_last_error());
        return;
    }
    InitializeLibrary();
    // The simulator's command log is not the plug-in's cost.
    kvsim_set_logging(0);
    for (auto _ : state) {
        qzRunCollection(qzCollectInStartUpOrder);
    }
    kvsim_set_logging(1);
    int drives = gCDeviceHolder.getNoOfInstance();
    if (drives != 64 * controllers)
        state.SkipWithError("not every drive was collected");
    state.counters["drives"] = drives;
    state.counters["per_drive"] =
        benchmark::Counter((double)drives * (double)state.iterations(), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FullCollection)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(30)->MinTime(1.0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
