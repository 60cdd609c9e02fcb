// qzagentd through a real snmpd, measured with net-snmp's library as the
// manager (the stack is the tests' private one):
//   - a full bulk walk of the default host's tables;
//   - one state column of the large host (30 controllers, 1920 drives);
//   - GET latency while the plug-in refreshes, every storage command taking
//     10 ms and an event every second keeping the refresh busy.
#include <algorithm>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

// Benchmarks that send SNMP requests to running agent stacks and report walk times, varbind counts
// and latency percentiles. Each benchmark finds or starts its stack in gStacks, opens a Session on
// that stack's port and sends its requests through Session::ask. The fixtures are JSON documents
// edited in memory and written to temporary files before a stack starts. main prepares the
// net-snmp library before the first session, runs the benchmarks, and stops the stacks before it
// removes its own temporary directory.
#define QZSTACK_CHECK(cond, msg)                                              \
    do {                                                                      \
        if (!(cond))                                                          \
            fprintf(stderr, "bench_agentd: %s\n", std::string(msg).c_str()); \
    } while (0)
#include "QzCatalog.h"
#include "qzeventlog.h"
#include "qzstack.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

// A stack per host, started on first use and stopped at exit.
std::map<std::string, std::unique_ptr<qzstack::Stack>> gStacks;

// mkstemp replaces the X's in `path` in place and creates the file; its descriptor is closed at
// once because writeFile works by name.
std::string writeFixture(const nlohmann::json& d)
{
    char path[] = "/tmp/qzbench.XXXXXX";
    close(mkstemp(path));
    qzstack::writeFile(path, d.dump());
    return path;
}

nlohmann::json readFixture(const char* name)
{
    return nlohmann::json::parse(qzstack::readFile(std::string(QZ_FIXTURE_DIR "/") + name));
}

// `env`: more environment for qzagentd alone (the simulator's settings).
qzstack::Stack* stack(const std::string& name, const nlohmann::json& fixture, std::vector<std::string> env = {})
{
    // A name already present returns its running stack, and `fixture` and `env` are then ignored,
    // so each name must stand for one configuration.
    auto it = gStacks.find(name);
    if (it != gStacks.end())
        return it->second.get();
    std::unique_ptr<qzstack::Stack> s(new qzstack::Stack());
    qzstack::Stack::Options o;
    o.fixture = writeFixture(fixture);
    s->agentdOnlyEnv = env;
    if (!s->start(o)) {
        fprintf(stderr, "bench_agentd: the stack did not start\n%s\n", s->agentdLog().c_str());
        // The failed stack was not put in the map, so a later call with the same name tries again.
        return nullptr;
    }
    // The map owns the stack; the raw pointer handed out stays valid until gStacks is cleared at
    // the end of main.
    return (gStacks[name] = std::move(s)).get();
}

// The default host, the same for the whole run (its timeline an hour off).
nlohmann::json steadyDefault()
{
    nlohmann::json d = readFixture("default.json");
    nlohmann::json e = d["timeline"][0];
    e["at_ms"] = 3600 * 1000;
    d["timeline"] = nlohmann::json::array({e});
    return d;
}

struct Session {
    explicit Session(int port)
    {
        snmp_sess_init(&cfg);
        // cfg.peername borrows this string's buffer, so the string is a member and is filled in
        // before the pointer is taken.
        peer = "127.0.0.1:" + std::to_string(port);
        cfg.peername = const_cast<char*>(peer.c_str());
        cfg.version = SNMP_VERSION_2c;
        cfg.community = (u_char*)"public";
        cfg.community_len = 6;
        // The unit is microseconds, so a request gives up after 5 s. With no retries, one latency
        // sample covers one transmission.
        cfg.timeout = 5000000;
        cfg.retries = 0;
        s = snmp_open(&cfg);
    }
    ~Session()
    {
        if (s)
            snmp_close(s);
    }
    // One request; the response (to free) or null.
    netsnmp_pdu* ask(netsnmp_pdu* pdu)
    {
        netsnmp_pdu* resp = nullptr;
        // The library takes over the request, so callers free just the response. A response with
        // an error status is freed here and reported as null. SNMPv2c exceptions such as a missing
        // instance come back inside a varbind with no error status, so callers still have to check
        // the varbind's type.
        if (snmp_synch_response(s, pdu, &resp) != STAT_SUCCESS || !resp || resp->errstat != SNMP_ERR_NOERROR) {
            if (resp)
                snmp_free_pdu(resp);
            return nullptr;
        }
        return resp;
    }
    netsnmp_session cfg;
    netsnmp_session* s;
    std::string peer;
};

