// Load/unload soak: in one process, load the plug-in by path, start it up,
// start event processing, deliver a few events, shut it down and unload it,
// again and again. After every cycle it measures the threads, open files,
// mappings of the plug-in and of the storage libraries, and the heap in use
// (the simulator's command log is emptied first, so that only what the
// cycle left behind counts), and fails on any growth.
//
//   qzsoak [CYCLES]    (default 1000)
#include <dirent.h>
#include <errno.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CEventInfo.h"
#include "kovanaqz/event.h"
#include "kovanaqz/kovana.h"
#include "kvsim.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZ_SOAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZ_SOAK_SANITIZER 1
#endif
#endif
#ifdef QZ_SOAK_SANITIZER
// The sanitizer owns the allocator and counts the live bytes itself.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
// Heap in use, counted exactly: every allocation of the process (the
// plug-in's, the C++ runtime's, the loader's) passes through these
// replacements of the C library's allocator, which keep the usable size of
// the live blocks.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long long> gLiveBytes{0};

void* counted(void* p)
{
    if (p)
        gLiveBytes += (long long)malloc_usable_size(p);
    return p;
}
}  // namespace

extern "C" {
void* malloc(size_t n) { return counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t m) { return counted(__libc_calloc(n, m)); }
void* memalign(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
void* aligned_alloc(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
void* valloc(size_t n) { return counted(__libc_memalign((size_t)sysconf(_SC_PAGESIZE), n)); }
void* pvalloc(size_t n)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return counted(__libc_memalign(page, (n + page - 1) / page * page));
}
int posix_memalign(void** out, size_t a, size_t n)
{
    void* p = counted(__libc_memalign(a, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p)
{
    if (p)
        gLiveBytes -= (long long)malloc_usable_size(p);
    __libc_free(p);
}
void* realloc(void* p, size_t n)
{
    long long before = p ? (long long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q || n == 0)
        gLiveBytes -= before;
    return counted(q);
}
}
#endif

namespace {

const char kPluginPath[] = QZ_LIB_DIR "/libsas_qz_objects.so.1";
const char kFirstLib[] = QZ_STORAGE_DIR "/libkovanaqz.so";
const char kSecondLib[] = QZ_STORAGE_DIR "/libkovanaqz-2.so";

std::atomic<int> gTraps{0};

int countTrap(CEventInfo*)
{
    gTraps++;
    return 0;
}

struct Sample {
    int threads;
    int files;
    int pluginMaps;
    int storageMaps;
    long long heap;
};

int countDir(const char* path)
{
    DIR* d = opendir(path);
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

long long heapInUse()
{
#ifdef QZ_SOAK_SANITIZER
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    return gLiveBytes.load();
#endif
}

Sample measure()
{
    Sample s{};
    // Counted before the heap: the reads below allocate and free.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libsas_qz_objects.so") != std::string::npos)
            s.pluginMaps++;
        if (line.find("/libkovanaqz") != std::string::npos)
            s.storageMaps++;
    }
    maps.close();
    s.threads = countDir("/proc/self/task");
    s.files = countDir("/proc/self/fd") - 1;  // the directory being read
    s.heap = heapInUse();
    return s;
}

template <class F>
bool waitFor(F cond, int ms)
{
    for (int i = 0; i < ms && !cond(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

void inject(U32 code, U16 locale, U32 ctrlId)
{
    KV_EVENT_DETAIL_T e;
    memset(&e, 0, sizeof e);
    e.ctrlId = ctrlId;
    e.evtDetail.code = code;
    e.evtDetail.cl.locale = locale;
    snprintf(e.evtDetail.description, sizeof e.evtDetail.description, "soak event %u", (unsigned)code);
    kvsim_inject_event(&e, sizeof e);
}

struct Plugin {
    void* handle = nullptr;
    bool (*InitializeDll)(const char*, const char*) = nullptr;
    void (*readyForUnload)() = nullptr;
    unsigned long (*startEventProcessing)(int (*)(CEventInfo*), int) = nullptr;
};

// One load-to-unload cycle; false with a message on the way.
bool cycle(std::string& why)
{
    void* first = dlopen(kFirstLib, RTLD_NOW | RTLD_GLOBAL);
    void* second = dlopen(kSecondLib, RTLD_NOW | RTLD_GLOBAL);
    if (!first || !second) {
        why = std::string("cannot load the storage libraries: ") + dlerror();
        return false;
    }
    Plugin p;
    p.handle = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
    if (!p.handle) {
        why = std::string("cannot load the plug-in: ") + dlerror();
        return false;
    }
    p.InitializeDll = (decltype(p.InitializeDll))dlsym(p.handle, "InitializeDll");
    p.readyForUnload = (decltype(p.readyForUnload))dlsym(p.handle, "readyForUnload");
    p.startEventProcessing = (decltype(p.startEventProcessing))dlsym(p.handle, "startEventProcessing");
    if (!p.InitializeDll || !p.readyForUnload || !p.startEventProcessing) {
        why = "the plug-in lacks an entry point";
        return false;
    }
    p.InitializeDll("1.0", "1.0");
    // From here on only the plug-in holds the storage libraries, as in an
    // agent: its shutdown unloads them.
    dlclose(first);
    dlclose(second);

    gTraps = 0;
    if (p.startEventProcessing(countTrap, 0) != 0) {
        why = "startEventProcessing failed";
        return false;
    }
    // A drive, a battery and a controller event: between them they call
    // for every collector.
    inject(114, VX_EVT_LOCALE_PD, KV_MAKE_CTRL_ID(1, 0));
    inject(9, VX_EVT_LOCALE_BBU, KV_MAKE_CTRL_ID(2, 0));
    inject(40, VX_EVT_LOCALE_CTRL, KV_MAKE_CTRL_ID(1, 0));
    bool delivered = waitFor([] { return gTraps.load() == 3; }, 5000);
    p.readyForUnload();
    if (!delivered) {
        why = "the events did not reach the agent's callback (" + std::to_string(gTraps.load()) + " of 3)";
        return false;
    }
    if (dlclose(p.handle) != 0) {
        why = std::string("dlclose: ") + dlerror();
        return false;
    }
    if (dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD)) {
        why = "the plug-in stays loaded after dlclose";
        return false;
    }
    return true;
}

void print(const char* what, int n, const Sample& s)
{
    printf("%s %d: threads %d, files %d, plug-in mappings %d, storage mappings %d, heap %lld bytes\n", what, n,
           s.threads, s.files, s.pluginMaps, s.storageMaps, s.heap);
}

}  // namespace

int main(int argc, char** argv)
{
    long cycles = argc > 1 ? strtol(argv[1], nullptr, 10) : 1000;
    if (cycles < 2) {
        fprintf(stderr, "usage: qzsoak [CYCLES]   (at least 2)\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The first line also gives stdout its buffer, before anything is measured.
    printf("qzsoak: %ld cycles of load, start-up, events, shutdown, unload\n", cycles);

    // The default host without its timeline: only the injected events happen.
    nlohmann::json host = nlohmann::json::parse(kvsim_default_fixture());
    host.erase("timeline");
    if (kvsim_load_fixture_json(host.dump().c_str()) != 0) {
        fprintf(stderr, "qzsoak: fixture: %s\n", kvsim_last_error());
        return 1;
    }

    Sample base{}, last{};
    long long heapMax = 0;
    std::vector<long long> heaps;  // after each cycle from the second on
    heaps.reserve((size_t)cycles);  // before anything is measured
    auto t0 = std::chrono::steady_clock::now();
    for (long n = 1; n <= cycles; n++) {
        std::string why;
        if (!cycle(why)) {
            fprintf(stderr, "qzsoak: cycle %ld: %s\n", n, why.c_str());
            return 1;
        }
        if (kvsim_events_wait_idle(5000) != 0) {
            fprintf(stderr, "qzsoak: cycle %ld: the simulator's events did not settle\n", n);
            return 1;
        }
        kvsim_log_clear();
        last = measure();
        if (n == 1) {
            base = last;
            heapMax = last.heap;
            print("after cycle", 1, base);
            if (base.pluginMaps != 0 || base.storageMaps != 0) {
                fprintf(stderr, "qzsoak: the plug-in or a storage library is still mapped after unloading\n");
                return 1;
            }
            continue;
        }
        if (last.heap > heapMax)
            heapMax = last.heap;
        heaps.push_back(last.heap);
        // A joined thread can stay listed for a moment after it ended: growth
        // counts when it lasts.
        auto grown = [&] {
            return last.threads > base.threads || last.files > base.files || last.pluginMaps > 0 ||
                   last.storageMaps > 0;
        };
        for (int retry = 0; retry < 200 && grown(); retry++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            last = measure();
        }
        if (grown()) {
            print("growth after cycle", (int)n, last);
            print("against cycle", 1, base);
            return 1;
        }
        if (n % 100 == 0)
            print("after cycle", (int)n, last);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A leak grows the heap all along; a buffer that grows once to a new
    // high-water mark (a burst of events under load) is a single step. So the
    // growth counts as the smaller of the rises between the highest heaps of
    // three successive thirds of the run.
    double perCycle = 0;
    size_t third = heaps.size() / 3;
    if (third > 0) {
        auto highest = [&](size_t from) {
            return *std::max_element(heaps.begin() + (long)from, heaps.begin() + (long)(from + third));
        };
        long long h1 = highest(0), h2 = highest(third), h3 = highest(heaps.size() - third);
        perCycle = (double)std::min(h2 - h1, h3 - h2) / (double)third;
        if (perCycle < 0)
            perCycle = 0;
    }
    print("after cycle", (int)cycles, last);
    printf("%ld cycles in %.1f s; heap growth after the first cycle: %lld bytes, steady growth %.3f per cycle, highest %lld\n",
           cycles, seconds, last.heap - base.heap, perCycle, heapMax);
#ifdef QZ_SOAK_SANITIZER
    // Under a sanitizer the C library's exit-handler blocks of each load are
    // not reused, which shows as heap growth that a plain build does not
    // have: the figure is reported, the plain builds enforce it.
    printf("heap growth not checked under a sanitizer\n");
    perCycle = 0;
#endif
    if (perCycle >= 1.0) {
        fprintf(stderr, "qzsoak: the heap grows by %.3f bytes per cycle\n", perCycle);
        return 1;
    }
    printf("no growth\n");
    return 0;
}
