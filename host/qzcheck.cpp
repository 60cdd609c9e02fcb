// qzhost check: reads the drive, virtual drive, battery and enclosure
// holders and turns their state codes into one verdict. The codes and their
// verdicts are the lists' (inc/QzStates.def); the qzhost manual page shows
// them: keep the two in step.
#include "qzcheck.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CBaseHolder.h"
#include "QzCatalog.h"
#include "qzreader.h"
#include "qzversion.h"

namespace qzcheck {
namespace {

using ojson = nlohmann::ordered_json;

// Reasons shown in the status line; --json lists every one.
const size_t kLineReasons = 10;

// These words appear both in the status line and in the JSON, so scripts may depend on them. A
// value outside the first three reads as UNKNOWN.
const char* statusName(Status s)
{
    switch (s) {
    case OK: return "OK";
    case WARNING: return "WARNING";
    case CRITICAL: return "CRITICAL";
    default: return "UNKNOWN";
    }
}

// One finding. index is the instance within the named holder, and value keeps its JSON type: a
// number for a state code, the whole status string for a battery word. controller is -1 when it
// could not be read.
struct Reason {
    Status severity;
    std::string holder;
    int index;
    std::string attribute;
    ojson value;
    int controller;
    std::string text;
};

// The state codes and their verdicts are the catalog's (QzStates.def).
typedef QzStateInfo StateInfo;
static_assert((int)QZ_VERDICT_OK == OK && (int)QZ_VERDICT_WARNING == WARNING && (int)QZ_VERDICT_CRITICAL == CRITICAL,
              "a verdict of the lists is the check's status");
Status severityOf(const StateInfo& s) { return (Status)s.verdict; }

// Battery firmware status words ("m_szfirmwareStatus") that call for
// attention; the others (charging, discharging, learn cycle requested or
// active) are routine.
const struct {
    // Searched for as a substring of the status text, so one battery can match several rows and
    // gives one reason for each.
    const char* word;
    Status severity;
    const char* words;
} kBatteryWords[] = {
    {QZ_BATTERY_FLAG_WORD(packMissing), CRITICAL, "pack missing"},
    {QZ_BATTERY_FLAG_WORD(voltageLow), WARNING, "voltage low, needs replacement"},
    {QZ_BATTERY_FLAG_WORD(temperatureHigh), WARNING, "temperature high"},
    {QZ_BATTERY_FLAG_WORD(learnCycleFailed), WARNING, "learn cycle failed"},
    {QZ_BATTERY_FLAG_WORD(learnCycleTimeout), WARNING, "learn cycle timed out"},
    {QZ_BATTERY_FLAG_WORD(i2cErrorsDetected), WARNING, "I2C errors detected"},
};

class Reader {
public:
    explicit Reader(CBaseHolder* (*lookup)(char*)) : lookup_(lookup) {}

    CBaseHolder* holder(const char* name) const { return lookup_(const_cast<char*>(name)); }

