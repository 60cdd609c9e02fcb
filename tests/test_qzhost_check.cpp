// qzhost check: the verdict, the status line, the exit code and the
// reasons, on a healthy host and on the same host with one thing wrong.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "qztest.h"

namespace {

using json = nlohmann::json;

// Every scenario that needs a working host starts from this one file. The tests only read it: they
// change a parsed copy in memory and hand that copy to qzhost, so the fixture on disk stays the
// same between cases.
const std::string kHealthy = QZ_FIXTURE_DIR "/check-healthy.json";

// Parses the file again on each call, so a fault put into one returned host cannot leak into the
// next case. If the file cannot be read, json::parse throws and the test ends there instead of
// going on with an empty host.
json healthyHost()
{
    std::ifstream in(kHealthy);
    return json::parse(in);
}

// Returns a reference into the given host, so writes through it change that host, which must
// outlive the reference. The non-const operator[] adds a missing key instead of failing, so a
// misspelt name would quietly create a new field and leave the real one healthy.
json& controller(json& host) { return host["libraries"]["libkovanaqz"]["controllers"][0]; }

// The status line up to the performance data, and the performance data.
struct Line {
    // Holds the whole first line when that line has no performance data.
    std::string verdict;
    // Empty when the separator is absent, otherwise everything after it.
    std::string perf;
};

// Looks at the first line only, so the extra lines of -v do not matter. Without a newline, find
// gives npos and substr takes the whole text.
Line split(const std::string& out)
{
    std::string line = out.substr(0, out.find('\n'));
    // The separator is three characters long, which is why the data starts at bar + 3. In "QZ OK -
    // x | a=1" the bar index is 9: the verdict is the first 9 characters and the data starts at
    // 12.
    size_t bar = line.find(" | ");
    if (bar == std::string::npos)
        return {line, ""};
    return {line.substr(0, bar), line.substr(bar + 3)};
}

// Runs the check on a changed host by writing it to a temporary file and passing that as the
// fixture. The options land after the word check, so they are parsed as options of that command.
qztest::HostRun checkOn(const json& host, const std::string& options = "")
{
    std::string f = qztest::writeTempFile(host.dump());
    qztest::HostRun r = qztest::runQzhost("--fixture " + f + " check " + options);
    // Removed only after the run, because qzhost opens the file by its name.
    unlink(f.c_str());
    return r;
}

}  // namespace

