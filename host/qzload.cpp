#include "qzload.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CDataCollector.h"
#include "qzlog.h"

namespace {

bool fileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

template <class F>
bool resolve(void* h, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(h, name));
    return out != nullptr;
}

}  // namespace

std::string qzExeDir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

const QzHolderInfo* qzFindHolder(const std::string& name)
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (name == kQzHolders[k].holderName)
            return &kQzHolders[k];
    return nullptr;
}

const QzAttrInfo* qzFindAttr(const QzHolderInfo& h, const std::string& name)
{
    for (size_t i = 0; i < h.attrCount; i++)
        if (name == h.attrs[i].name)
            return &h.attrs[i];
    return nullptr;
}

QzOptionTable qzLoadOptionTable(QzLoadOptions& o)
{
    return {
        {"fixture", 0, "FILE", "run on the simulated host described by FILE", qzTakeText(o.fixture)},
        {"plugin", 0, "PATH",
         "the plug-in (default: ../lib/libsas_qz_objects.so.1 beside the program\n"
         "when it is there, else libsas_qz_objects.so.1 through the dynamic loader)",
         qzTakeText(o.plugin)},
        {"storage-libs", 0, "DIR",
         "load " QZ_STORAGE_LIBRARY_1 " and " QZ_STORAGE_LIBRARY_2 " from DIR first\n(default: ../storage beside the program)",
         qzTakeText(o.storage)},
        {"module-version", 0, "V", "first argument of InitializeDll", qzTakeText(o.moduleVersion)},
        {"mib-version", 0, "V", "second argument of InitializeDll", qzTakeText(o.mibVersion)},
    };
}

std::string qzEventStartStatus(unsigned long status)
{
    char buf[64];
    snprintf(buf, sizeof buf, "0x%lx%s", status, status == QZ_ERR_NO_CONTROLLERS ? " (no controllers)" : "");
    return buf;
}

QzPlugin::~QzPlugin() { close(); }

QzLoadStatus QzPlugin::open(const QzLoadOptions& opt, std::string& err)
{
    QzLoadOptions o = opt;
    std::string dir = qzExeDir();
    // Beside the program in a build tree; an installed program finds the
    // plug-in by its SONAME through the dynamic loader.
    if (o.plugin.empty()) {
        o.plugin = dir + "/../lib/libsas_qz_objects.so.1";
        if (!fileExists(o.plugin))
            o.plugin = "libsas_qz_objects.so.1";
    }
    if (o.storage.empty())
        o.storage = dir + "/../storage";

    // The storage libraries by path, so that the plug-in's load by bare name
    // finds them, and with them the simulator's control interface. Released
    // once the plug-in holds them itself: as with any agent, its shutdown
    // unloads them, which ends their event delivery before the plug-in goes.
    std::vector<void*> storage;
    for (const char* name : {QZ_STORAGE_LIBRARY_1, QZ_STORAGE_LIBRARY_2}) {
        std::string path = o.storage + "/" + name;
        if (!fileExists(path))
            continue;
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (h)
            storage.push_back(h);
        else
            err += std::string("warning: ") + dlerror() + "\n";
    }
    auto release = [&]() {
        for (void* h : storage)
            dlclose(h);
        storage.clear();
    };
    auto fail = [&](QzLoadStatus st, const std::string& msg) {
        err = msg;
        if (sim)
            dlclose(sim);
        sim = nullptr;
        release();
        return st;
    };
    std::string fixtureError;
    if (!openSimulator(o.fixture, fixtureError))
        return fail(QZ_LOAD_FIXTURE, fixtureError);

    handle = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QZ_LOAD_PLUGIN, std::string("cannot load the plug-in: ") + dlerror());
    bool ok = true;
#define QZ_ENTRY(name, result, parameters) ok = ok && resolve(handle, #name, name);
#include "QzEntryPoints.def"
    if (!ok) {
        std::string msg = o.plugin + " lacks an entry point: " + dlerror();
        dlclose(handle);
        handle = nullptr;
        return fail(QZ_LOAD_PLUGIN, msg);
    }
    InitializeDll(o.moduleVersion.c_str(), o.mibVersion.c_str());
    release();
    resolve(handle, "qzCollectorFailures", m_collectorFailures);
    resolve(handle, "qzControllerIds", m_controllerIds);
    checkStorageLibraries();
    return QZ_LOAD_OK;
}

