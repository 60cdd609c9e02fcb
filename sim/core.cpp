// The serving core: one host model behind both library shims, with the
// command log, rules (faults and raw answers) and latency.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core.h"

// Text of the embedded host, which ensureLoaded parses when KVSIM_FIXTURE is unset or empty.
extern "C" const char kvsimDefaultFixture[];

namespace kvsim {
namespace {

struct Rule {
    U32 command;  // KV_COMMAND value, or KVSIM_ALL_COMMANDS
    U32 ctrlId;  // KVSIM_ANY_CTRL for any
    long long ref;  // KVSIM_ANY_REF for any
    // 0 applies to every matching command; n applies to the nth match only, as counted in `seen`.
    int nth;
    int seen = 0;
    U32 status;
    enum { LEAVE, ENCODE, RAW, RAW_DCMD } action;
    std::vector<U8> bytes;
    U32 opCode = 0;  // RAW_DCMD: the direct firmware command it answers
};

// `data` is the caller's buffer as it was before the command ran; `extra` is the registration
// input or what a handler chose to record.
struct LogEntry {
    kvsim_log_entry head;
    std::vector<U8> data;
    std::vector<U8> extra;
};

struct State {
    std::mutex mu;
    bool loaded = false;
    Host host;
    std::string lastError;
    std::vector<Rule> rules;
    std::map<U32, unsigned> latency;
    std::vector<LogEntry> log;
    bool logging = true;
    HandlerTable handlers;

    State()
    {
        addLibraryCommands(handlers);
        addControllerCommands(handlers);
        addDrivesCommands(handlers);
        addVolumesCommands(handlers);
        addEnclosuresCommands(handlers);
        addBatteryCommands(handlers);
        addTopologyCommands(handlers);
        addEventsCommands(handlers);
        latencyFromEnvironment();
    }

