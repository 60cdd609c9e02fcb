// The holders as Prometheus metrics: the page is clean for promtool, holds
// each series once, carries the fixture's values in base units, leaves out
// what the controllers did not report, escapes hostile texts, and the text
// file is replaced whole.
#include <dirent.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include "kovanaqz/kovana.h"
#include "kovanaqz/vx.h"
#include "QzCatalog.h"
#include "qzmetrics.h"
#include "qzpage.h"
#include "qzread.h"

namespace {

// One controller with a battery, two drives (one rebuilding), a virtual
// drive, an array, a spare and an enclosure. The product name holds a quote,
// a backslash and a newline.
const char kHost[] = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0,
  "info": {"productName": "Q\"uote\\back\nline", "serialNo": "SN1", "hwPresent": {"bbu": true}, "maxPds": 16},
  "properties": {"rebuildRate": 60, "alarmEnable": 1},
  "battery": {"status": {"batteryType": 2, "voltage": 4012, "current": -12, "temperature": 29,
                         "fwStatus": {"packMissing": true, "chargeActive": true}},
              "capacity": {"relativeStateOfCharge": 96, "remainingCapacity": 1380, "cycleCount": 14},
              "design": {"designCapacity": 1500, "designVoltage": 3700, "serialNumber": 2231, "mfgName": "KVPOWER"}},
  "enclosures": [{"deviceId": 252, "index": 1, "slotOffset": 0, "slots": [{"pdId": 8, "status": 1}, {"pdId": 9, "status": 2}],
                  "temp_sensors": [{"temperature": 45, "status": 1}], "fans": [{"status": 1}, {"status": 2}]}],
  "drives": [{"deviceId": 8, "fwState": 24, "enclDeviceId": 252, "slotNumber": 0, "rawSize": 2048000, "coercedSize": 2047000,
              "mediaErrCount": 12, "vendorID": "KVDISK  ", "productID": "KD600"},
             {"deviceId": 9, "fwState": 20, "enclDeviceId": 252, "slotNumber": 1, "progress": {"active": {"rbld": true}, "rbld": 32768}}],
  "virtual_drives": [{"targetId": 0, "name": "vd\\0", "size": 2048000, "state": 3, "properties": {"currentCachePolicy": "0x0d"},
                      "params": {"PRL": 1, "numDrives": 2, "spanDepth": 1}, "spans": [{"arrayRef": 0}]}],
  "arrays": [{"arrayRef": 0, "size": 2048000, "drives": [{"deviceId": 8}, {"deviceId": 9}]}],
  "spares": [{"deviceId": 10, "arrayRefs": [0]}]
}]}}})";

std::string page(QzMetrics& m)
{
    return m.render();
}

// The page is judged twice, by promtool and by the tests' own parser, which lists series that
// occur more than once and series without a type. The front() calls in the messages run only when
// the check before them fails, so they do not touch an empty list.
void expectClean(const std::string& text)
{
    qztest::CommandRun lint = qztest::promtoolCheck(text);
    EXPECT_EQ(lint.status, 0) << lint.out;
    // Compared apart from the exit status, so that a complaint printed with status 0 fails the
    // test too.
    EXPECT_EQ(lint.out, "");
    qztest::Samples s = qztest::parsePage(text);
    EXPECT_TRUE(s.duplicates.empty()) << s.duplicates.front();
    EXPECT_TRUE(s.untyped.empty()) << s.untyped.front();
}

}  // namespace

