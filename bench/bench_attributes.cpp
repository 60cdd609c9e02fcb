// Attribute reads through the "Adapter" holder of the default host: a
// locked integer read for a name early and one late in the class, text
// reads, every attribute of one controller; and, side by side, the same
// locked read with the look-up done as a strcmp chain over the class's
// names in declaration order (the shape without a table). The ratio of the
// two for the late name is printed at the end.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CAdapter.h"
#include "QzCatalog.h"
#include "kvsim.h"
#include "sasObjects.h"

namespace {

char* name(const char* n) { return const_cast<char*>(n); }

const char kEarly[] = "m_nSeqNumber";
const char kLate[] = "m_nspinDownTime";

CBaseHolder* adapters()
{
    static CBaseHolder* holder = [] {
        for (const char* lib : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"})
            if (!dlopen(lib, RTLD_NOW | RTLD_GLOBAL)) {
                fprintf(stderr, "bench: %s\n", dlerror());
                exit(1);
            }
        InitializeDll("1.0", "1.0");
        CBaseHolder* h = getObjectHolderByName_c(name("Adapter"));
        if (!h || h->getNoOfInstance() < 1) {
            fprintf(stderr, "bench: no controller collected\n");
            exit(1);
        }
        return h;
    }();
    return holder;
}

const QzHolderInfo& adapterInfo()
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (strcmp(kQzHolders[k].holderName, "Adapter") == 0)
            return kQzHolders[k];
    abort();
}

void BM_IntRead(benchmark::State& state, const char* attr)
{
    CBaseHolder* h = adapters();
    int v = 0;
    for (auto _ : state) {
        int rc = h->getValueByIndex(0, name(attr), v);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(v);
    }
}

void BM_TextRead(benchmark::State& state, const char* attr)
{
    CBaseHolder* h = adapters();
    char buf[512];
    for (auto _ : state) {
        int rc = h->getValueByIndex(0, name(attr), buf);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buf);
    }
}

// The same locked read with a strcmp chain in place of the table: the
// name's position among the integer names in declaration order, then the
// field through the class's own table entry (found once, outside the loop).
void BM_StrcmpChainIntRead(benchmark::State& state, const char* attr)
{
    adapters();
    const QzHolderInfo& info = adapterInfo();
    std::vector<const char*> ints;
    for (size_t i = 0; i < info.attrCount; i++)
        if (info.attrs[i].kind == QZ_KIND_INT)
            ints.push_back(info.attrs[i].name);
    std::vector<int*> fields;
    CAdapter* obj = (CAdapter*)gCAdapterHolder.objectAt(0);
    for (const char* n : ints)
        fields.push_back(CAdapter::attributes().intField(*obj, n));
    int v = 0;
    for (auto _ : state) {
        SyncForRead();
        const char* volatile fresh = attr;  // a name the compiler cannot see
        const char* n = fresh;
        int rc = -1;
        for (size_t i = 0; i < ints.size(); i++)
            if (strcmp(ints[i], n) == 0) {
                v = fields[i] ? *fields[i] : 0;
                rc = 1;
                break;
            }
        ReleaseSyncForRead();
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(v);
    }
}

void BM_EveryAttribute(benchmark::State& state)
{
    CBaseHolder* h = adapters();
    const QzHolderInfo& info = adapterInfo();
    int v = 0;
    char buf[512];
    for (auto _ : state) {
        for (size_t i = 0; i < info.attrCount; i++) {
            const QzAttrInfo& a = info.attrs[i];
            int rc = a.kind == QZ_KIND_INT ? h->getValueByIndex(0, name(a.name), v)
                                           : h->getValueByIndex(0, name(a.name), buf);
            benchmark::DoNotOptimize(rc);
        }
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)info.attrCount);
}

// Keeps each run's time per iteration, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK_CAPTURE(BM_IntRead, early, kEarly);
BENCHMARK_CAPTURE(BM_IntRead, late, kLate);
BENCHMARK_CAPTURE(BM_StrcmpChainIntRead, early, kEarly);
BENCHMARK_CAPTURE(BM_StrcmpChainIntRead, late, kLate);
BENCHMARK_CAPTURE(BM_TextRead, early_m_szVendorId, "m_szVendorId");
BENCHMARK_CAPTURE(BM_TextRead, late_m_szAdapterStatus, "m_szAdapterStatus");
BENCHMARK(BM_EveryAttribute);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* which : {"early", "late"}) {
        // The median of repeated runs when there is one.
        auto pick = [&](std::string n) {
            auto it = reporter.times.find(n + "_median");
            return it != reporter.times.end() ? it : reporter.times.find(n);
        };
        auto table = pick(std::string("BM_IntRead/") + which);
        auto chain = pick(std::string("BM_StrcmpChainIntRead/") + which);
        if (table != reporter.times.end() && chain != reporter.times.end() && table->second > 0)
            printf("locked integer read, %s name: table %.1f ns, strcmp chain %.1f ns, chain/table %.2fx\n", which,
                   table->second, chain->second, chain->second / table->second);
    }
    benchmark::Shutdown();
    return 0;
}
