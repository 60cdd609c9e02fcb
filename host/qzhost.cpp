// qzhost: reference agent for the plug-in. Loads it with dlopen, starts it,
// and prints the inventory of every registry holder as tables or JSON;
// writes one attribute with `set`.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CBaseHolder.h"
#include "QzCatalog.h"

namespace {

using ojson = nlohmann::ordered_json;

enum ExitCode {
    EXIT_OK = 0,
    EXIT_USAGE = 2,
    EXIT_PLUGIN = 3,
    EXIT_FIXTURE = 4,
    EXIT_UNKNOWN = 5,
    EXIT_WRITE = 6,
};

struct Plugin {
    void* handle = nullptr;
    void (*DCVersion)(char*) = nullptr;
    bool (*InitializeDll)(const char*, const char*) = nullptr;
    void (*readyForUnload)() = nullptr;
    CBaseHolder* (*getObjectHolderByName_c)(char*) = nullptr;
    void (*SyncForRead)() = nullptr;
    void (*ReleaseSyncForRead)() = nullptr;
};

// Exported collectors, in the order the refresh runs them.
const char* const kCollectors[] = {"GetCtrlInfo",          "GetDeviceInfo",    "GetVDInfo",      "GetArrayAndSpareInfo",
                                   "GetEnclosureInfo",     "GetBBUInfo",       "GetTopologyInfo"};

struct Options {
    std::string plugin;
    std::string storage;
    std::string fixture;
    std::string moduleVersion = "1.0.0";
    std::string mibVersion = "1.0";
    bool json = false;
    std::vector<std::string> args;  // command and its arguments
};

void usage(FILE* f)
{
    fprintf(f,
            "usage: qzhost [options]                         inventory of every holder\n"
            "       qzhost [options] set HOLDER INDEX ATTRIBUTE VALUE\n"
            "options:\n"
            "  --json               one JSON document instead of tables\n"
            "  --fixture FILE       run on the simulated host described by FILE\n"
            "  --plugin PATH        the plug-in (default: ../lib/libsas_qz_objects.so.1 beside qzhost)\n"
            "  --storage-libs DIR   where libkovanaqz.so and libkovanaqz-2.so are (default: ../storage)\n"
            "  --module-version V   first argument of InitializeDll\n"
            "  --mib-version V      second argument of InitializeDll\n");
}

std::string exeDir()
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

// Loads the storage libraries by path, so that the plug-in's load by bare
// name finds them, and with them the simulator's control interface.
void* loadStorage(const std::string& dir)
{
    for (const char* name : {"libkovanaqz.so", "libkovanaqz-2.so"}) {
        std::string path = dir + "/" + name;
        if (fileExists(path) && !dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
            fprintf(stderr, "qzhost: warning: %s\n", dlerror());
    }
    // The simulator's core, when the shims are the simulator's.
    return dlopen("libkvsim.so", RTLD_NOW | RTLD_NOLOAD);
}

int loadFixture(void* sim, const std::string& path)
{
    if (!sim) {
        fprintf(stderr, "qzhost: --fixture needs the simulator (libkvsim.so) in the storage library directory\n");
        return EXIT_FIXTURE;
    }
    int (*load)(const char*) = nullptr;
    const char* (*lastError)() = nullptr;
    if (!resolve(sim, "kvsim_load_fixture_file", load) || !resolve(sim, "kvsim_last_error", lastError)) {
        fprintf(stderr, "qzhost: the simulator has no fixture loader\n");
        return EXIT_FIXTURE;
    }
    if (load(path.c_str()) != 0) {
        fprintf(stderr, "qzhost: fixture %s: %s\n", path.c_str(), lastError());
        return EXIT_FIXTURE;
    }
    return EXIT_OK;
}

int loadPlugin(const std::string& path, Plugin& p)
{
    p.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p.handle) {
        fprintf(stderr, "qzhost: cannot load the plug-in: %s\n", dlerror());
        return EXIT_PLUGIN;
    }
    bool ok = resolve(p.handle, "DCVersion", p.DCVersion) && resolve(p.handle, "InitializeDll", p.InitializeDll) &&
              resolve(p.handle, "readyForUnload", p.readyForUnload) &&
              resolve(p.handle, "getObjectHolderByName_c", p.getObjectHolderByName_c) &&
              resolve(p.handle, "SyncForRead", p.SyncForRead) &&
              resolve(p.handle, "ReleaseSyncForRead", p.ReleaseSyncForRead);
    if (!ok) {
        fprintf(stderr, "qzhost: %s lacks an entry point: %s\n", path.c_str(), dlerror());
        return EXIT_PLUGIN;
    }
    return EXIT_OK;
}

CBaseHolder* holderOf(const Plugin& p, const QzHolderInfo& h)
{
    return p.getObjectHolderByName_c(const_cast<char*>(h.holderName));
}

// One attribute's value as text and as JSON.
struct Value {
    std::string text;
    ojson json;
};

Value readValue(CBaseHolder* holder, int index, const QzAttrInfo& a)
{
    char* name = const_cast<char*>(a.name);
    Value v;
    int rc = -1;
    if (a.kind == QZ_KIND_INT) {
        int x = 0;
        rc = holder->getValueByIndex(index, name, x);
        v.text = std::to_string(x);
        v.json = x;
    } else if (a.kind == QZ_KIND_TEXT) {
        std::vector<char> buf(1024, 0);
        rc = holder->getValueByIndex(index, name, buf.data());
        buf.back() = 0;
        v.text = buf.data();
        v.json = ojson(std::string(buf.data()));
    } else {
        float x = 0;
        rc = holder->getValueByIndex(index, name, x);
        char t[64];
        snprintf(t, sizeof t, "%f", x);
        v.text = t;
        v.json = x;
    }
    if (rc != 1) {
        v.text = "(read error " + std::to_string(rc) + ")";
        v.json = nullptr;
    }
    return v;
}

// Attributes down, objects across, in chunks that fit a terminal.
void printHolder(const QzHolderInfo& h, CBaseHolder* holder)
{
    int count = holder->getNoOfInstance();
    printf("== %s (%s): %d object%s ==\n", h.holderName, h.className, count, count == 1 ? "" : "s");
    if (count == 0 || h.attrCount == 0) {
        printf("\n");
        return;
    }
    size_t nameWidth = 0;
    for (size_t i = 0; i < h.attrCount; i++)
        nameWidth = std::max(nameWidth, strlen(h.attrs[i].name));
    std::vector<std::vector<std::string>> cells((size_t)count);
    for (int o = 0; o < count; o++)
        for (size_t i = 0; i < h.attrCount; i++)
            cells[(size_t)o].push_back(readValue(holder, o, h.attrs[i]).text);

    const size_t kWidth = 160, kMaxCell = 48;
    int first = 0;
    while (first < count) {
        std::vector<size_t> widths;
        size_t used = nameWidth;
        int last = first;
        while (last < count) {
            size_t w = strlen("[999]");
            for (const std::string& c : cells[(size_t)last])
                w = std::max(w, std::min(c.size(), kMaxCell));
            if (last > first && used + 2 + w > kWidth)
                break;
            widths.push_back(w);
            used += 2 + w;
            last++;
        }
        printf("%-*s", (int)nameWidth, "");
        for (int o = first; o < last; o++)
            printf("  %-*s", (int)widths[(size_t)(o - first)], ("[" + std::to_string(o) + "]").c_str());
        printf("\n");
        for (size_t i = 0; i < h.attrCount; i++) {
            printf("%-*s", (int)nameWidth, h.attrs[i].name);
            for (int o = first; o < last; o++) {
                std::string c = cells[(size_t)o][i];
                if (c.size() > kMaxCell)
                    c = c.substr(0, kMaxCell - 3) + "...";
                printf("  %-*s", (int)widths[(size_t)(o - first)], c.c_str());
            }
            printf("\n");
        }
        printf("\n");
        first = last;
    }
    // Long texts were cut in the table; print them whole once.
    for (int o = 0; o < count; o++)
        for (size_t i = 0; i < h.attrCount; i++)
            if (cells[(size_t)o][i].size() > kMaxCell)
                printf("  [%d] %s = %s\n", o, h.attrs[i].name, cells[(size_t)o][i].c_str());
}

ojson inventoryJson(const Plugin& p)
{
    ojson doc;
    char ver[16] = {0};
    p.DCVersion(ver);
    doc["dc_version"] = ver;
    ojson holders = ojson::object();
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        CBaseHolder* holder = holderOf(p, h);
        int count = holder ? holder->getNoOfInstance() : 0;
        if (count == 0)
            continue;
        ojson objects = ojson::array();
        for (int o = 0; o < count; o++) {
            ojson obj = ojson::object();
            for (size_t i = 0; i < h.attrCount; i++)
                obj[h.attrs[i].name] = readValue(holder, o, h.attrs[i]).json;
            objects.push_back(obj);
        }
        holders[h.holderName] = {{"class", h.className}, {"objects", objects}};
    }
    doc["holders"] = holders;
    return doc;
}