// Each row applies one change to a fresh healthy host and pins the exit code and the exact
// wording. The codes pair with the words: 0 for OK, 1 for WARNING, 2 for CRITICAL. Where a row
// yields several reasons, the most severe one decides both.
TEST(QzhostCheck, VerdictsOfOneFaultEach)
{
    const struct {
        const char* name;
        // Receives the first controller, not the whole host, so the paths in the rows start at its
        // drives, battery or enclosures.
        std::function<void(json&)> change;
        int status;
        // Compared in full with the line before the separator, so performance data does not belong
        // here.
        const char* verdict;
    } cases[] = {
        {"healthy host", [](json&) {}, 0, "QZ OK - 1 controller, 2 drives, 1 virtual drive"},
        {"degraded volume", [](json& c) { c["virtual_drives"][0]["state"] = 2; }, 1,
         "QZ WARNING - virtual drive 0 on controller 0 degraded"},
        {"partially degraded volume", [](json& c) { c["virtual_drives"][0]["state"] = 1; }, 1,
         "QZ WARNING - virtual drive 0 on controller 0 partially degraded"},
        {"offline volume", [](json& c) { c["virtual_drives"][0]["state"] = 0; }, 2,
         "QZ CRITICAL - virtual drive 0 on controller 0 offline"},
        {"failed drive and the volume it degrades",
         [](json& c) {
             // Index 1 of the list is the drive reported as 9, and index 0 the one reported as 8:
             // the text uses the device id, not the position.
             c["drives"][1]["fwState"] = 17;
             // The degraded volume alone would be a warning. Together with the failed drive the
             // status is 2, and the critical reason is written first.
             c["virtual_drives"][0]["state"] = 2;
         },
         2, "QZ CRITICAL - drive 9 on controller 0 failed; virtual drive 0 on controller 0 degraded"},
        {"offline drive", [](json& c) { c["drives"][0]["fwState"] = 16; }, 2,
         "QZ CRITICAL - drive 8 on controller 0 offline"},
        {"rebuilding drive",
         [](json& c) {
             c["drives"][1]["fwState"] = 20;
             // The progress is a fraction on a 16-bit scale, not a percentage: 32768 is half of
             // 65536, hence the 50% in the verdict. The nested braces build JSON objects, since
             // each inner list is a pair that starts with a string.
             c["drives"][1]["progress"] = {{"active", {{"rbld", true}}}, {"rbld", 32768}};
         },
         1, "QZ WARNING - drive 9 on controller 0 rebuilding, 50% done"},
        {"predictive failure", [](json& c) { c["drives"][0]["predFailCount"] = 2; }, 1,
         "QZ WARNING - drive 8 on controller 0 predicts failure (2 predictive failures)"},
        {"drive in a state the check does not know", [](json& c) { c["drives"][0]["fwState"] = 99; }, 1,
         "QZ WARNING - drive 8 on controller 0 in unknown state 99"},
        {"battery learn cycle failed",
         [](json& c) { c["battery"]["status"]["fwStatus"] = {{"learnCycleFailed", true}}; }, 1,
         "QZ WARNING - battery on controller 0: learn cycle failed"},
        {"battery needs replacement", [](json& c) { c["battery"]["status"]["fwStatus"] = {{"voltageLow", true}}; },
         1, "QZ WARNING - battery on controller 0: voltage low, needs replacement"},
        {"battery pack missing",
         [](json& c) { c["battery"]["status"]["fwStatus"] = {{"packMissing", true}, {"learnCycleTimeout", true}}; },
         2, "QZ CRITICAL - battery on controller 0: pack missing; battery on controller 0: learn cycle timed out"},
        {"battery fitted but silent",
         [](json& c) { c.erase("battery"); }, 1,
         "QZ WARNING - battery 0 is fitted but does not report its status"},
        {"critical fan", [](json& c) { c["enclosures"][0]["fans"][1]["status"] = 2; }, 2,
         "QZ CRITICAL - fan 1 of enclosure 1 on controller 0 critical"},
        {"non-critical power supply", [](json& c) { c["enclosures"][0]["power_supplies"][0]["status"] = 3; }, 1,
         "QZ WARNING - power supply 0 of enclosure 1 on controller 0 non-critical"},
        {"unrecoverable temperature sensor", [](json& c) { c["enclosures"][0]["temp_sensors"][0]["status"] = 4; },
         2, "QZ CRITICAL - temperature sensor 0 of enclosure 1 on controller 0 unrecoverable"},
        {"empty slot not installed", [](json& c) { c["enclosures"][0]["slots"][2]["status"] = 5; }, 0,
         "QZ OK - 1 controller, 2 drives, 1 virtual drive"},
    };
    for (const auto& c : cases) {
        json host = healthyHost();
        c.change(controller(host));
        qztest::HostRun r = checkOn(host);
        // These are EXPECTs, so one wrong row does not hide the results of the rows after it; the
        // name in the message tells them apart.
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        EXPECT_EQ(split(r.out).verdict, c.verdict) << c.name;
        // One line and nothing else: monitoring systems read the first line.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.name << "\n" << r.out;
    }
}