    // KVSIM_LATENCY_MS: every command takes that long. A value that is not
    // a whole number of milliseconds up to a minute is said and ignored.
    void latencyFromEnvironment()
    {
        const unsigned kMaxEnvLatencyMs = 60000;
        const char* v = getenv("KVSIM_LATENCY_MS");
        if (!v || !*v)
            return;
        char* end = nullptr;
        errno = 0;
        unsigned long ms = strtoul(v, &end, 10);
        if (*v < '0' || *v > '9' || *end || errno || ms > kMaxEnvLatencyMs) {
            fprintf(stderr, "kvsim: KVSIM_LATENCY_MS expects milliseconds from 0 to %u, not '%s'; ignored\n",
                    kMaxEnvLatencyMs, v);
            return;
        }
        if (ms)
            latency[KVSIM_ALL_COMMANDS] = (unsigned)ms;
    }
};

State& state()
{
    // Built on the first call, so no entry point depends on the order in which static objects are
    // initialised.
    static State s;
    return s;
}

// Loads the default host on first use: KVSIM_FIXTURE names a file to use
// instead of the embedded one.
void ensureLoaded(State& s)
{
    if (s.loaded)
        return;
    // Set before the attempt, so a fixture that fails is not read again on every command. The host
    // then stays empty, with the reason in lastError, until a fixture is loaded or kvsim_reset is
    // called. The caller must hold the lock.
    s.loaded = true;
    try {
        const char* path = getenv("KVSIM_FIXTURE");
        if (path && *path) {
            std::ifstream in(path);
            if (!in)
                throw FixtureError(std::string("cannot read fixture ") + path);
            std::stringstream ss;
            ss << in.rdbuf();
            s.host = parseFixture(ss.str());
        } else
            s.host = parseFixture(kvsimDefaultFixture);
    } catch (const std::exception& e) {
        s.lastError = e.what();
        s.host = Host();
    }
}

// The whole reference as one 64-bit number, used for rule matching and for the log.
U64 refOf(const KV_LIB_CMD_PARAM_T& rec)
{
    return rec.genRef.ref_8b;
}

// The direct firmware command input of a KV_DCMD_PASSTHRU, when the data
// buffer holds one.
bool dcmdInput(const KV_LIB_CMD_PARAM_T& rec, KV_DCMD_INPUT_T& in)
{
    // The size test guards the copy below; a buffer too short for the input record counts as
    // having none.
    if (KV_COMMAND_OF(rec.cmdType, rec.cmd) != KV_DCMD_PASSTHRU || !rec.pData || rec.dataSize < sizeof in)
        return false;
    memcpy(&in, rec.pData, sizeof in);
    return true;
}

Rule* matchRule(State& s, U16 command, const KV_LIB_CMD_PARAM_T& rec)
{
    Rule* found = nullptr;
    for (Rule& r : s.rules) {
        if (r.command != KVSIM_ALL_COMMANDS && r.command != command)
            continue;
        if (r.ctrlId != KVSIM_ANY_CTRL && r.ctrlId != rec.ctrlId)
            continue;
        if (r.ref != KVSIM_ANY_REF && (U64)r.ref != refOf(rec))
            continue;
        if (r.action == Rule::RAW_DCMD) {
            KV_DCMD_INPUT_T in;
            if (!dcmdInput(rec, in) || in.opCode != r.opCode)
                continue;
        }
        r.seen++;
        if (r.nth == 0 || r.nth == r.seen)
            found = &r;  // the newest matching rule wins
    }
    return found;
}

// Runs the handler for a command and returns its status. The command is looked up before the
// controller, so an unknown command on an unknown controller gives KVSIM_ST_INVALID_COMMAND. The
// caller holds the lock and has loaded the host.
U32 dispatch(State& s, int lib, KV_LIB_CMD_PARAM_T& rec, std::vector<U8>* extra)
{
    U16 command = KV_COMMAND_OF(rec.cmdType, rec.cmd);
    auto h = s.handlers.find(command);
    if (h == s.handlers.end())
        return KVSIM_ST_INVALID_COMMAND;
    // Stays null for library commands, whose handlers must not use r.ctrl.
    Controller* ctrl = nullptr;
    if (rec.cmdType != KV_CMD_TYPE_LIB) {
        ctrl = s.host.lib(lib).find(rec.ctrlId);
        if (!ctrl)
            return KVSIM_ST_INVALID_CONTROLLER;
    }
    Request req{lib, rec, s.host, ctrl, extra};
    return h->second(req);
}

// A rule names a command (group << 8 | command) or every command, and a
// call count that is not negative.
bool validRule(const Rule& r) { return (r.command <= 0xFFFFu || r.command == KVSIM_ALL_COMMANDS) && r.nth >= 0; }

int addRule(Rule r)
{
    if (!validRule(r))
        return -1;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.rules.push_back(std::move(r));
    return 0;
}

}  // namespace

// The same mutex that the entry points below take. It is not recursive, so a thread holding it
// must not call kvsim_process or another function that locks.
std::mutex& hostLock() { return state().mu; }

// Loads the default host if needed. Call it with hostLock held, and keep the lock for as long as
// the reference is used, since loading a fixture or a reset replaces the host.
Host& hostLocked()
{
    State& s = state();
    ensureLoaded(s);
    return s.host;
}

std::string& lastErrorLocked() { return state().lastError; }

}  // namespace kvsim

using namespace kvsim;