// The expected counts come from the holders and not from fixed numbers. That works only while the
// objects of the default host have distinct identities, because objects with the same one share a
// single series, as a later test shows.
TEST(Metrics, DefaultHostPageIsCleanAndHoldsEverySeriesOnce)
{
    qztest::start(kvsim_default_fixture());
    QzMetrics m(getObjectHolderByName_c);
    std::string text = page(m);
    expectClean(text);
    qztest::Samples s = qztest::parsePage(text);
    // Every drive, virtual drive and slot of the default host has its state.
    EXPECT_EQ(qztest::seriesOf(s, "qz_physical_drive_state").size(), (size_t)qztest::count("DeviceHolder"));
    EXPECT_EQ(qztest::seriesOf(s, "qz_virtual_drive_state").size(), (size_t)qztest::count("VirtualDevHolder"));
    EXPECT_EQ(qztest::seriesOf(s, "qz_enclosure_slot_status").size(), (size_t)qztest::count("EncSlotHolder"));
    EXPECT_EQ(qztest::seriesOf(s, "qz_controller_info").size(), 2u);
    // at() throws for a series that is not on the page, so a missing series ends the test as a
    // failure and is not read as 0.
    EXPECT_EQ(s.values.at("qz_objects{holder=\"DeviceHolder\"}"), qztest::count("DeviceHolder"));
    // Nothing has been counted on this QzMetrics yet: the counters must be on the page as 0 from
    // the start, not appear with the first event.
    EXPECT_EQ(s.values.at("qz_events_total{severity=\"critical\"}"), 0);
    EXPECT_EQ(s.values.at("qz_traps_dropped_total"), 0);
}

TEST(Metrics, SeriesCarryTheFixtureValuesInBaseUnits)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    std::string text = page(m);
    expectClean(text);
    qztest::Samples s = qztest::parsePage(text);
    // Units are worked out from the fixture: 4012 becomes 4.012 volts, and a capacity of 1380
    // times 3.6 gives 4968 coulombs. A rawSize of 2048000 blocks of 512 bytes is exactly 1000 MiB.
    // The coercedSize of 2047000 blocks is 999.5 MiB but is expected as 999, so sizes pass through
    // whole MiB and lose the fraction. The enclosure values are converted as well: a sensor's 45
    // reads 25 degrees, and status 2 of slot 1 and fan 1 appears as 3.
    const struct {
        const char* series;
        double value;
    } cases[] = {
        {"qz_controller_rebuild_rate_ratio{controller=\"0\"}", 0.6},
        {"qz_controller_alarm_enabled{controller=\"0\"}", 1},
        {"qz_battery_voltage_volts{controller=\"0\"}", 4.012},
        {"qz_battery_current_amperes{controller=\"0\"}", -0.012},
        {"qz_battery_temperature_celsius{controller=\"0\"}", 29},
        {"qz_battery_relative_charge_ratio{controller=\"0\"}", 0.96},
        {"qz_battery_remaining_capacity_coulombs{controller=\"0\"}", 1380 * 3.6},
        {"qz_battery_design_capacity_coulombs{controller=\"0\"}", 1500 * 3.6},
        {"qz_battery_design_voltage_volts{controller=\"0\"}", 3.7},
        {"qz_battery_charge_cycles_total{controller=\"0\"}", 14},
        {"qz_battery_firmware_status{controller=\"0\",flag=\"packMissing\"}", 1},
        {"qz_battery_firmware_status{controller=\"0\",flag=\"voltageLow\"}", 0},
        {"qz_battery_firmware_status{controller=\"0\",flag=\"chargeActive\"}", 1},
        {"qz_battery_firmware_status{controller=\"0\",flag=\"dischargeActive\"}", 0},
        {"qz_batteries_unreadable", 0},
        {"qz_physical_drive_state{controller=\"0\",device_id=\"8\"}", 24},
        {"qz_physical_drive_state{controller=\"0\",device_id=\"9\"}", 20},
        {"qz_physical_drive_media_errors_total{controller=\"0\",device_id=\"8\"}", 12},
        {"qz_physical_drive_raw_size_bytes{controller=\"0\",device_id=\"8\"}", 1000.0 * 1048576},
        {"qz_physical_drive_size_bytes{controller=\"0\",device_id=\"8\"}", 999.0 * 1048576},
        {"qz_physical_drive_operation_type{controller=\"0\",device_id=\"9\"}", 1},
        {"qz_physical_drive_operation{controller=\"0\",device_id=\"9\",operation=\"Rebuild\"}", 1},
        {"qz_physical_drive_operation{controller=\"0\",device_id=\"9\",operation=\"none\"}", 0},
        {"qz_physical_drive_operation{controller=\"0\",device_id=\"8\",operation=\"none\"}", 1},
        {"qz_physical_drive_operation_progress_ratio{controller=\"0\",device_id=\"9\"}", 32768.0 / 65535},
        {"qz_virtual_drive_state{controller=\"0\",target_id=\"0\"}", 3},
        {"qz_virtual_drive_size_bytes{controller=\"0\",target_id=\"0\"}", 1000.0 * 1048576},
        {"qz_virtual_drive_cache_write_back{controller=\"0\",target_id=\"0\"}", 1},
        {"qz_virtual_drive_operation{controller=\"0\",target_id=\"0\",operation=\"none\"}", 1},
        {"qz_array_size_bytes{controller=\"0\",array=\"0\"}", 1000.0 * 1048576},
        {"qz_array_drives{controller=\"0\",array=\"0\"}", 2},
        {"qz_enclosure_slot_status{controller=\"0\",enclosure=\"252\",element=\"1\"}", 3},
        {"qz_enclosure_fan_status{controller=\"0\",enclosure=\"252\",element=\"1\"}", 3},
        {"qz_enclosure_temperature_celsius{controller=\"0\",enclosure=\"252\",element=\"0\"}", 25},
        {"qz_enclosure_fault{controller=\"0\",enclosure=\"252\"}", 0},
    };
    // A missing series is reported and skipped, so that one run shows all the rows that are wrong;
    // at() would stop at the first.
    for (const auto& c : cases) {
        auto it = s.values.find(c.series);
        if (it == s.values.end()) {
            ADD_FAILURE() << "missing " << c.series;
            continue;
        }
        // The tolerance grows with the value: 1e-9 for an expected 0, about 1 byte for the
        // 1048576000 bytes of drive 8. An exact comparison would fail on rounding in quotients
        // such as 32768 / 65535.
        EXPECT_NEAR(it->second, c.value, 1e-9 * (1 + fabs(c.value))) << c.series;
    }
    // Info series have the constant value 1 and carry their facts as labels. The text is compared
    // literally, so the order of the labels and the blank after the array number in "0 " count as
    // well.
    EXPECT_NE(text.find("qz_spare_info{controller=\"0\",device_id=\"10\",type=\"Dedicated(0)Revertible(0)Enclosure "
                        "Affinity(0)\",arrays=\"0 \"} 1"),
              std::string::npos)
        << text;
    // The two blanks that pad the vendor in the fixture stay in the label, and a drive without a
    // SAS address still has the label, with an empty text.
    EXPECT_NE(text.find("qz_physical_drive_info{controller=\"0\",device_id=\"8\",enclosure=\"252\",slot=\"0\","
                        "vendor=\"KVDISK  \",product=\"KD600\",sas_address=\"\"} 1"),
              std::string::npos);
}