    // A missing holder and a negative count both become 0. The check functions rely on this: they
    // fetch the holder without testing it, and with a count of 0 their loops never touch the null
    // pointer.
    int count(const char* name) const
    {
        CBaseHolder* h = holder(name);
        if (!h)
            return 0;
        int n = h->getNoOfInstance();
        return n < 0 ? 0 : n;
    }

private:
    CBaseHolder* (*lookup_)(char*);
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // Longer results are cut to 255 characters, so this suits single reasons; the joined summary
    // is built with std::string instead.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

struct Verdict {
    int controllers = 0;
    int drives = 0;
    int virtualDrives = 0;
    std::vector<Reason> reasons;
    std::map<std::string, int> driveCounts;  // by label
    std::map<std::string, int> vdCounts;
    int predictive = 0;
    std::vector<std::pair<int, int>> batteryTemps;    // controller, temperature
    std::vector<std::pair<int, int>> batteryCharges;  // controller, relative charge in percent
    std::vector<std::pair<std::string, int>> rebuilds;  // perfdata label, percent done
};

void addReason(Verdict& v, Status s, const char* holder, int index, const char* attr, ojson value, int controller,
               std::string text)
{
    v.reasons.push_back(Reason{s, holder, index, attr, std::move(value), controller, std::move(text)});
}

// One drive or virtual drive as its state pass saw it.
struct Seen {
    const QzReader& o;
    int index, ctrl, id, state;
    const std::string& who;  // "drive 3 on controller 0"
};

// The state pass of the drives or the virtual drives: every object's state
// counted by its label ("other" when not in the table); a state not in the
// table (or not reported) is a warning; any other that is not OK a reason
// of its severity, with the words of `extra(seen)` after the state's. Then
// `after(seen, severity)` looks further at the object. Returns the count.
template <size_t N, class Extra, class After>
int statePass(const Reader& r, Verdict& v, std::map<std::string, int>& counts, const StateInfo (&table)[N],
              const char* holder, const char* ctrlAttr, const char* idAttr, const char* stateAttr, const char* what,
              Extra extra, After after)
{
    CBaseHolder* h = r.holder(holder);
    int n = r.count(holder);
    for (const StateInfo& s : table)
        counts[s.label] = 0;
    counts["other"] = 0;
    for (int i = 0; i < n; i++) {
        QzReader o(h, i);
        int ctrl = o.integer(ctrlAttr);
        int id = o.integer(idAttr);
        int state = o.integer(stateAttr);
        std::string who = format("%s %d on controller %d", what, id, ctrl);
        Seen seen{o, i, ctrl, id, state, who};
        const StateInfo* s = qzFindState(table, state);
        counts[s ? s->label : "other"]++;
        if (!s)
            addReason(v, WARNING, holder, i, stateAttr, state, ctrl,
                      qzReported(state) ? format("%s in unknown state %d", who.c_str(), state)
                                        : who + ": state not reported");
        else if (severityOf(*s) != OK)
            addReason(v, severityOf(*s), holder, i, stateAttr, state, ctrl, who + " " + s->words + extra(seen));
        after(seen, s ? severityOf(*s) : WARNING);
    }
    return n;
}

// A controller of the plug-in's list without a controller object did not
// answer this collection: what it holds is missing from the verdict.
void checkSilentControllers(const Reader& r, const std::vector<unsigned>& ids, Verdict& v)
{
    const char* H = QZ_HOLDER_NAME(CAdapter);
    CBaseHolder* h = r.holder(H);
    std::set<int> answered;
    for (int i = 0; i < v.controllers; i++)
        answered.insert(QzReader(h, i).integer(QZ_ATTR_NAME(CAdapter, m_nAdapterID)));
    for (size_t p = 0; p < ids.size(); p++)
        if (!answered.count((int)p))
            addReason(v, UNKNOWN, H, -1, QZ_ATTR_NAME(CAdapter, m_nAdapterID), (int)p, (int)p,
                      format("controller %zu (id 0x%08x) did not answer: its drives, virtual drives, battery and "
                             "enclosures are not in this verdict",
                             p, ids[p]));
}

void checkDrives(const Reader& r, Verdict& v)
{
    const char* H = QZ_HOLDER_NAME(CDevice);
    // A rebuild says how far it is.
    auto rebuild = [&v](const Seen& d) {
        if (d.state != QZ_DRIVE_STATE_Rebuild ||
            d.o.integer(QZ_ATTR_NAME(CDevice, m_nOperationType)) != QZ_DRIVE_OPERATION_Rebuild)
            return std::string();
        float done = d.o.real(QZ_ATTR_NAME(CDevice, m_nOperationProgress));
        if (!(done >= 0.0f && done <= 100.0f))
            return std::string();
        v.rebuilds.push_back({format("drive_%d_%d_rebuild", d.ctrl, d.id), (int)done});
        return format(", %d%% done", (int)done);
    };
    auto predictive = [&v, H](const Seen& d, Status worst) {
        int pred = d.o.integer(QZ_ATTR_NAME(CDevice, m_npredFailCount));
        if (pred <= 0)
            return;
        v.predictive++;
        if (worst != CRITICAL)
            addReason(v, WARNING, H, d.index, QZ_ATTR_NAME(CDevice, m_npredFailCount), pred, d.ctrl,
                      format("%s predicts failure (%d predictive failure%s)", d.who.c_str(), pred,
                             pred == 1 ? "" : "s"));
    };
    v.drives = statePass(r, v, v.driveCounts, kQzDriveStates, H, QZ_ATTR_NAME(CDevice, m_nadpID),
                         QZ_ATTR_NAME(CDevice, m_nphysDevID), QZ_ATTR_NAME(CDevice, m_npdState), "drive", rebuild,
                         predictive);
}

void checkVirtualDrives(const Reader& r, Verdict& v)
{
    v.virtualDrives = statePass(
        r, v, v.vdCounts, kQzVirtualDriveStates, QZ_HOLDER_NAME(CVirtualDev), QZ_ATTR_NAME(CVirtualDev, m_nAdapterID),
        QZ_ATTR_NAME(CVirtualDev, m_ntargetId), QZ_ATTR_NAME(CVirtualDev, m_nstate), "virtual drive",
        [](const Seen&) { return std::string(); }, [](const Seen&, Status) {});
}

void checkBatteries(const Reader& r, Verdict& v)
{
    const char* H = QZ_HOLDER_NAME(CBBU);
    CBaseHolder* h = r.holder(H);
    int n = r.count(H);
    std::set<int> seen;
    for (int i = 0; i < n; i++) {
        QzReader o(h, i);
        // A battery that the controller reports fitted but whose status
        // cannot be read is published with every value at its default.
        if (!qzReported(o.integer(QZ_ATTR_NAME(CBBU, m_nbbuID)))) {
            addReason(v, WARNING, H, i, QZ_ATTR_NAME(CBBU, m_nbbuID), -1, -1,
                      format("battery %d is fitted but does not report its status", i));
            continue;
        }
        int ctrl = o.integer(QZ_ATTR_NAME(CBBU, m_nAdapterID));
        std::string status = o.text(QZ_ATTR_NAME(CBBU, m_szfirmwareStatus));
        for (const auto& w : kBatteryWords)
            if (status.find(w.word) != std::string::npos)
                addReason(v, w.severity, H, i, QZ_ATTR_NAME(CBBU, m_szfirmwareStatus), status, ctrl,
                          format("battery on controller %d: %s", ctrl, w.words));
        int t = o.integer(QZ_ATTR_NAME(CBBU, m_ntemperature));
        if (ctrl >= 0 && seen.insert(ctrl).second) {
            if (t >= 0)
                v.batteryTemps.push_back({ctrl, t});
            int charge = o.integer(QZ_ATTR_NAME(CBBU, m_nrelStateOfCharge));
            if (charge >= 0 && charge <= 100)
                v.batteryCharges.push_back({ctrl, charge});
        }
    }
}

void checkEnclosures(const Reader& r, Verdict& v)
{
    const char* H = QZ_HOLDER_NAME(CEnclosureInfo);
    CBaseHolder* h = r.holder(H);
    int n = r.count(H);
    std::map<int, int> indexOf;  // m_nencloserID -> m_nencloserIndex
    for (int i = 0; i < n; i++) {
        QzReader o(h, i);
        int ctrl = o.integer(QZ_ATTR_NAME(CEnclosureInfo, m_nAdpID));
        int encl = o.integer(QZ_ATTR_NAME(CEnclosureInfo, m_nencloserIndex));
        indexOf[o.integer(QZ_ATTR_NAME(CEnclosureInfo, m_nencloserID))] = encl;
        if (o.integer(QZ_ATTR_NAME(CEnclosureInfo, m_nisFault)) == 1)
            addReason(v, WARNING, H, i, QZ_ATTR_NAME(CEnclosureInfo, m_nisFault), 1, ctrl,
                      format("enclosure %d on controller %d reports a fault", encl, ctrl));
    }
    for (const QzEnclosureElementInfo& k : kQzEnclosureElements) {
        const char* holder = kQzHolders[k.holder].holderName;
        CBaseHolder* e = r.holder(holder);
        int m = r.count(holder);
        std::map<int, int> position;  // elements of this kind seen per enclosure
        for (int i = 0; i < m; i++) {
            QzReader o(e, i);
            int ctrl = o.integer(k.adapter);
            int owner = o.integer(k.enclosure);
            int pos = position[owner]++;
            int status = o.integer(k.status);
            if (const StateInfo* s = qzFindState(kQzElementStates, status)) {
                auto it = indexOf.find(owner);
                int encl = it == indexOf.end() ? owner : it->second;
                addReason(v, severityOf(*s), holder, i, k.status, status, ctrl,
                          format("%s %d of enclosure %d on controller %d %s", k.words, pos, encl, ctrl, s->words));
            }
        }
    }
}

// One item of performance data: label=value[unit];warn;crit;min;max, with
// the thresholds left empty (the verdict comes from states, not numbers).
struct Perf {
    std::string label;
    int value;
    const char* unit;  // "" for counts and temperatures (degrees Celsius)
    int min, max;      // kNone when not known
};
const int kNone = -1;

std::string perfData(const Verdict& v, ojson& j)
{
    std::vector<Perf> items;
    items.push_back({"controllers", v.controllers, "", 0, kNone});
    items.push_back({"drives", v.drives, "", 0, kNone});
    for (const StateInfo& s : kQzDriveStates)
        items.push_back({std::string("drives_") + s.label, v.driveCounts.at(s.label), "", 0, v.drives});
    items.push_back({"drives_other", v.driveCounts.at("other"), "", 0, v.drives});
    items.push_back({"drives_predictive_failure", v.predictive, "", 0, v.drives});
    items.push_back({"virtual_drives", v.virtualDrives, "", 0, kNone});
    for (const StateInfo& s : kQzVirtualDriveStates)
        items.push_back({std::string("virtual_drives_") + s.label, v.vdCounts.at(s.label), "", 0, v.virtualDrives});
    items.push_back({"virtual_drives_other", v.vdCounts.at("other"), "", 0, v.virtualDrives});
    for (const auto& b : v.batteryTemps)
        items.push_back({format("battery_%d_temperature", b.first), b.second, "", kNone, kNone});
    for (const auto& b : v.batteryCharges)
        items.push_back({format("battery_%d_charge", b.first), b.second, "%", 0, 100});
    for (const auto& r : v.rebuilds)
        items.push_back({r.first, r.second, "%", 0, 100});
    std::string out;
    j = ojson::object();
    for (const Perf& it : items) {
        std::string item = it.label + "=" + std::to_string(it.value) + it.unit + ";;;";
        if (it.min != kNone)
            item += std::to_string(it.min);
        if (it.max != kNone)
            item += ";" + std::to_string(it.max);
        // Trailing empty fields may go.
        while (item.back() == ';')
            item.pop_back();
        out += (out.empty() ? "" : " ") + item;
        j[it.label] = it.value;
    }
    return out;
}

void emit(Status s, const std::string& summary, const std::string& perf, const ojson* reasons, const ojson* perfJson,
          bool json, const std::vector<std::string>& details, std::string& out)
{
    if (json) {
        ojson doc = qzStampedJson();
        doc["status"] = statusName(s);
        doc["exit_code"] = (int)s;
        doc["summary"] = summary;
        doc["reasons"] = reasons ? *reasons : ojson::array();
        doc["perfdata"] = perfJson ? *perfJson : ojson::object();
        out = doc.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n";
    } else {
        out = std::string("QZ ") + statusName(s) + " - " + summary + (perf.empty() ? "" : " | ") + perf + "\n";
        for (const std::string& d : details)
            out += d + "\n";
    }
}

// Status lines are one line: nothing that came from a controller may break it.
std::string oneLine(std::string s)
{
    // The bar is replaced as well, because emit() uses it to separate the summary from the
    // performance data.
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '|')
            c = ' ';
    return s;
}

}  // namespace

int unknown(const std::string& why, bool json, std::string& out)
{
    std::string line = oneLine(why);
    ojson reasons = ojson::array();
    reasons.push_back({{"severity", "UNKNOWN"}, {"text", line}});
    emit(UNKNOWN, line, "", &reasons, nullptr, json, {}, out);
    return UNKNOWN;
}

int run(const Input& in, bool json, bool verbose, std::string& out)
{
    if (!in.lookup)
        return unknown("the plug-in has no holder registry", json, out);
    Reader r(in.lookup);
    Verdict v;
    v.controllers = r.count(QZ_HOLDER_NAME(CAdapter));
    if (v.controllers == 0) {
        if (in.storageLibraries == 0)
            return unknown("no controllers: the storage libraries could not be loaded", json, out);
        if (!in.controllers.empty())
            return unknown(format("no controller answered (%zu listed)", in.controllers.size()), json, out);
        return unknown("no controllers", json, out);
    }
    checkSilentControllers(r, in.controllers, v);
    checkDrives(r, v);
    checkVirtualDrives(r, v);
    checkBatteries(r, v);
    checkEnclosures(r, v);

    // What is known to be critical stays critical; a controller that did
    // not answer makes the rest unknown.
    Status s = OK;
    for (Status level : {WARNING, UNKNOWN, CRITICAL})
        for (const Reason& x : v.reasons)
            if (x.severity == level)
                s = level;

    // Worst first; within one severity, in the order they were found.
    std::vector<const Reason*> order;
    for (Status level : {CRITICAL, UNKNOWN, WARNING})
        for (const Reason& x : v.reasons)
            if (x.severity == level)
                order.push_back(&x);

    std::string summary;
    if (s == OK) {
        summary = format("%d controller%s, %d drive%s, %d virtual drive%s", v.controllers,
                         v.controllers == 1 ? "" : "s", v.drives, v.drives == 1 ? "" : "s", v.virtualDrives,
                         v.virtualDrives == 1 ? "" : "s");
    } else {
        for (size_t i = 0; i < order.size() && i < kLineReasons; i++)
            summary += (i ? "; " : "") + order[i]->text;
        if (order.size() > kLineReasons)
            summary += format("; and %zu more", order.size() - kLineReasons);
    }

    ojson reasons = ojson::array();
    for (const Reason* x : order) {
        ojson o = ojson::object();
        o["severity"] = statusName(x->severity);
        o["holder"] = x->holder;
        o["index"] = x->index;
        o["attribute"] = x->attribute;
        o["value"] = x->value;
        o["controller"] = x->controller;
        o["text"] = x->text;
        reasons.push_back(o);
    }
    ojson perfJson;
    std::string perf = perfData(v, perfJson);
    std::vector<std::string> details;
    if (verbose)
        for (const Reason* x : order)
            details.push_back(std::string(statusName(x->severity)) + ": " + oneLine(x->text));
    emit(s, oneLine(summary), perf, &reasons, &perfJson, json, details, out);
    return s;
}

}  // namespace qzcheck