std::vector<oid> parseOid(const std::string& text)
{
    std::vector<oid> o;
    std::istringstream in(text);
    // Empty parts are skipped, so a leading dot does no harm: ".1.3.6" gives {1, 3, 6}.
    for (std::string part; std::getline(in, part, '.');)
        if (!part.empty())
            o.push_back((oid)strtoul(part.c_str(), nullptr, 10));
    return o;
}

// GETBULK from `root` until the answers leave it; the number of varbinds.
long bulkWalk(Session& s, const std::vector<oid>& root, int repetitions)
{
    // `at` is the last OID received, and GETBULK answers with what follows it. With 25 cells under
    // the root and 10 repetitions, the third request brings the last 5 cells and then one outside,
    // and the walk returns 25.
    std::vector<oid> at = root;
    long n = 0;
    for (;;) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
        pdu->non_repeaters = 0;
        pdu->max_repetitions = repetitions;
        snmp_add_null_var(pdu, at.data(), at.size());
        netsnmp_pdu* resp = s.ask(pdu);
        // A failed request discards the count so far; the -1 then shows up in the benchmark's
        // counter.
        if (!resp)
            return -1;
        bool inside = true;
        for (netsnmp_variable_list* v = resp->variables; v && inside; v = v->next_variable) {
            // The length is tested before the comparison, which reads root.size() parts of the
            // name.
            if (v->type == SNMP_ENDOFMIBVIEW || v->name_length < root.size() ||
                snmp_oid_compare(v->name, root.size(), root.data(), root.size()) != 0) {
                inside = false;
                break;
            }
            n++;
            at.assign(v->name, v->name + v->name_length);
        }
        // The names belong to the response, so it is freed after the last one needed has been
        // copied into `at`.
        snmp_free_pdu(resp);
        if (!inside)
            return n;
    }
}

using qzstack::columnOid;

