// Attribute reads through the "Adapter" holder of the default host: a
// locked integer and text read for a name early and one late in the class,
// and every attribute of one controller.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "QzCatalog.h"
#include "kvsim.h"
#include "sasObjects.h"

namespace {

char* name(const char* n) { return const_cast<char*>(n); }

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

void BM_EveryAttribute(benchmark::State& state)
{
    CBaseHolder* h = adapters();
    const QzHolderInfo* info = nullptr;
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (std::string(kQzHolders[k].holderName) == "Adapter")
            info = &kQzHolders[k];
    int v = 0;
    char buf[512];
    for (auto _ : state) {
        for (size_t i = 0; i < info->attrCount; i++) {
            const QzAttrInfo& a = info->attrs[i];
            int rc = a.kind == QZ_KIND_INT ? h->getValueByIndex(0, name(a.name), v)
                                           : h->getValueByIndex(0, name(a.name), buf);
            benchmark::DoNotOptimize(rc);
        }
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)info->attrCount);
}

}  // namespace

BENCHMARK_CAPTURE(BM_IntRead, early_m_nSeqNumber, "m_nSeqNumber");
BENCHMARK_CAPTURE(BM_IntRead, late_m_nspinDownTime, "m_nspinDownTime");
BENCHMARK_CAPTURE(BM_TextRead, early_m_szVendorId, "m_szVendorId");
BENCHMARK_CAPTURE(BM_TextRead, late_m_szAdapterStatus, "m_szAdapterStatus");
BENCHMARK(BM_EveryAttribute);

BENCHMARK_MAIN();