TEST(QzhostCheck, PerformanceDataHasUnitsAndBounds)
{
    json host = healthyHost();
    // One of the two drives failed and the only volume degraded make the counts differ from the
    // totals, so a count that merely repeats the total is noticed.
    controller(host)["drives"][1]["fwState"] = 17;
    controller(host)["virtual_drives"][0]["state"] = 2;
    std::string perf = split(checkOn(host).out).perf;
    std::istringstream in(perf);
    std::map<std::string, std::string> values;
    // Extraction splits at whitespace, so a label or value that contained a space would break into
    // two items, and the part without an equals sign would stop the test.
    for (std::string item; in >> item;) {
        size_t eq = item.find('=');
        ASSERT_NE(eq, std::string::npos) << item;
        // emplace reports false when the label is already in the map, which is how a repeated
        // label is caught; plain assignment would overwrite the first value unseen.
        EXPECT_TRUE(values.emplace(item.substr(0, eq), item.substr(eq + 1)).second) << "twice: " << item;
    }
    // value[unit];warn;crit;min;max: counts from 0, at most the whole.
    EXPECT_EQ(values["controllers"], "1;;;0");
    EXPECT_EQ(values["drives"], "2;;;0");
    // Reads as value 1, no warning or critical threshold, minimum 0 and maximum 2, the number of
    // drives. The totals above have no maximum and end after the 0.
    EXPECT_EQ(values["drives_online"], "1;;;0;2");
    EXPECT_EQ(values["drives_failed"], "1;;;0;2");
    EXPECT_EQ(values["drives_rebuild"], "0;;;0;2");
    EXPECT_EQ(values["virtual_drives_degraded"], "1;;;0;1");
    EXPECT_EQ(values["virtual_drives_optimal"], "0;;;0;1");
    // Degrees Celsius as a plain number; percentages with %.
    EXPECT_EQ(values["battery_0_temperature"], "29");
    // Checked with count first, because operator[] would insert an empty value for a missing label
    // and the next message would mislead.
    ASSERT_TRUE(values.count("battery_0_charge")) << perf;
    EXPECT_NE(values["battery_0_charge"].find("%;;;0;100"), std::string::npos) << perf;

    // Works on the same host, so the volume is still degraded; only the drive moves from failed to
    // rebuilding.
    controller(host)["drives"][1]["fwState"] = 20;
    controller(host)["drives"][1]["progress"] = {{"active", {{"rbld", true}}}, {"rbld", 32768}};
    perf = split(checkOn(host).out).perf;
    // The label carries the controller number and the device id, 0 and 9. The leading space ties
    // the match to the start of an item.
    EXPECT_NE(perf.find(" drive_0_9_rebuild=50%;;;0;100"), std::string::npos) << perf;
}

// -v lists every reason after the status line; -V and -h answer on their own.
TEST(QzhostCheck, VerboseVersionAndHelp)
{
    json host = healthyHost();
    controller(host)["drives"][1]["fwState"] = 17;
    controller(host)["virtual_drives"][0]["state"] = 2;
    // This host gives two reasons, so three lines are expected: the status line, then one line for
    // each reason with its own severity, the critical one first.
    qztest::HostRun r = checkOn(host, "-v");
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // An ASSERT, because the lines are indexed below and a shorter output would be read out of
    // range.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1], "CRITICAL: drive 9 on controller 0 failed");
    EXPECT_EQ(lines[2], "WARNING: virtual drive 0 on controller 0 degraded");

    // No fixture is passed, and the output is compared whole, so nothing about a host may appear
    // beside the version.
    r = qztest::runQzhost("check -V");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "qzhost " QZ_PROJECT_VERSION "\n");
    r = qztest::runQzhost("check --help");
    EXPECT_EQ(r.status, 0);
    // Only the option spellings are searched for, so the explaining text of the help may change
    // freely.
    for (const char* o : {"-t, --timeout SECONDS", "-v, --verbose", "-V, --version", "-h, --help"})
        EXPECT_NE(r.out.find(o), std::string::npos) << o << "\n" << r.out;
}

// Storage commands that never come back: the verdict is still the check's
// own, when the time is up.
TEST(QzhostCheck, UnknownWhenTheStorageLibrariesDoNotAnswerInTime)
{
    auto start = std::chrono::steady_clock::now();
    // The environment setting makes each simulated command take 60 s against a limit of 1 s, so
    // the deadline has to end the run.
    qztest::HostRun r = qztest::runQzhost("check -t 1", "KVSIM_LATENCY_MS=60000");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(r.out, "QZ UNKNOWN - no answer from the storage libraries within 1 s\n");
    // The bound is loose on purpose of timing: a slow machine stays under 20 s, while a run that
    // waited for even one 60 s command would not.
    EXPECT_LT(s, 20.0);
    // A fraction is accepted as a limit and repeated in the text as 0.5 s. In the JSON the summary
    // has no "QZ UNKNOWN - " in front.
    r = qztest::runQzhost("check --json --timeout 0.5", "KVSIM_LATENCY_MS=60000");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(json::parse(r.out)["summary"], "no answer from the storage libraries within 0.5 s");
}