// The event log's table with 1000 entries (written before the daemon
// starts), walked whole: six columns of 1000 rows.
void BM_EventLogTableWalk(benchmark::State& state)
{
    // stack() is not used here because the log has to be written between creating the stack, which
    // supplies the path, and starting it.
    auto it = gStacks.find("eventlog");
    qzstack::Stack* st = it == gStacks.end() ? nullptr : it->second.get();
    if (!st) {
        std::unique_ptr<qzstack::Stack> s(new qzstack::Stack());
        {
            // The enclosing block destroys `log` before the stack starts, so this process no
            // longer holds the log object when the daemon runs.
            QzEventLogOptions o;
            o.path = s->eventLog();
            std::string msg;
            QzEventLog log;
            if (log.open(o, msg) != QzEventLog::OPENED) {
                state.SkipWithError(msg.c_str());
                return;
            }
            std::vector<QzTrapRecord> batch(1000);
            for (size_t i = 0; i < batch.size(); i++) {
                batch[i].code = 114;
                batch[i].severity = 2;
                batch[i].message = "Drive " + std::to_string(i % 64) + " (enclosure 1, slot 1) failed";
                batch[i].timeMs = (int64_t)time(nullptr) * 1000;
                QzTrapRecord::Var v;
                v.name = "pdID";
                v.number = (int)i % 64;
                batch[i].vars.push_back(v);
            }
            log.logBatch(batch);
        }
        qzstack::Stack::Options o;
        o.fixture = writeFixture(steadyDefault());
        if (!s->start(o)) {
            state.SkipWithError("no stack");
            return;
        }
        st = (gStacks["eventlog"] = std::move(s)).get();
    }
    Session s(st->snmpPort);
    std::string entry = std::string(qzstack::kRoot) + ".4.9.1.";
    long n = 0;
    for (auto _ : state) {
        // The second argument chooses the walk: 0 goes column by column, 1 row by row. In both,
        // `n` is set anew in each iteration, so the counter shows the last walk.
        if (state.range(1) == 0) {
            // Column after column, as snmpbulkwalk does.
            n = bulkWalk(s, parseOid(std::string(qzstack::kRoot) + ".4.9"), (int)state.range(0));
            continue;
        }
        // Row after row, all columns in each request, as snmptable does.
        std::vector<std::vector<oid>> at;
        for (int c = 2; c <= 7; c++)
            at.push_back(parseOid(entry + std::to_string(c)));
        // The entries of `at` grow by a row index once answers arrive; this copy keeps the
        // original length, whose last part is the column number.
        std::vector<oid> first = at[0];
        n = 0;
        for (bool more = true; more;) {
            netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
            pdu->non_repeaters = 0;
            pdu->max_repetitions = (long)state.range(0);
            for (const std::vector<oid>& o : at)
                snmp_add_null_var(pdu, o.data(), o.size());
            netsnmp_pdu* resp = s.ask(pdu);
            if (!resp)
                break;
            size_t i = 0;
            for (netsnmp_variable_list* v = resp->variables; v; v = v->next_variable, i++) {
                // The answers to a repeated request are interleaved by column. With six columns,
                // varbind 13 is column 13 % 6 = 1 of the third row (13 / 6 = 2, from 0).
                std::vector<oid>& col = at[i % at.size()];
                size_t prefix = first.size();
                // A valid cell has an index after the column number and stays in the column it was
                // asked for. The first varbind that fails this ends the walk, and the rest of that
                // response is not counted.
                if (v->type == SNMP_ENDOFMIBVIEW || v->name_length <= prefix ||
                    snmp_oid_compare(v->name, prefix - 1, col.data(), prefix - 1) != 0 || v->name[prefix - 1] != col[prefix - 1]) {
                    more = false;
                    break;
                }
                n++;
                col.assign(v->name, v->name + v->name_length);
            }
            snmp_free_pdu(resp);
        }
    }
    state.counters["varbinds"] = (double)n;
}
// Wall-clock time is used because the work being measured happens in other processes, whose CPU
// time this one does not see.
BENCHMARK(BM_EventLogTableWalk)
    ->ArgNames({"repetitions", "rows"})
    ->Args({50, 0})
    ->Args({10, 1})
    ->Args({25, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_BulkWalkDefaultHost(benchmark::State& state)
{
    qzstack::Stack* st = stack("default", steadyDefault());
    if (!st) {
        state.SkipWithError("no stack");
        return;
    }
    Session s(st->snmpPort);
    std::vector<oid> root = parseOid(qzstack::kTables);
    long n = 0;
    for (auto _ : state)
        n = bulkWalk(s, root, (int)state.range(0));
    state.counters["varbinds"] = (double)n;
}
BENCHMARK(BM_BulkWalkDefaultHost)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StateColumnLargeHost(benchmark::State& state)
{
    qzstack::Stack* st = stack("large", readFixture("large.json"));
    if (!st) {
        state.SkipWithError("no stack");
        return;
    }
    Session s(st->snmpPort);
    std::vector<oid> root = parseOid(columnOid("DeviceHolder", "m_npdState"));
    long n = 0;
    for (auto _ : state)
        n = bulkWalk(s, root, (int)state.range(0));
    // The column has one cell per drive, so the walk's varbind count is the drive count.
    state.counters["drives"] = (double)n;
}
BENCHMARK(BM_StateColumnLargeHost)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The default host with every storage command taking 10 ms, and drive 9
// failing and coming back every 2.3 s (off the refresh's one-second pause),
// so that the refresh thread is re-collecting most of the time.
nlohmann::json busyDefault()
{
    nlohmann::json d = readFixture("default.json");
    // `fail` is the timeline's first event; `heal` becomes the last one matching the test below,
    // since that loop does not stop at a match.
    nlohmann::json fail = d["timeline"][0], heal;
    for (const nlohmann::json& e : d["timeline"])
        if (e["code"] == 114 && e["newState"] == 24)
            heal = e;
    nlohmann::json timeline = nlohmann::json::array();
    for (int i = 0; i < 600; i++) {
        nlohmann::json e = i % 2 ? heal : fail;
        // Even entries fail the drive and odd ones heal it: 500 ms, 2800 ms, 5100 ms and so on.
        // The last, i = 599, falls at 1,378,200 ms, about 23 minutes in, far beyond the 10 s that
        // the benchmark's 5000 pauses of 2 ms add up to.
        e["at_ms"] = 500 + i * 2300;
        timeline.push_back(e);
    }
    d["timeline"] = timeline;
    return d;
}

void BM_GetLatencyDuringRefresh(benchmark::State& state)
{
    qzstack::Stack* st = stack("busy", busyDefault(), {"KVSIM_LATENCY_MS=10"});
    if (!st) {
        state.SkipWithError("no stack");
        return;
    }
    Session s(st->snmpPort);
    // Drive 9's state (controller 0, device id 9): it flips with every refresh.
    std::vector<oid> cell;
    {
        // The id cell is read first, and the same index is used in the state column only if it
        // really holds 9.
        std::vector<oid> id = parseOid(columnOid("DeviceHolder", "m_nphysDevID") + ".0.9");
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, id.data(), id.size());
        if (netsnmp_pdu* r = s.ask(pdu)) {
            if (r->variables && r->variables->type == ASN_INTEGER && *r->variables->val.integer == 9)
                cell = parseOid(columnOid("DeviceHolder", "m_npdState") + ".0.9");
            snmp_free_pdu(r);
        }
    }
    if (cell.empty()) {
        state.SkipWithError("drive 9 not found");
        return;
    }
    std::vector<double> ms;
    long last = -1, flips = 0, failures = 0;
    for (auto _ : state) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, cell.data(), cell.size());
        double t0 = qzstack::nowMs();
        netsnmp_pdu* r = s.ask(pdu);
        // The sample is taken before the result is checked, so failed requests and their timeouts
        // count in the percentiles.
        ms.push_back(qzstack::nowMs() - t0);
        if (!r) {
            failures++;
            continue;
        }
        long v = r->variables && r->variables->type == ASN_INTEGER ? *r->variables->val.integer : -1;
        // -1 means no previous value, so the first reading is not a flip. A refresh that leaves
        // the state unchanged goes unnoticed.
        if (last >= 0 && v != last)
            flips++;
        last = v;
        snmp_free_pdu(r);
        // The pause lies outside the sample but inside the iteration, so the latency is in the
        // counters, not in the benchmark's own time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::sort(ms.begin(), ms.end());
    // With 5000 samples p99 is the sorted element 4950; the clamp keeps the index within the
    // vector for p near 1.
    auto pct = [&](double p) { return ms.empty() ? 0 : ms[std::min(ms.size() - 1, (size_t)(p * (double)ms.size()))]; };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["refreshes_seen"] = (double)flips;
    state.counters["failed"] = (double)failures;
}
BENCHMARK(BM_GetLatencyDuringRefresh)->Iterations(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The environment and the library option are set before init_snmp, which reads its
    // configuration from them.
    setenv("MIBS", "", 1);
    char persist[] = "/tmp/qzbench-persist.XXXXXX";
    if (mkdtemp(persist))
        setenv("SNMP_PERSISTENT_DIR", persist, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    init_snmp("bench_agentd");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the stacks now, while main is still running, instead of leaving it to the destruction
    // of globals.
    gStacks.clear();
    qzstack::run({"/bin/rm", "-rf", persist}, {});
    return 0;
}