TEST(Metrics, HostileTextsAreEscapedAndMadeUtf8)
{
    // Preloading, loading the fixture and InitializeDll are separate steps here because the
    // override has to be in place before InitializeDll reads the virtual drives.
    qztest::preloadStorage();
    qztest::loadFixture(kHost);
    // A virtual drive name of bytes that are not UTF-8.
    VX_LD_INFO ld;
    // The zeroes also end the name: the copy below brings six bytes and no terminator. They are
    // 0xff, 0xfe, a quote, a backslash, 0x80 and z, which cannot be taken for a further hex digit
    // of \x80.
    memset(&ld, 0, sizeof ld);
    memcpy(ld.ldConfig.properties.name, "\xff\xfe\"\\\x80z", 6);
    ASSERT_EQ(kvsim_override(KV_GET_LD_INFO, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &ld, sizeof ld, 0), 0);
    InitializeDll("1.0", "1.0");
    QzMetrics m(getObjectHolderByName_c);
    std::string text = page(m);
    expectClean(text);
    // In the label the quote and the backslash each get a backslash in front, and the newline
    // becomes a backslash and an n. A raw newline would break the sample over two lines of the
    // page.
    EXPECT_NE(text.find("product=\"Q\\\"uote\\\\back\\nline\""), std::string::npos) << text;
    // Each invalid byte is replaced on its own by U+FFFD, the bytes EF BF BD. The adjacent 0xff
    // and 0xfe therefore give two replacements, 0x80 gives a third, and the quote and backslash
    // between them are still escaped.
    EXPECT_NE(text.find("name=\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\\\\\xEF\xBF\xBDz\""), std::string::npos) << text;
}