TEST(QzhostCheck, JsonGivesTheSameVerdictWithEveryReason)
{
    json host = healthyHost();
    controller(host)["drives"][1]["fwState"] = 17;
    controller(host)["virtual_drives"][0]["state"] = 2;
    qztest::HostRun r = checkOn(host, "--json");
    ASSERT_EQ(r.status, 2) << r.out;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["json_format_version"], 1);
    EXPECT_EQ(doc["tool_version"], QZ_PROJECT_VERSION);
    EXPECT_EQ(doc["status"], "CRITICAL");
    EXPECT_EQ(doc["exit_code"], 2);
    EXPECT_EQ(doc["summary"], "drive 9 on controller 0 failed; virtual drive 0 on controller 0 degraded");
    // Guards the indexing of the two reasons below.
    ASSERT_EQ(doc["reasons"].size(), 2u) << r.out;
    // The whole object is compared, so an extra or missing field fails too. The index is 1, the
    // drive's place in the list, while the text names it by its device id, 9.
    EXPECT_EQ(doc["reasons"][0],
              (json{{"severity", "CRITICAL"}, {"holder", "DeviceHolder"}, {"index", 1}, {"attribute", "m_npdState"},
                    {"value", 17}, {"controller", 0}, {"text", "drive 9 on controller 0 failed"}}));
    EXPECT_EQ(doc["reasons"][1]["holder"], "VirtualDevHolder");
    EXPECT_EQ(doc["reasons"][1]["value"], 2);
    EXPECT_EQ(doc["perfdata"]["drives_failed"], 1);
}

TEST(QzhostCheck, ManyFaultsKeepTheLineShortAndJsonComplete)
{
    json host = healthyHost();
    json& drives = controller(host)["drives"];
    // A copy, taken before the list is emptied in the next statement; a reference would point to a
    // destroyed element.
    json tmpl = drives[0];
    drives = json::array();
    // Fourteen clones that differ in device id only, each failed, so there is one reason for each
    // id from 0 to 13.
    for (int id = 0; id < 14; id++) {
        json d = tmpl;
        d["deviceId"] = id;
        d["fwState"] = 17;
        drives.push_back(d);
    }
    qztest::HostRun r = checkOn(host);
    EXPECT_EQ(r.status, 2);
    std::string verdict = split(r.out).verdict;
    // 45 is the length of the expected text, up to and including the first semicolon.
    EXPECT_EQ(verdict.substr(0, 45), "QZ CRITICAL - drive 0 on controller 0 failed;");
    // The line names ten drives, 0 to 9, and counts the rest: 14 - 10 = 4. The JSON below has no
    // such limit and lists all 14.
    EXPECT_NE(verdict.find("drive 9 on controller 0 failed; and 4 more"), std::string::npos) << verdict;

    r = checkOn(host, "--json");
    EXPECT_EQ(json::parse(r.out)["reasons"].size(), 14u);
}

TEST(QzhostCheck, UnknownWhenItCannotLook)
{
    json noControllers = {{"libraries", {{"libkovanaqz", {{"controllers", json::array()}}}}}};
    std::string empty = qztest::writeTempFile(noControllers.dump());
    const struct {
        // A std::string rather than a literal, as the first row is put together at run time from
        // the temporary file's name.
        std::string args;
        const char* verdict;
    } cases[] = {
        {"--fixture " + empty + " check", "QZ UNKNOWN - no controllers"},
        {"--plugin /nonexistent/libsas_qz_objects.so.1 check", "QZ UNKNOWN - cannot load the plug-in: "},
        {"--storage-libs /nonexistent check", "QZ UNKNOWN - no controllers: the storage libraries could not be loaded"},
        {"--fixture /nonexistent.json check", "QZ UNKNOWN - fixture /nonexistent.json: "},
    };
    for (const auto& c : cases) {
        qztest::HostRun r = qztest::runQzhost(c.args);
        EXPECT_EQ(r.status, 3) << c.args << "\n" << r.out;
        // Only the start is compared, because some rows end in a detail after the colon that is
        // not pinned here.
        EXPECT_EQ(r.out.compare(0, strlen(c.verdict), c.verdict), 0) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.args << "\n" << r.out;
    }
    // Usage errors of the check are UNKNOWN too, naming what was wrong.
    const struct {
        const char* args;
        const char* verdict;
    } usage[] = {
        {"check extra", "QZ UNKNOWN - check takes no arguments, not 'extra'"},
        {"--bogus check", "QZ UNKNOWN - unknown option --bogus"},
        {"check -t", "QZ UNKNOWN - -t expects SECONDS, and none was given"},
        {"check --timeout 0", "QZ UNKNOWN - --timeout expects a number of seconds above 0 and at most 86400, not '0'"},
        {"check -t soon", "QZ UNKNOWN - -t expects a number of seconds above 0 and at most 86400, not 'soon'"},
    };
    for (const auto& c : usage) {
        qztest::HostRun r = qztest::runQzhost(c.args);
        EXPECT_EQ(r.status, 3) << c.args << "\n" << r.out;
        // Compared in full: a usage error prints a second line that points to the help, unlike the
        // failures above, which print one line.
        EXPECT_EQ(r.out, std::string(c.verdict) + "\nTry 'qzhost check --help'.\n") << c.args;
    }
    // Here --json stands before the command, where other tests put it after check; both places are
    // accepted.
    qztest::HostRun r = qztest::runQzhost("--json --plugin /nonexistent/libsas_qz_objects.so.1 check");
    EXPECT_EQ(r.status, 3);
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["status"], "UNKNOWN");
    EXPECT_EQ(doc["reasons"][0]["severity"], "UNKNOWN");
    unlink(empty.c_str());
}