extern "C" {

// Serves one command: waits out the latency, logs the input, lets a matching rule answer or alter
// the answer, and otherwise runs the handler. Commands without a record are refused before
// anything is logged or counted.
unsigned kvsim_process(int lib, struct _KV_LIB_CMD_PARAM_T* cmd)
{
    if (!cmd)
        return KVSIM_ST_INVALID_PARAM;
    State& s = state();
    KV_LIB_CMD_PARAM_T& rec = *cmd;
    U16 command = KV_COMMAND_OF(rec.cmdType, rec.cmd);

    unsigned delay = 0;
    {
        std::lock_guard<std::mutex> g(s.mu);
        // A delay set for this command takes precedence over the one for all commands.
        auto it = s.latency.find(command);
        if (it == s.latency.end())
            it = s.latency.find(KVSIM_ALL_COMMANDS);
        if (it != s.latency.end())
            delay = it->second;
    }
    // Sleeps with the lock released, so a slow command does not hold up other threads. The host
    // and rules are looked at only afterwards, so changes made during the wait take effect.
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    std::lock_guard<std::mutex> g(s.mu);
    ensureLoaded(s);

    LogEntry entry;
    entry.head = kvsim_log_entry{};
    entry.head.lib = lib;
    entry.head.command = command;
    entry.head.ctrl_id = rec.ctrlId;
    entry.head.ref = refOf(rec);
    entry.head.param = rec.cmdParam_8b;
    entry.head.data_size = rec.dataSize;
    // Copied before a rule or handler can write to the buffer, so the log shows what the caller
    // sent.
    if (rec.pData && rec.dataSize && s.logging)
        entry.data.assign((U8*)rec.pData, (U8*)rec.pData + rec.dataSize);

    U32 status;
    Rule* rule = matchRule(s, command, rec);
    // The registration input is kept also when a rule answers in the
    // handler's place.
    if (rule && rule->action != Rule::ENCODE && command == KV_REGISTER_AEN && rec.pCmdParam && s.logging) {
        const U8* in = (const U8*)rec.pCmdParam;
        entry.extra.assign(in, in + sizeof(KV_REG_AEN_INPUT_T));
    }
    if (rule && rule->action == Rule::RAW) {
        // The shorter length wins: 100 rule bytes for a 64-byte buffer copy 64, and 16 bytes for
        // the same buffer leave the last 48 as they were.
        size_t n = rule->bytes.size() < rec.dataSize ? rule->bytes.size() : rec.dataSize;
        if (rec.pData && n)
            memcpy(rec.pData, rule->bytes.data(), n);
        status = rule->status;
    } else if (rule && rule->action == Rule::RAW_DCMD) {
        // Into the firmware data buffer the input names, at most its length.
        KV_DCMD_INPUT_T in;
        // Read again because matchRule keeps its own copy of the input local. A null target buffer
        // still gets the rule's status.
        if (dcmdInput(rec, in) && in.pData) {
            size_t n = rule->bytes.size() < in.dataTransferLength ? rule->bytes.size() : in.dataTransferLength;
            if (n)
                memcpy(in.pData, rule->bytes.data(), n);
        }
        status = rule->status;
    } else if (rule && rule->action == Rule::LEAVE) {
        status = rule->status;
    } else {
        // A handler may wait with the lock released (cancelling a
        // registration waits for a delivery under way): keep no pointer
        // into the rules across it.
        bool ruled = rule != nullptr;
        // The status is copied out now because `rule` may no longer be valid when dispatch
        // returns.
        U32 ruleStatus = ruled ? rule->status : 0;
        status = dispatch(s, lib, rec, s.logging ? &entry.extra : nullptr);
        if (ruled)
            status = ruleStatus;
    }

    entry.head.status = status;
    // The lengths are taken before the entry is moved into the log, and after dispatch, which may
    // have filled `extra`.
    entry.head.data_len = (unsigned)entry.data.size();
    entry.head.extra_len = (unsigned)entry.extra.size();
    if (s.logging)
        s.log.push_back(std::move(entry));
    return status;
}

// Replaces the host and returns 0, or returns -1 with the reason in lastError. Parsing throws
// before the assignment, so a bad fixture leaves the previous host in place. Rules, latencies and
// the log are kept either way.
int kvsim_load_fixture_json(const char* text)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    try {
        s.host = parseFixture(text ? text : "");
        s.loaded = true;
        s.lastError.clear();
        return 0;
    } catch (const std::exception& e) {
        s.lastError = e.what();
        return -1;
    }
}

