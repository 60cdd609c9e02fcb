/*
 * Reads the wanted entries into memory in one call and prints them to standard output, as one JSON
 * document or as one text line per entry. Printing starts after the open and the read have both
 * succeeded, so a failure gives a log message and status 1, not half a list. Both forms turn a
 * record's time and severity number into text through the same helpers; the JSON also carries the
 * raw number, the locale and the log's last sequence number.
 */
#include "qzevents.h"

#include <stdio.h>
#include <time.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "QzCatalog.h"
#include "qzeventlog.h"
#include "qzlog.h"

namespace {

// Local time with milliseconds and the offset from UTC (ISO 8601).
std::string isoTime(int64_t ms)
{
    time_t t = (time_t)(ms / 1000);
    struct tm tm;
    if (!localtime_r(&t, &tm))
        return "";
    char b[64], z[8];
    strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
    strftime(z, sizeof z, "%z", &tm);
    char out[96];
    // An offset comes as +0200: its first three characters, a colon and the rest make +02:00.
    snprintf(out, sizeof out, "%s.%03d%.3s:%s", b, (int)((ms % 1000 + 1000) % 1000), z, z + 3);
    return out;
}

std::string severityWord(int severity)
{
    // A negative index means a class the table does not hold, so it must not be used as a
    // subscript.
    int k = qzEventClassIndex(severity);
    return k < 0 ? "unknown" : kQzEventClasses[k].word;
}

}  // namespace

int qzPrintEvents(const std::string& path, uint64_t since, bool json)
{
    QzEventLogFile f;
    std::string err;
    std::vector<QzTrapRecord> entries;
    // The largest size_t as the limit asks for all entries after since, not only the newest ones.
    if (!f.openReadOnly(path, err) || !f.read(since, (size_t)-1, entries, err)) {
        qzLog(LOG_ERR, "cannot read the event log %s: %s", path.c_str(), err.c_str());
        return 1;
    }
    uint64_t last = f.lastSequence();
    if (json) {
        nlohmann::ordered_json doc;
        doc["event_log"] = path;
        doc["last_sequence"] = last;
        doc["events"] = nlohmann::ordered_json::array();
        for (const QzTrapRecord& r : entries) {
            nlohmann::ordered_json e;
            e["sequence"] = r.sequence;
            e["time"] = isoTime(r.timeMs);
            e["code"] = r.code;
            e["severity"] = severityWord(r.severity);
            e["class"] = r.severity;
            e["controller"] = r.controller;
            e["locale"] = r.locale;
            e["message"] = r.message;
            nlohmann::ordered_json vars = nlohmann::ordered_json::array();
            for (const QzTrapRecord::Var& v : r.vars) {
                nlohmann::ordered_json x = {{"name", v.name}};
                if (v.text)
                    x["value"] = v.value;
                else
                    x["value"] = v.number;
                vars.push_back(std::move(x));
            }
            e["variables"] = std::move(vars);
            doc["events"].push_back(std::move(e));
        }
        // Texts that are not valid UTF-8 get replacement characters; the default handler would
        // throw here.
        printf("%s\n", doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        return 0;
    }
    for (const QzTrapRecord& r : entries) {
        std::string vars;
        for (const QzTrapRecord::Var& v : r.vars)
            vars += " " + v.name + "=" + (v.text ? v.value : std::to_string(v.number));
        printf("%llu %s %s controller %d code %d: %s%s%s\n", (unsigned long long)r.sequence, isoTime(r.timeMs).c_str(),
               severityWord(r.severity).c_str(), r.controller, r.code, r.message.c_str(), vars.empty() ? "" : " ;",
               vars.c_str());
    }
    return 0;
}