// The fixture, from --fixture or else KVSIM_FIXTURE, is loaded here and only
// here. The simulator reads KVSIM_FIXTURE itself but says nothing of a bad
// file: loading it here reports its error like --fixture's. The simulator's
// core came with the storage libraries of a build tree; an installed program
// finds it, when a fixture asks for it, on the library path, where the
// plug-in's load of the storage libraries by name finds them.
bool QzPlugin::openSimulator(const std::string& fixture, std::string& err)
{
    sim = dlopen("libkvsim.so", RTLD_NOW | RTLD_NOLOAD);
    const char* envFixture = getenv("KVSIM_FIXTURE");
    bool fromEnv = fixture.empty() && envFixture && *envFixture;
    if (fixture.empty() && !fromEnv)
        return true;
    if (!sim)
        sim = dlopen("libkvsim.so", RTLD_NOW | RTLD_GLOBAL);
    if (!sim) {
        if (fromEnv)
            return true;  // KVSIM_FIXTURE is the simulator's, and there is none
        err = "--fixture needs the simulator (libkvsim.so) in the storage library directory or on the library path";
        return false;
    }
    int (*load)(const char*) = nullptr;
    const char* (*lastError)() = nullptr;
    if (!resolve(sim, "kvsim_load_fixture_file", load) || !resolve(sim, "kvsim_last_error", lastError)) {
        err = "the simulator has no fixture loader";
        return false;
    }
    std::string file = fromEnv ? envFixture : fixture;
    if (load(file.c_str()) != 0) {
        err = "fixture " + file + (fromEnv ? " (KVSIM_FIXTURE)" : "") + ": " + lastError();
        return false;
    }
    return true;
}

QzLoadStatus QzPlugin::openAndReport(const QzLoadOptions& o)
{
    std::string msg;
    QzLoadStatus st = open(o, msg);
    if (st != QZ_LOAD_OK) {
        qzLog(LOG_ERR, "%s", msg.c_str());
        return st;
    }
    for (size_t at = 0, nl; at < msg.size(); at = nl + 1) {
        nl = msg.find('\n', at);
        if (nl == std::string::npos)
            nl = msg.size();
        qzLog(LOG_WARNING, "%s", msg.substr(at, nl - at).c_str());
    }
    return st;
}

void QzPlugin::close()
{
    if (!handle)
        return;
    readyForUnload();
    dlclose(handle);
    handle = nullptr;
    m_collectorFailures = nullptr;
    // The simulator's core stays loaded (this look-up's reference is kept):
    // its threads may outlive the shims, and code must not go from under them.
    sim = nullptr;
}

CBaseHolder* QzPlugin::holder(const QzHolderInfo& h) const { return holder(h.holderName); }

CBaseHolder* QzPlugin::holder(const char* name) const
{
    return handle ? getObjectHolderByName_c(const_cast<char*>(name)) : nullptr;
}

// Each exported collector called without the read lock collects off it and
// publishes under it, so readers on other threads wait only for the
// publication, never for the commands.
void QzPlugin::collectAll() const
{
    for (const QzCollectorInfo& c : kQzCollectors) {
        int (*collect)() = nullptr;
        if (resolve(handle, c.symbol, collect))
            collect();
    }
}

void QzPlugin::collectFor(const QzHolderInfo& h) const
{
    int (*collect)() = nullptr;
    if (h.collector >= 0 && h.collector < QZ_COLLECTOR_COUNT && resolve(handle, kQzCollectors[h.collector].symbol, collect))
        collect();
    else
        collectAll();
}

// The plug-in loads the libraries by bare name: one it holds is found by
// that name without loading anything. For one it does not hold, loading it
// here gives the loader's reason.
void QzPlugin::checkStorageLibraries()
{
    const struct {
        const char* name;
        const char* entry;
    } kLibraries[] = {{QZ_STORAGE_LIBRARY_1, QZ_STORAGE_ENTRY_1}, {QZ_STORAGE_LIBRARY_2, QZ_STORAGE_ENTRY_2}};
    m_libraries.clear();
    for (const auto& l : kLibraries) {
        QzStorageLibraryState st;
        st.name = l.name;
        dlerror();
        if (void* h = dlopen(l.name, RTLD_LAZY | RTLD_NOLOAD)) {
            st.loaded = dlsym(h, l.entry) != nullptr;
            if (!st.loaded)
                st.reason = std::string("it has no entry ") + l.entry;
            dlclose(h);
        } else if (void* tried = dlopen(l.name, RTLD_LAZY)) {
            st.reason = "the plug-in could not load it";
            dlclose(tried);
        } else {
            const char* e = dlerror();
            st.reason = e ? e : "cannot load it";
        }
        m_libraries.push_back(st);
    }
}

unsigned long QzPlugin::collectorFailures(int collector) const
{
    return m_collectorFailures ? m_collectorFailures(collector) : 0;
}

std::vector<unsigned> QzPlugin::controllerIds() const
{
    std::vector<unsigned> ids;
    if (!m_controllerIds)
        return ids;
    unsigned room[QZ_MAX_CTRL];
    int n = m_controllerIds(room, QZ_MAX_CTRL);
    ids.assign(room, room + (n < 0 ? 0 : n > QZ_MAX_CTRL ? QZ_MAX_CTRL : n));
    return ids;
}

