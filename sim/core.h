// Internals of the storage library simulator: the host model, the fixture
// binder, the command handlers and their registry.
#ifndef KVSIM_CORE_H
#define KVSIM_CORE_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovanaqz/kovana.h"
#include "kvsim.h"
#include "model_battery.h"
#include "model_controller.h"
#include "model_drives.h"
#include "model_enclosures.h"
#include "model_events.h"
#include "model_topology.h"
#include "model_volumes.h"

namespace kvsim {

using json = nlohmann::json;

// ---- host model ---------------------------------------------------------
// One controller as its library reports it. Each concern keeps its state in
// its own model header.
struct Controller {
    U32 id = 0;  // full id: number in bits 0-23, library type in bits 24-31
    ControllerModel ctrl;      // controller records and settings
    DriveModel drives;         // physical drives
    VolumeModel volumes;       // virtual drives, spans, arrays, spares, configuration
    EnclosureModel enclosures; // enclosures and their elements
    BatteryModel battery;      // battery backup unit
    TopologyModel topology;    // SAS topology
    EventLogModel events;      // the controller's event log
    json source;               // its fixture object, for timeline changes
};

struct Library {
    U8 flags = 0;
    char major[8] = {0};  // may fill the field without a terminator
    char minor[4] = {0};
    std::vector<Controller> controllers;

    Controller* find(U32 ctrlId)
    {
        for (Controller& c : controllers)
            if (c.id == ctrlId)
                return &c;
        return nullptr;
    }
};

struct Host {
    Library libs[2];  // libs[0] serves libkovanaqz.so, libs[1] libkovanaqz-2.so
    HostEventModel events;  // registrations and the timeline
    Library& lib(int n) { return libs[n == 1 ? 0 : 1]; }
};

// ---- fixture binding ------------------------------------------------------
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A view of one JSON object of a fixture. Every reader marks its key as
// known; done() refuses any key that no reader asked for, naming it. A key
// that is absent leaves the output as it was.
class Obj {
public:
    Obj(const json& j, std::string path);

    bool has(const char* key) const { return m_j.contains(key); }
    const std::string& path() const { return m_path; }
    std::string field(const char* key) const { return m_path.empty() ? key : m_path + "." + key; }

    // Integers: a JSON number, or a string "0x..." for hexadecimal; must fit T.
    template <class T>
    void num(const char* key, T& out)
    {
        const json* v = take(key);
        if (v)
            out = (T)integer(*v, field(key), (long double)std::numeric_limits<T>::min(),
                             (long double)std::numeric_limits<T>::max());
    }

    // Unsigned integer into a field of `width` bytes (1, 2, 4 or 8) at `dst`:
    // for bit-field words and packed members that cannot be referenced.
    void numAt(const char* key, void* dst, unsigned width);
    // A list of at most `count` unsigned integers into consecutive fields of
    // `width` bytes; returns the number given (0 when absent).
    size_t numsAt(const char* key, void* dst, unsigned width, size_t count);

    // A flag word given as a number, or as an object of named bits
    // {"name": true}; bits not named stay as they were.
    struct Bit {
        const char* name;
        unsigned bit;
    };
    void bits(const char* key, void* dst, unsigned width, std::initializer_list<Bit> names);

    // Text into a record field of `width` bytes. A text as long as the field
    // fills it without a terminator; a longer one is refused.
    void text(const char* key, char* dst, size_t width);
    bool str(const char* key, std::string& out);
    bool boolean(const char* key, bool& out);
    // Bytes as a hexadecimal string ("00 1a ff" or "001aff").
    bool bytes(const char* key, std::vector<U8>& out);

    Obj obj(const char* key);  // a nested object; must be present
    bool optObj(const char* key, const std::function<void(Obj&)>& f);
    // Each element of an array of objects.
    void each(const char* key, const std::function<void(Obj&, size_t)>& f);
    // The raw value, marked as known (null when absent).
    const json* raw(const char* key) { return take(key); }
    const json& value() const { return m_j; }