TEST(Metrics, ValuesNotReportedAreLeftOut)
{
    qztest::preloadStorage();
    qztest::loadFixture(kHost);
    // Drive 9's record and the battery status cannot be read: the drive
    // keeps its defaults and the battery is a placeholder.
    ASSERT_EQ(kvsim_fail(KV_GET_PD_INFO, KVSIM_ANY_CTRL, KVSIM_REF_PD(9), 0, 5, 0), 0);
    // Both failures are set before InitializeDll, so the objects are built without these two
    // answers.
    ASSERT_EQ(kvsim_fail(KV_GET_BBU_STATUS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, 5, 0), 0);
    InitializeDll("1.0", "1.0");
    // Makes sure that the failure took effect: -1 is the state of a drive whose record was not
    // read. Without this the counts below could be right or wrong for another reason.
    ASSERT_EQ(qztest::readInt("DeviceHolder", 1, "m_npdState"), -1);
    QzMetrics m(getObjectHolderByName_c);
    std::string text = page(m);
    expectClean(text);
    qztest::Samples s = qztest::parsePage(text);
    for (const char* name : {"qz_physical_drive_state", "qz_physical_drive_size_bytes",
                             "qz_physical_drive_media_errors_total", "qz_physical_drive_operation_type",
                             "qz_physical_drive_operation_progress_ratio"})
        EXPECT_EQ(qztest::seriesOf(s, name).size(), 1u) << name;  // drive 8 only
    // One drive has a series for each operation name, so these five are drive 8's. Drive 9 must
    // not appear even as "none", which would claim that it is known to be idle.
    EXPECT_EQ(qztest::seriesOf(s, "qz_physical_drive_operation").size(), 5u);
    // The info series stays for both drives: drive 9 still exists and is identified by its device
    // id, though its values are unknown.
    EXPECT_EQ(qztest::seriesOf(s, "qz_physical_drive_info").size(), 2u);
    // The placeholder is counted here, which tells a battery that cannot be read from a controller
    // without one; the battery's own series are left out.
    EXPECT_EQ(s.values.at("qz_batteries_unreadable"), 1);
    EXPECT_TRUE(qztest::seriesOf(s, "qz_battery_info").empty());
    EXPECT_TRUE(qztest::seriesOf(s, "qz_battery_voltage_volts").empty());
}

TEST(Metrics, ObjectsClaimingOneIdentityGiveOneSeries)
{
    qztest::preloadStorage();
    qztest::loadFixture(kHost);
    // A drive list naming drive 8 three times.
    unsigned char list[8 + 3 * 24];
    memset(list, 0, sizeof list);
    // The list has a header of 8 bytes with the number of entries at byte 4, followed by entries
    // of 24 bytes that start with the device id. The last one, i = 2, starts at 8 + 48 = 56 and
    // ends with the buffer at 80.
    list[4] = 3;
    for (int i = 0; i < 3; i++) {
        list[8 + 24 * i] = 8;
        list[8 + 24 * i + 2] = 0xFF;
        list[8 + 24 * i + 3] = 0xFF;
    }
    ASSERT_EQ(kvsim_override(KV_GET_PD_LIST, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, list, sizeof list, 0), 0);
    InitializeDll("1.0", "1.0");
    // The holder does keep three objects, so it is the page that has to merge them. Three samples
    // with the same labels would be duplicates, which expectClean refuses.
    ASSERT_EQ(qztest::count("DeviceHolder"), 3);
    QzMetrics m(getObjectHolderByName_c);
    std::string text = page(m);
    expectClean(text);
    EXPECT_EQ(qztest::seriesOf(qztest::parsePage(text), "qz_physical_drive_state").size(), 1u);
}