void printInventory(const Plugin& p)
{
    char ver[16] = {0};
    p.DCVersion(ver);
    printf("Data collector %s\n\n", ver);
    for (size_t k = 0; k < kQzHolderCount; k++) {
        CBaseHolder* holder = holderOf(p, kQzHolders[k]);
        if (holder)
            printHolder(kQzHolders[k], holder);
    }
}

const QzHolderInfo* findHolderInfo(const std::string& name)
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (name == kQzHolders[k].holderName)
            return &kQzHolders[k];
    return nullptr;
}

// What a write's result means. A controller passes the storage library's
// status through; a virtual drive answers 1 for any refusal by the library.
std::string writeMeaning(int rc, const char* className)
{
    if (rc == 0)
        return "written";
    if (rc == -1)
        return "refused: not writable, value out of range, or not supported by the controller";
    if (rc == 1 && strcmp(className, "CVirtualDev") == 0)
        return "refused by the storage library";
    char buf[64];
    snprintf(buf, sizeof buf, "storage library status 0x%X", (unsigned)rc);
    return buf;
}

int runSet(const Plugin& p, const Options& o)
{
    if (o.args.size() != 5) {
        usage(stderr);
        return EXIT_USAGE;
    }
    const std::string& holderName = o.args[1];
    const QzHolderInfo* info = findHolderInfo(holderName);
    CBaseHolder* holder = info ? holderOf(p, *info) : nullptr;
    if (!holder) {
        fprintf(stderr, "qzhost: unknown holder %s\n", holderName.c_str());
        return EXIT_UNKNOWN;
    }
    char* end = nullptr;
    long index = strtol(o.args[2].c_str(), &end, 10);
    if (*end || index < 0 || index >= holder->getNoOfInstance()) {
        fprintf(stderr, "qzhost: %s has no object at position %s (it holds %d)\n", holderName.c_str(),
                o.args[2].c_str(), holder->getNoOfInstance());
        return EXIT_UNKNOWN;
    }
    const std::string& attr = o.args[3];
    const QzAttrInfo* a = nullptr;
    for (size_t i = 0; i < info->attrCount; i++)
        if (attr == info->attrs[i].name)
            a = &info->attrs[i];
    if (!a) {
        fprintf(stderr, "qzhost: %s has no attribute %s\n", info->className, attr.c_str());
        return EXIT_UNKNOWN;
    }
    if (a->kind != QZ_KIND_INT) {
        fprintf(stderr, "qzhost: %s is not an integer attribute; only integer attributes are writable\n", attr.c_str());
        return EXIT_UNKNOWN;
    }
    long long value = strtoll(o.args[4].c_str(), &end, 0);
    if (*end || value < INT_MIN || value > INT_MAX) {
        fprintf(stderr, "qzhost: %s is not a 32-bit integer\n", o.args[4].c_str());
        return EXIT_USAGE;
    }
    Value before = readValue(holder, (int)index, *a);
    int rc = holder->setValueByIndex((int)index, const_cast<char*>(a->name), (int)value);
    printf("%s[%ld].%s = %lld: result %d (%s)\n", holderName.c_str(), index, attr.c_str(), value, rc,
           writeMeaning(rc, info->className).c_str());

    // Collect again so that the value the controller now holds shows.
    p.SyncForRead();
    for (const char* name : kCollectors) {
        int (*collect)() = nullptr;
        if (resolve(p.handle, name, collect))
            collect();
    }
    p.ReleaseSyncForRead();
    Value after = readValue(holder, (int)index, *a);
    printf("before: %s\nafter collection: %s\n", before.text.c_str(), after.text.c_str());
    return rc == 0 ? EXIT_OK : EXIT_WRITE;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (a == "--json")
            o.json = true;
        else if (a == "--fixture") {
            if (!value(o.fixture))
                return false;
        } else if (a == "--plugin") {
            if (!value(o.plugin))
                return false;
        } else if (a == "--storage-libs") {
            if (!value(o.storage))
                return false;
        } else if (a == "--module-version") {
            if (!value(o.moduleVersion))
                return false;
        } else if (a == "--mib-version") {
            if (!value(o.mibVersion))
                return false;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            exit(EXIT_OK);
        } else if (a.size() > 1 && a[0] == '-' && o.args.empty())
            return false;
        else
            o.args.push_back(a);
    }
    return o.args.empty() || o.args[0] == "set";
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        usage(stderr);
        return EXIT_USAGE;
    }
    std::string dir = exeDir();
    if (o.plugin.empty())
        o.plugin = dir + "/../lib/libsas_qz_objects.so.1";
    if (o.storage.empty())
        o.storage = dir + "/../storage";

    void* sim = loadStorage(o.storage);
    if (!o.fixture.empty()) {
        int rc = loadFixture(sim, o.fixture);
        if (rc != EXIT_OK)
            return rc;
    }
    Plugin p;
    int rc = loadPlugin(o.plugin, p);
    if (rc != EXIT_OK)
        return rc;
    p.InitializeDll(o.moduleVersion.c_str(), o.mibVersion.c_str());

    if (o.args.empty()) {
        if (o.json)
            printf("%s\n", inventoryJson(p).dump(2).c_str());
        else
            printInventory(p);
    } else
        rc = runSet(p, o);

    p.readyForUnload();
    dlclose(p.handle);
    return rc;
}