// Reads the file without the lock and takes it only to store an error. It must not be held at the
// final call, which locks for itself.
int kvsim_load_fixture_file(const char* path)
{
    std::ifstream in(path ? path : "");
    if (!in) {
        State& s = state();
        std::lock_guard<std::mutex> g(s.mu);
        s.lastError = std::string("cannot read fixture ") + (path ? path : "(null)");
        return -1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return kvsim_load_fixture_json(ss.str().c_str());
}

const char* kvsim_default_fixture(void) { return kvsimDefaultFixture; }

void kvsim_reset(void)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    eventsResetLocked();
    s.loaded = false;
    s.host = Host();
    s.lastError.clear();
    s.rules.clear();
    s.latency.clear();
    s.latencyFromEnvironment();
    s.log.clear();
    s.logging = true;
}

const char* kvsim_last_error(void)
{
    // The text stays valid until the next failing call.
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    return s.lastError.c_str();
}

int kvsim_fail(unsigned command, unsigned ctrl_id, long long ref, int nth, unsigned status, int write_data)
{
    Rule r{command, ctrl_id, ref, nth, 0, status, write_data ? Rule::ENCODE : Rule::LEAVE, {}};
    return addRule(std::move(r));
}

int kvsim_override(unsigned command, unsigned ctrl_id, long long ref, int nth, const void* bytes, unsigned len,
                   unsigned status)
{
    Rule r{command, ctrl_id, ref, nth, 0, status, Rule::RAW, {}};
    if (bytes && len)
        r.bytes.assign((const U8*)bytes, (const U8*)bytes + len);
    return addRule(std::move(r));
}

int kvsim_override_dcmd(unsigned op_code, unsigned ctrl_id, int nth, const void* bytes, unsigned len, unsigned status)
{
    Rule r{(U32)KV_DCMD_PASSTHRU, ctrl_id, KVSIM_ANY_REF, nth, 0, status, Rule::RAW_DCMD, {}};
    r.opCode = op_code;
    if (bytes && len)
        r.bytes.assign((const U8*)bytes, (const U8*)bytes + len);
    return addRule(std::move(r));
}

// The match counters go with the rules, so a rule added again counts from the start.
void kvsim_clear_rules(void)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.rules.clear();
}

// 0 removes the entry for this command and does not mean "no delay": with 50 ms set for all
// commands, the command falls back to 50.
void kvsim_set_latency(unsigned command, unsigned ms)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (ms)
        s.latency[command] = ms;
    else
        s.latency.erase(command);
}

int kvsim_log_count(void)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    return (int)s.log.size();
}

// Index 0 is the oldest entry. Entries are added when a command finishes, so the order is that of
// completion. Returns -1 for an index out of range or a null `out`.
int kvsim_log_get(int index, kvsim_log_entry* out)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (index < 0 || (size_t)index >= s.log.size() || !out)
        return -1;
    *out = s.log[(size_t)index].head;
    return 0;
}

// Returns the number of bytes that fit, not the full length; that is in data_len or extra_len of
// the entry's head.
static int copyOut(const std::vector<U8>& v, void* buf, unsigned cap)
{
    size_t n = v.size() < cap ? v.size() : cap;
    if (buf && n)
        memcpy(buf, v.data(), n);
    return (int)n;
}

int kvsim_log_data(int index, void* buf, unsigned cap)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (index < 0 || (size_t)index >= s.log.size())
        return -1;
    return copyOut(s.log[(size_t)index].data, buf, cap);
}

int kvsim_log_extra(int index, void* buf, unsigned cap)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (index < 0 || (size_t)index >= s.log.size())
        return -1;
    return copyOut(s.log[(size_t)index].extra, buf, cap);
}

// Counts entries by command number, for one controller or, with KVSIM_ANY_CTRL, for all; commands
// answered by a rule count too.
int kvsim_log_count_of(unsigned command, unsigned ctrl_id)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    int n = 0;
    for (const LogEntry& e : s.log)
        if (e.head.command == command && (ctrl_id == KVSIM_ANY_CTRL || e.head.ctrl_id == ctrl_id))
            n++;
    return n;
}

// Turning logging off keeps the entries already there, and rules go on counting matches.
void kvsim_set_logging(int on)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.logging = on != 0;
}

// Indexes start again at 0 after this.
void kvsim_log_clear(void)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.log.clear();
}

}  // extern "C"