// Two cases that must stay apart: a holder that cannot be found leaves no trace on the page, while
// a holder that is found but empty is reported with a count of 0.
TEST(Metrics, HoldersMissingOrEmptyGiveAPageOfTheAgentsOwnCounters)
{
    // No plug-in holder at all (a lookup that finds nothing), then an empty host.
    QzMetrics none([](char*) -> CBaseHolder* { return nullptr; });
    std::string text = page(none);
    expectClean(text);
    // The bare name is searched for, so a help or type line left without samples would fail too.
    EXPECT_EQ(text.find("qz_objects"), std::string::npos);
    EXPECT_NE(text.find("qz_events_total{severity=\"info\"} 0"), std::string::npos);

    qztest::start(R"({"libraries": {}})");
    QzMetrics empty(getObjectHolderByName_c);
    text = page(empty);
    expectClean(text);
    EXPECT_NE(text.find("qz_objects{holder=\"Adapter\"} 0"), std::string::npos);
}

// The lookup finds no holder, which leaves just the counters kept in the QzMetrics itself; no host
// has to be started.
TEST(Metrics, EventsAreCountedBySeverityAndDroppedTrapsCounted)
{
    QzMetrics m([](char*) -> CBaseHolder* { return nullptr; });
    // The named severities run from -2 (debug) to 4 (dead). The values just outside, -3 and 5, and
    // the far ones, 127 and -128, must all land in "unknown", which makes its 4. The expected
    // counts add up to the 14 events fed in, so none is lost or counted twice.
    for (int sev : {-2, -1, -1, 0, 1, 2, 2, 2, 3, 4, 5, -3, 127, -128})
        m.countEvent(sev);
    m.countTrapDropped();
    m.countTrapDropped();
    qztest::Samples s = qztest::parsePage(m.render());
    const struct {
        const char* severity;
        double count;
    } cases[] = {{"debug", 1}, {"progress", 2}, {"info", 1},  {"warning", 1},
                 {"critical", 3}, {"fatal", 1}, {"dead", 1}, {"unknown", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(s.values.at(std::string("qz_events_total{severity=\"") + c.severity + "\"}"), c.count) << c.severity;
    EXPECT_EQ(s.values.at("qz_traps_dropped_total"), 2);
}

TEST(Metrics, EverySourceIsAnAttributeOfItsHolderAndTheReadmeListsEveryMetric)
{
    std::ifstream in(QZ_README);
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> metrics;
    for (const QzMetricSource& src : QzMetrics::sources()) {
        // Several sources may feed one metric. The second member of insert's result is true only
        // for a new name, so the README is searched once for each metric.
        if (metrics.insert(src.metric).second) {
            EXPECT_NE(readme.find("| `" + src.metric + "` |"), std::string::npos) << src.metric << " not in the README";
        }
        // Stays null when the source's holder is not in the catalog; the source then has no
        // attribute list to be checked against.
        const QzHolderInfo* holder = nullptr;
        for (size_t i = 0; i < kQzHolderCount; i++)
            if (src.holder == kQzHolders[i].holderName)
                holder = &kQzHolders[i];
        if (!holder)
            continue;  // the agent's own counters and the object counts
        // Every attribute name the source names is one of its holder's.
        for (const std::string& text : {src.value, src.labels}) {
            // Picks attribute names out of free text: a name starts at "m_" and runs to the first
            // character that is neither a letter, a digit nor an underscore.
            for (size_t p = text.find("m_"); p != std::string::npos; p = text.find("m_", p + 1)) {
                size_t e = text.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", p);
                std::string attr = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
                bool found = false;
                // Element holders name the enclosure's device id.
                if (attr == "m_ndeviceId")
                    found = true;
                for (size_t a = 0; a < holder->attrCount; a++)
                    found = found || attr == holder->attrs[a].name;
                EXPECT_TRUE(found) << src.metric << ": " << attr << " is not an attribute of " << src.holder;
                // Continues behind the whole name, because a name such as m_num_x contains a
                // second "m_" that would be taken for a name of its own. When the name reaches the
                // end of the text, the next search starts past the end and finds nothing, which
                // ends the loop.
                p = e == std::string::npos ? text.size() : e;
            }
        }
    }
}

TEST(Metrics, TextfileIsReplacedWholeAndNothingElseIsLeft)
{
    qztest::start(kHost);
    QzMetrics m(getObjectHolderByName_c);
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters; dir is copied from it only afterwards.
    char tmpl[] = "/tmp/qzprom.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, path = dir + "/qz.prom", err;

    ASSERT_TRUE(m.writeTextfile(dir, err)) << err;
    std::ifstream first(path);  // a reader that holds the first file open
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The exact mode matters: whoever collects the file may run as another user and needs the read
    // bit.
    EXPECT_EQ(before.st_mode & 0777, 0644u);

    // Makes the second page differ from the first, so that the two can be told apart below.
    m.countEvent(2);
    ASSERT_TRUE(m.writeTextfile(dir, err)) << err;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The comparison of inode numbers can be relied on because the first stream is still open: the
    // old file's inode stays in use and cannot be given to the new file.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    // Read only now, after the replacement. The stream must still deliver the old page with its 0;
    // a file rewritten in place would show the new count or a mixture.
    std::string old((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    EXPECT_NE(old.find("qz_events_total{severity=\"critical\"} 0"), std::string::npos);
    std::ifstream second(path);
    std::string now((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
    EXPECT_NE(now.find("qz_events_total{severity=\"critical\"} 1"), std::string::npos);
    expectClean(now);

    // Collects what is left in the directory, so that a temporary file not renamed or removed
    // shows up in the comparison.
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    for (dirent* e; (e = readdir(d));)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{"qz.prom"});

    // A directory that does not exist is an error whose text names the path, not a reason to
    // create it.
    EXPECT_FALSE(m.writeTextfile(dir + "/missing", err));
    EXPECT_NE(err.find(dir + "/missing"), std::string::npos) << err;
    // The file goes first, as rmdir removes only empty directories.
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(Metrics, ListenAddressesOtherThanOneNumericAddressAndPortAreRefused)
{
    const struct {
        const char* listen;
        const char* bind;  // null: refused
    } cases[] = {
        {"127.0.0.1:9105", "127.0.0.1:9105"},
        {":9105", "127.0.0.1:9105"},
        {"9105", "127.0.0.1:9105"},
        {"127.0.0.1:0", "127.0.0.1:0"},
        {"[::1]:9105", "[::1]:9105"},
        {"0.0.0.0:09105", "0.0.0.0:9105"},
        {"127.0.0.1:9105,0.0.0.0:9106", nullptr},  // a second listener
        {"127.0.0.1:9105s", nullptr},              // TLS suffix
        {"127.0.0.1:9105r", nullptr},              // redirect suffix
        {"localhost:9105", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:-1", nullptr},
        {"127.0.0.1:", nullptr},
        {"", nullptr},
        {"::1:9105", nullptr},
        {"[::1]", nullptr},
        {"127.0.0.1:123456789012", nullptr},
    };
    for (const auto& c : cases) {
        std::string bind, err;
        bool ok = QzMetrics::parseListen(c.listen, bind, err);
        EXPECT_EQ(ok, c.bind != nullptr) << c.listen << ": " << err;
        // The bound address is compared only after success; a wrong refusal has already been
        // reported above.
        if (c.bind && ok) {
            EXPECT_EQ(bind, c.bind) << c.listen;
        }
        if (!c.bind) {
            EXPECT_FALSE(err.empty()) << c.listen;
        }
    }
    QzMetrics m([](char*) -> CBaseHolder* { return nullptr; });
    QzMetricsOptions o;
    // start has to apply the same rule as parseListen: a list of two listeners is refused as a
    // whole, and the port stays 0, the sign that nothing is listening.
    o.listen = "127.0.0.1:80,0.0.0.0:81";
    std::string err;
    EXPECT_FALSE(m.start(o, err));
    EXPECT_EQ(m.listeningPort(), 0);
}
