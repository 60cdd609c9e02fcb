// Loading the plug-in the way an agent does, shared by qzhost and qzagentd:
// the storage libraries (or the simulator standing in for them) first, so
// that the plug-in's load by bare name finds them, then the plug-in by path,
// its plain entry points resolved with dlsym.
#ifndef QZLOAD_H
#define QZLOAD_H

#include <string>
#include <vector>

#include "CBaseHolder.h"
#include "CEventInfo.h"
#include "QzCatalog.h"
#include "QzStatus.h"
#include "QzStorageLibraries.h"
#include "qzopts.h"

// Exit codes of the host tools for a failed load.
enum QzLoadStatus {
    QZ_LOAD_OK = 0,
    QZ_LOAD_PLUGIN = 3,   // plug-in missing or without an entry point
    QZ_LOAD_FIXTURE = 4,  // fixture unreadable or invalid
};

// What became of one storage library when the plug-in started.
struct QzStorageLibraryState {
    std::string name;    // QZ_STORAGE_LIBRARY_1 or _2
    bool loaded = false;  // loaded by the plug-in, with its entry
    std::string reason;  // why not, when not
};

struct QzLoadOptions {
    std::string plugin;   // empty: ../lib/libsas_qz_objects.so.1 beside the program
    std::string storage;  // empty: ../storage beside the program
    std::string fixture;  // empty: KVSIM_FIXTURE's file, else the simulator's default host
    std::string moduleVersion = "1.0.0";
    std::string mibVersion = "1.0";
};

class QzPlugin {
public:
    QzPlugin() = default;
    QzPlugin(const QzPlugin&) = delete;
    QzPlugin& operator=(const QzPlugin&) = delete;
    ~QzPlugin();

    // Loads the storage libraries and the plug-in and calls InitializeDll.
    // On failure returns the status and a message in `err`, and nothing is
    // left loaded; on success `err` holds warnings, one a line, if any.
    QzLoadStatus open(const QzLoadOptions& o, std::string& err);
    // open(), then its error or its warnings in the tool's log (qzlog.h).
    QzLoadStatus openAndReport(const QzLoadOptions& o);
    // readyForUnload, then the plug-in goes. Safe to call twice.
    void close();
    bool isOpen() const { return handle != nullptr; }

    CBaseHolder* holder(const QzHolderInfo& h) const;
    CBaseHolder* holder(const char* name) const;
    // Runs every exported collector, in the order the refresh runs them:
    // what the controllers hold now shows in the holders. The caller must
    // not hold the read lock.
    void collectAll() const;
    // Runs one holder's collector (falls back to all when the holder has no
    // collector of its own).
    void collectFor(const QzHolderInfo& h) const;
    // The two storage libraries as the plug-in's start-up left them.
    const std::vector<QzStorageLibraryState>& storageLibraries() const { return m_libraries; }
    // Storage commands that failed in a collector's runs so far (the
    // collector's place in QzCollectors.def); 0 from a plug-in that does
    // not count them.
    unsigned long collectorFailures(int collector) const;
    // The plug-in's merged controller list as its start-up built it: the
    // controllers' ids in order (a controller's number is its place here);
    // empty when the plug-in does not show the list.
    std::vector<unsigned> controllerIds() const;

    void* handle = nullptr;
    void* sim = nullptr;

private:
    // Finds the simulator and loads the fixture into it; false with the
    // reason in `err` when the fixture cannot be had.
    bool openSimulator(const std::string& fixture, std::string& err);
    void checkStorageLibraries();
    std::vector<QzStorageLibraryState> m_libraries;
    unsigned long (*m_collectorFailures)(int) = nullptr;
    int (*m_controllerIds)(unsigned*, int) = nullptr;

public:
    // The plug-in's entry points, resolved by open().
#define QZ_ENTRY(name, result, parameters) result(*name) parameters = nullptr;
#include "QzEntryPoints.def"
};

// The directory of the running program.
std::string qzExeDir();

// A catalogue entry by registry name, or null.
const QzHolderInfo* qzFindHolder(const std::string& name);
const QzAttrInfo* qzFindAttr(const QzHolderInfo& h, const std::string& name);

// The loader's options (--fixture, --plugin, --storage-libs,
// --module-version, --mib-version), filling `o`: every tool that loads the
// plug-in adds them to its own table. A simulator setting is the
// simulator's own (its environment, sim/kvsim.h), not an option.
QzOptionTable qzLoadOptionTable(QzLoadOptions& o);

// A status of startEventProcessing for a message: "0x800a (no controllers)".
std::string qzEventStartStatus(unsigned long status);

#endif