// A controller of the list does not answer the collection (every command
// to it fails): its objects are missing, and the verdict says so, naming
// it. Unknown, since the check cannot see that part of the host; a fault
// it does see on another controller stays critical.
TEST(QzhostCheck, AControllerThatDoesNotAnswerIsNamedAndTheVerdictIsUnknown)
{
    const struct {
        const char* name;
        bool secondFails;  // the second controller has a failed drive
        int status;
        const char* verdict;
    } cases[] = {
        {"only that", false, 3,
         "QZ UNKNOWN - controller 0 (id 0x01000000) did not answer: its drives, virtual drives, battery and "
         "enclosures are not in this verdict"},
        {"and a failed drive elsewhere", true, 2,
         "QZ CRITICAL - drive 9 on controller 1 failed; controller 0 (id 0x01000000) did not answer: its drives, "
         "virtual drives, battery and enclosures are not in this verdict"},
    };
    for (const auto& c : cases) {
        json host = healthyHost();
        json& list = host["libraries"]["libkovanaqz"]["controllers"];
        // A copy, so the failed drive set below belongs to the second controller alone, and
        // pushing it cannot disturb the source.
        json second = list[0];
        // The number has to differ, as the rule and the verdict tell the controllers apart by it.
        second["number"] = 1;
        if (c.secondFails)
            second["drives"][1]["fwState"] = 17;
        list.push_back(second);
        std::string f = qztest::writeTempFile(host.dump());
        // The preloaded library comes before the address sanitizer's runtime.
        const char* asan = getenv("ASAN_OPTIONS");
        // The rule fails every command to id 01000000, which is controller 0 as the verdict prints
        // it. The quotes keep values with spaces together as one word. Sanitizer options already
        // set are kept, with a colon added only when there are some.
        std::string env = std::string("LD_PRELOAD=") + QZ_SIMCTL_LIB + " QZ_SIMCTL_SIM=" + QZ_SIM_LIB +
                          " 'QZ_SIMCTL_RULES=fail all 01000000 7' 'ASAN_OPTIONS=" +
                          (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0'";
        qztest::HostRun r = qztest::runQzhost("--fixture " + f + " check", env);
        unlink(f.c_str());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        EXPECT_EQ(split(r.out).verdict, c.verdict) << c.name;
        // Only the controller that answered is counted, so the data says 1 although the list holds
        // 2.
        EXPECT_NE(split(r.out).perf.find("controllers=1;"), std::string::npos) << r.out;
    }
    // Without the fault both answer.
    json host = healthyHost();
    json second = host["libraries"]["libkovanaqz"]["controllers"][0];
    second["number"] = 1;
    host["libraries"]["libkovanaqz"]["controllers"].push_back(second);
    // Two equal controllers double the healthy host's counts: 2 drives become 4 and 1 virtual
    // drive becomes 2.
    EXPECT_EQ(split(checkOn(host).out).verdict, "QZ OK - 2 controllers, 4 drives, 2 virtual drives");
}