    void done() const;

private:
    const json* take(const char* key);
    static long double integer(const json& v, const std::string& where, long double lo, long double hi);

    const json& m_j;
    std::string m_path;
    std::vector<std::string> m_known;
};

// Parses a fixture into a host; throws FixtureError.
Host parseFixture(const std::string& text);
// Parses one controller's fixture object (of library 1 or 2) into c, keeping
// the object as c.source; throws FixtureError.
void parseControllerJson(const json& j, Controller& c, int libNumber, const std::string& path);

// The lock that guards the host model, and the host (default host loaded on
// first use); for the event thread, which serves outside a command.
std::mutex& hostLock();
Host& hostLocked();  // the caller holds hostLock()
std::string& lastErrorLocked();  // kvsim_last_error()'s text; hostLock() held

// ---- commands ---------------------------------------------------------------
struct Request {
    int lib;                  // 1 or 2
    KV_LIB_CMD_PARAM_T& rec;  // the caller's record
    Host& host;
    Controller* ctrl;         // the addressed controller of this library (controller commands)
    std::vector<U8>* extra;   // further input record kept in the log

    U8* data() const { return (U8*)rec.pData; }
    U32 size() const { return rec.pData ? rec.dataSize : 0; }
    Library& library() const { return host.lib(lib); }

    // Writes a record at the start of the data buffer, cut to dataSize.
    void write(const void* src, size_t n) const
    {
        if (n > size())
            n = size();
        if (n)
            memcpy(data(), src, n);
    }
    template <class R>
    void writeRecord(const R& r) const
    {
        write(&r, sizeof r);
    }
    void keepExtra(const void* p, size_t n) const
    {
        if (extra && p)
            extra->insert(extra->end(), (const U8*)p, (const U8*)p + n);
    }
};

// A command's handler. It runs with hostLock() held (the simulator's state
// lock, which also guards the rules and the log) and may release it only
// while it waits (a cancelled registration waits for a delivery under way);
// it must then keep no pointer into the host or the rules across the wait.
// Event callbacks are never called with the lock held.
using Handler = U32 (*)(Request&);
using HandlerTable = std::map<U16, Handler>;

// Direct firmware commands (KV_DCMD_PASSTHRU) by opcode. The controller
// concern serves the passthrough and looks the opcode up here; a concern
// adds its opcodes from its add<Name>Commands. `out` is the input's result
// buffer, `len` the bytes it may receive (dataTransferLength).
using DcmdHandler = U32 (*)(Request& r, const KV_DCMD_INPUT_T& in, U8* out, U32 len);
std::map<U32, DcmdHandler>& dcmdTable();

// Each concern (commands_*.cpp) adds its commands to the table and reads
// its keys of a controller's fixture object.
void addLibraryCommands(HandlerTable& t);
#define KVSIM_CONCERN(Name)                 \
    void add##Name##Commands(HandlerTable& t); \
    void parse##Name(Obj& controller, Controller& c);
KVSIM_CONCERN(Controller)
KVSIM_CONCERN(Drives)
KVSIM_CONCERN(Volumes)
KVSIM_CONCERN(Enclosures)
KVSIM_CONCERN(Battery)
KVSIM_CONCERN(Topology)
KVSIM_CONCERN(Events)
#undef KVSIM_CONCERN
// The events concern also reads the host-level keys (the timeline).
void parseHostEvents(Obj& host, Host& h);
// A controller's fixture object with a timeline change merged in: objects
// merge key by key (null removes a key); a list of objects merges element by
// element, an element with "deviceId", "targetId", "arrayRef" or "number" into the
// element with the same value, another into the element at its position; any
// other value replaces.
json mergedSource(const Controller& c, const json& change);
// Applies a change to a controller of library 1 or 2 (re-parsed from its
// merged fixture object; its event log carries on); throws FixtureError.
void applyChange(Controller& c, int lib, const json& change);
// One timeline entry; its controller must be in h.
TimelineEvent parseTimelineEvent(Obj& o, Host& h);

}  // namespace kvsim

#endif
