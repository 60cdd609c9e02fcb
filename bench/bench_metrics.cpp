// The /metrics page rendered from the holders: the large host (30
// controllers, hundreds of drives) and the default host.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <benchmark/benchmark.h>

#include "kvsim.h"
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

// The same into one buffer kept from page to page, as the HTTP server's
// workers and the text file writer do.
void BM_RenderPageReusingTheBuffer(benchmark::State& state)
{
    QzMetrics m(getObjectHolderByName_c);
    std::string page;
    for (auto _ : state) {
        m.render(page);
        benchmark::DoNotOptimize(page);
    }
    state.counters["bytes"] = (double)page.size();
}

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPageReusingTheBuffer)->Unit(benchmark::kMillisecond);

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
