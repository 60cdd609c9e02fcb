// qzagentd as an AgentX sub-agent of a real snmpd: reads, sets, traps and
// faults, seen through the net-snmp tools.
#include <arpa/inet.h>
#include <limits.h>
#include <math.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QzCatalog.h"
#include "qzstack.h"

using qzstack::Stack;
using qzstack::Varbind;

namespace {

// Numeric and starting with ".1": the trap test cuts exactly those two characters off to get the
// "iso" form that snmptrapd prints.
const std::string kRoot = qzstack::kRoot;

// The default host, its timeline replaced by the failure of drive 9, never
// healed: after 300 ms, or (a host that stays as it is during a test) after
// an hour.
std::string fixture(bool failDrive)
{
    // The result is a new temporary file in which the timeline alone differs from the default
    // host. The caller has to delete it, which is what Fixture is for.
    nlohmann::json d = nlohmann::json::parse(qzstack::readFile(QZ_FIXTURE_DIR "/default.json"));
    // A copy, so it outlives the replacement of the timeline below. The check of its code is an
    // EXPECT because gtest's ASSERT macros need a function returning void, and this one returns a
    // path.
    nlohmann::json e = d["timeline"][0];
    EXPECT_EQ(e["code"], 114);
    e["at_ms"] = failDrive ? 300 : 3600 * 1000;
    // An array with this single event drops whatever followed it in the default timeline, so
    // nothing brings the drive back during a test.
    d["timeline"] = nlohmann::json::array({e});
    // mkstemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal. It also creates the file, and the descriptor can be closed at once because the
    // content is written by name. The return copies the array into a string before it goes out of
    // scope.
    char path[] = "/tmp/qzfixture.XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    qzstack::writeFile(path, d.dump());
    return path;
}

// Owns the temporary file for the length of a test. The tests declare it before their Stack, so it
// is destroyed after the Stack and the file is there as long as the Stack is. A copy would unlink
// the same path, so hand on the path and not the object.
struct Fixture {
    explicit Fixture(bool failDrive) : path(fixture(failDrive)) {}
    ~Fixture() { unlink(path.c_str()); }
    std::string path;
};

using qzstack::holderIndex;

// Position of the attribute in the catalogue, counted from 0. An unknown name is recorded as a
// test failure but still returns 0, so the caller goes on with the OID of the first attribute; of
// several failures, the one that prints just a name is the cause.
size_t attrIndex(size_t holder, const char* name)
{
    const QzHolderInfo& h = kQzHolders[holder];
    for (size_t i = 0; i < h.attrCount; i++)
        if (strcmp(h.attrs[i].name, name) == 0)
            return i;
    ADD_FAILURE() << name;
    return 0;
}

// The OID of attribute `attr` of the object with row index `index` (its
// identity: "0" for controller 0, "0.9" for its drive of device id 9).
std::string cell(const char* holder, const char* attr, const std::string& index)
{
    // Tables count from 1 in catalogue order. Columns are shifted by two because the attributes
    // start at column 2. The third attribute (position 2) of the first holder (position 0), at row
    // "0.9", is therefore kRoot.1.1.1.4.0.9. Reordering the catalogue moves the OIDs.
    size_t k = holderIndex(holder);
    return kRoot + ".1." + std::to_string(k + 1) + ".1." + std::to_string(attrIndex(k, attr) + 2) + "." + index;
}

// The row index of object `o` of holder `name` in the reference agent's
// document, worked out from the objects as the MIB's INDEX clauses say.
std::string expectedIndex(const nlohmann::json& holders, const std::string& name, size_t o)
{
    // Looks before it indexes, because operator[] on a const json must not be given a missing key.
    // A holder that is not in the document counts as one without objects, so a lookup in it ends
    // in the failure message of find below.
    auto objects = [&](const char* h) { return holders.contains(h) ? holders[h]["objects"] : nlohmann::json::array(); };
    const nlohmann::json& all = holders[name]["objects"];
    const nlohmann::json& obj = all[o];
    // Sub-identifiers are unsigned 32-bit numbers, so a negative attribute wraps: -1 becomes
    // 4294967295.
    auto u32 = [](const nlohmann::json& v) { return std::to_string((uint32_t)v.get<long>()); };
    // Joins the attributes with dots in the order given, which is the order of the index parts:
    // controller 0 and device id 9 give "0.9".
    auto attrs = [&](std::vector<const char*> names) {
        std::string s;
        for (const char* n : names)
            s += (s.empty() ? "" : ".") + u32(obj[n]);
        return s;
    };
    // The place of object o among the earlier ones for which same() holds.
    auto place = [&](const std::function<bool(const nlohmann::json&)>& same) {
        // Counts from 0 and looks at earlier objects only, so the third object of a group gets 2.
        // The result depends on the order of the objects in the document.
        size_t n = 0;
        for (size_t i = 0; i < o; i++)
            n += same(all[i]) ? 1 : 0;
        return std::to_string(n);
    };
    // The object of holder h whose attribute key equals v.
    auto find = [&](const char* h, const char* key, const nlohmann::json& v) {
        // Returns a copy of the first match. Without a match it records a failure and returns
        // null, and turning a field of that null into a number throws, which ends the test.
        for (const nlohmann::json& x : objects(h))
            if (x[key] == v)
                return x;
        ADD_FAILURE() << name << "[" << o << "]: no " << h << " with " << key << " " << v;
        return nlohmann::json();
    };
    // These two have no identifying attribute in their index: rows are numbered from 1 by
    // position, unlike the places within a group, which start at 0.
    if (name == "ServerInfo" || name == "VersionInfo")
        return std::to_string(o + 1);
    if (name == "Adapter" || name == "BBUHolder")
        return attrs({"m_nAdapterID"});
    // The attribute holding the controller number is spelled differently from holder to holder
    // (m_nadpID, m_nAdapterID, m_nAdpID), so each branch has to use its own holder's spelling.
    if (name == "DeviceHolder")
        return attrs({"m_nadpID", "m_nphysDevID"});
    if (name == "VirtualDevHolder")
        return attrs({"m_nAdapterID", "m_ntargetId"});
    if (name == "ArrayHolder")
        return attrs({"m_nAdapterID", "m_nArrayRef"});
    if (name == "SpareHolder")
        return attrs({"m_nAdpID", "m_nDeviceId"});
    if (name == "EnclosureHolder")
        return attrs({"m_nAdpID", "m_ndeviceId"});
    // Three parts: controller, target id of the virtual drive, and place among the spans of that
    // drive. The span refers to its drive by m_nVDIndex, which is matched with m_nvirtualDevID and
    // turned into the target id. Two spans of target 2 on controller 1 get 1.2.0 and 1.2.1. The
    // lookup does not compare controllers, so it relies on m_nvirtualDevID being unique in the
    // whole document.
    if (name == "SpanHolder")
        return attrs({"m_nAdapterID"}) + "." + u32(find("VirtualDevHolder", "m_nvirtualDevID", obj["m_nVDIndex"])["m_ntargetId"]) +
               "." + place([&](const nlohmann::json& x) { return x["m_nVDIndex"] == obj["m_nVDIndex"]; });
    // The place is counted within the controller, so the numbering starts again at 0 for each one.
    // The PhyInfo branch below has to count the same way.
    if (name == "TopoDevInfo")
        return attrs({"m_nAdapterID"}) + "." +
               place([&](const nlohmann::json& x) { return x["m_nAdapterID"] == obj["m_nAdapterID"]; });
    // A phy is indexed under its node, so the middle part must equal the last part of that node's
    // own TopoDevInfo row. The loop counts the nodes of the same controller that come before it.
    // With nodes on controllers 0, 0, 1, 1, a phy at position 3 of the fourth node has one such
    // node before it and gets 1.1.3.
    if (name == "PhyInfo") {
        nlohmann::json node = find("TopoDevInfo", "m_nIndex", obj["m_nNodeIndex"]);
        size_t before = 0;
        for (const nlohmann::json& x : objects("TopoDevInfo")) {
            if (x["m_nIndex"] == node["m_nIndex"])
                break;
            before += x["m_nAdapterID"] == node["m_nAdapterID"] ? 1 : 0;
        }
        return u32(node["m_nAdapterID"]) + "." + std::to_string(before) + "." + attrs({"m_nPhyPos"});
    }
    // An enclosure element.
    return attrs({"m_nAdpID"}) + "." + u32(find("EnclosureHolder", "m_nencloserID", obj["m_nencloserID"])["m_ndeviceId"]) +
           "." + place([&](const nlohmann::json& x) { return x["m_nencloserID"] == obj["m_nencloserID"]; });
}

// Returns LONG_MIN for whatever is not exactly one INTEGER, such as an error or a missing row.
// With a 64-bit long no SNMP INTEGER, which has 32 bits, can have that value, so a failed read is
// not taken for a reading.
long getInt(Stack& s, const std::string& oid)
{
    std::vector<Varbind> v = qzstack::parseWalk(s.tool("snmpget", {oid}).out);
    return v.size() == 1 && v[0].type == "INTEGER" ? v[0].number : LONG_MIN;
}

// Compares two separate readings of one host: the daemon's tables walked through the master, and
// the JSON document qzhost prints from the same fixture. Each value of the document is looked up
// in the walk, and the equal totals at the end then rule out extra objects in the walk.
TEST(AgentdSnmp, FullWalkEqualsReferenceAgentValueForValue)
{
    // The two programs read the host at different moments, so the drive failure is put off by an
    // hour; otherwise one might show it and the other not.
    Fixture f(false);
    Stack s;
    ASSERT_TRUE(s.start({f.path, {}, false})) << s.agentdLog();
    qzstack::RunResult host = qzstack::run({QZ_BIN_DIR "/qzhost", "--json", "--fixture", f.path}, {});
    ASSERT_EQ(host.status, 0) << host.out;
    nlohmann::json doc = nlohmann::json::parse(host.out);
    // With -Ox strings are printed as hex, so text with quotes, line breaks or unprintable bytes
    // can be compared exactly. -Cr50 asks for up to 50 rows per request.
    qzstack::RunResult walk = s.tool("snmpbulkwalk", {"-Ox", "-Cr50", qzstack::kTables});
    ASSERT_EQ(walk.status, 0) << walk.out;
    std::map<std::string, Varbind> got;
    for (const Varbind& b : qzstack::parseWalk(walk.out))
        got[b.oid] = b;

    size_t expected = 0;
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        // A holder missing from the document adds nothing to the expected total, so rows the
        // daemon served for it would still show up in the size comparison at the end.
        if (!doc["holders"].contains(h.holderName))
            continue;
        const nlohmann::json& objects = doc["holders"][h.holderName]["objects"];
        for (size_t o = 0; o < objects.size(); o++)
            for (size_t i = 0; i < h.attrCount; i++) {
                const nlohmann::json& want = objects[o][h.attrs[i].name];
                // A null attribute has no object in the table. It is not counted either, so
                // serving one makes the totals differ.
                if (want.is_null())
                    continue;
                expected++;
                std::string oid = kRoot + ".1." + std::to_string(k + 1) + ".1." + std::to_string(i + 2) + "." +
                                  expectedIndex(doc["holders"], h.holderName, o);
                // The iterator is dereferenced right after the check, which is why that check is
                // an ASSERT and stops the test at the first missing cell.
                auto it = got.find(oid);
                ASSERT_NE(it, got.end()) << h.holderName << "[" << o << "]." << h.attrs[i].name;
                const Varbind& b = it->second;
                if (h.attrs[i].kind == QZ_KIND_TEXT) {
                    EXPECT_EQ(b.type, "Hex-STRING") << oid;
                    EXPECT_EQ(b.text, want.get<std::string>()) << h.holderName << "[" << o << "]." << h.attrs[i].name;
                } else {
                    EXPECT_EQ(b.type, "INTEGER") << oid;
                    // SNMP has no floating-point INTEGER, so such attributes are served as
                    // hundredths: 1.25 is read as 125. Rounding matters, since 0.29 * 100 comes
                    // out just under 29 in binary and plain truncation would give 28.
                    long n = h.attrs[i].kind == QZ_KIND_FLOAT ? lround(want.get<double>() * 100) : want.get<long>();
                    EXPECT_EQ(b.number, n) << h.holderName << "[" << o << "]." << h.attrs[i].name;
                }
            }
    }
    // Guards against an empty comparison: with no holders on either side, the totals below would
    // agree at 0.
    EXPECT_GT(expected, 1000u);
    EXPECT_EQ(got.size(), expected) << "the walk has objects the reference agent does not show";
}

// Reads the table by its MIB name, so the MIB itself is tested too: the number of columns
// snmptable prints has to match the catalogue, and the state column has to line up with the
// drives.
TEST(AgentdSnmp, DriveTableThroughSnmptable)
{
    Fixture f(false);
    Stack s;
    ASSERT_TRUE(s.start({f.path, {}, false})) << s.agentdLog();
    qzstack::RunResult t = s.tool("snmptable", {"-Cf", "|", "-Cb", "QZ-OBJECTS-MIB::qzDeviceTable"}, "public", true);
    ASSERT_EQ(t.status, 0) << t.out;
    std::vector<std::string> lines;
    std::istringstream in(t.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    // Title, header, one line per drive.
    ASSERT_GE(lines.size(), 3u) << t.out;
    EXPECT_NE(lines[0].find("qzDeviceTable"), std::string::npos) << lines[0];
    std::vector<std::string> head;
    std::istringstream hs(lines[1]);
    for (std::string c; std::getline(hs, c, '|');)
        head.push_back(c);
    // Searches for part of the name, so a prefix left in the heading does not matter. If no
    // heading matches, the loop stops at head.size() and the ASSERT below reports it before the
    // position is used.
    size_t states = 0;
    for (; states < head.size() && head[states].find("PdState") == std::string::npos; states++) {
    }
    ASSERT_LT(states, head.size()) << lines[1];
    EXPECT_EQ(head.size(), kQzHolders[holderIndex("DeviceHolder")].attrCount);
    qzstack::RunResult host = qzstack::run({QZ_BIN_DIR "/qzhost", "--json", "--fixture", f.path}, {});
    nlohmann::json drives = nlohmann::json::parse(host.out)["holders"]["DeviceHolder"]["objects"];
    // Must hold before the loop, which indexes lines by drive number. The subtraction cannot wrap
    // because at least three lines were required above.
    ASSERT_EQ(lines.size() - 2, drives.size());
    // Rows and drives are paired by position, which needs the document to list the drives in index
    // order, by controller and then by device id.
    for (size_t d = 0; d < drives.size(); d++) {
        std::vector<std::string> row;
        std::istringstream rs(lines[d + 2]);
        for (std::string c; std::getline(rs, c, '|');)
            row.push_back(c);
        // Splitting with getline yields no field for an empty last cell, so a row may be shorter
        // than the header. It need only reach the state column.
        ASSERT_GT(row.size(), states);
        EXPECT_EQ(row[states], std::to_string(drives[d]["m_npdState"].get<int>())) << lines[d + 2];
    }
}

// Each value is read back directly after snmpset returns, with no waiting, so the daemon must
// already serve the new value when it answers the SET. The rows cover both controllers and an
// index of two parts.
TEST(AgentdSnmp, SetWritesAndReadsBackAtOnce)
{
    Stack s;
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    struct Case {
        const char* holder;
        const char* attr;
        const char* row;
        const char* value;
    } cases[] = {
        {"Adapter", "m_nRebuildRate", "0", "42"},
        {"Adapter", "m_nPredFailPollInterval", "1", "65535"},
        {"VirtualDevHolder", "m_ndiskCachePolicy", "1.2", "2"},
    };
    for (const Case& c : cases) {
        std::string oid = cell(c.holder, c.attr, c.row);
        qzstack::RunResult r = s.tool("snmpset", {oid, "i", c.value}, "private");
        EXPECT_EQ(r.status, 0) << c.attr << ": " << r.out;
        EXPECT_EQ(getInt(s, oid), atol(c.value)) << c.attr;
    }
    // Two columns of one row in one request.
    std::string a = cell("Adapter", "m_nBgiRate", "0"), b = cell("Adapter", "m_nCcRate", "0");
    // Both varbinds travel in a single request, so writing one column must not bring back the old
    // value of the other in the same row.
    qzstack::RunResult r = s.tool("snmpset", {a, "i", "7", b, "i", "8"}, "private");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(getInt(s, a), 7);
    EXPECT_EQ(getInt(s, b), 8);
}

// The controller refuses the second virtual drive's writes: a request that
// writes both fails as a whole, and the first drive's write is undone.
TEST(AgentdSnmp, AWriteTheControllerRefusesUndoesTheWholeRequest)
{
    // The fixture is edited in place before the daemon starts. Marking the second virtual drive
    // readOnly makes the refusal come from the controller and not from the daemon's check of the
    // value.
    Fixture f(false);
    nlohmann::json d = nlohmann::json::parse(qzstack::readFile(f.path));
    nlohmann::json& vds = d["libraries"]["libkovanaqz"]["controllers"][0]["virtual_drives"];
    ASSERT_GE(vds.size(), 2u);
    vds[1]["readOnly"] = true;
    qzstack::writeFile(f.path, d.dump());
    Stack s;
    ASSERT_TRUE(s.start({f.path, {}, false})) << s.agentdLog();
    std::string first = cell("VirtualDevHolder", "m_ndiskCachePolicy", "0.0");
    std::string second = cell("VirtualDevHolder", "m_ndiskCachePolicy", "0.1");
    // The old values must be real readings: the two assertions exclude the LONG_MIN of a failed
    // read before anything is computed from them.
    long old1 = getInt(s, first), old2 = getInt(s, second);
    ASSERT_GE(old1, 0);
    ASSERT_GE(old2, 0);
    // The policy takes 0 to 2, so adding one modulo 3 gives a valid value that differs from the
    // old one: 0 becomes 1 and 2 becomes 0. If old and new were equal, an undone write would look
    // the same as one that stayed.
    std::string new1 = std::to_string((old1 + 1) % 3), new2 = std::to_string((old2 + 1) % 3);

    // The drive that accepts the write comes first in the request. Both values are in range, so
    // the error is commitFailed, from the write itself, and not wrongValue.
    qzstack::RunResult r = s.tool("snmpset", {first, "i", new1, second, "i", new2}, "private");
    EXPECT_NE(r.out.find("Reason: commitFailed"), std::string::npos) << r.out;
    EXPECT_EQ(getInt(s, first), old1);
    EXPECT_EQ(getInt(s, second), old2);
    // Sent alone, the second drive's write is refused too, so the failure above does not come from
    // combining the two.
    r = s.tool("snmpset", {second, "i", new2}, "private");
    EXPECT_NE(r.out.find("Reason: commitFailed"), std::string::npos) << r.out;
    EXPECT_EQ(getInt(s, second), old2);
    // The first drive alone still takes the write.
    r = s.tool("snmpset", {first, "i", new1}, "private");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(getInt(s, first), atol(new1.c_str()));
}

TEST(AgentdSnmp, SetRefusals)
{
    // Each case expects one particular SNMP error, so the kinds of refusal are told apart: wrong
    // type, value out of range, read-only column, row that does not exist, and no right to write.
    // A refused request must also leave the rebuild rate alone.
    Stack s;
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    std::string rate = cell("Adapter", "m_nRebuildRate", "0");
    long before = getInt(s, rate);
    size_t adapter = holderIndex("Adapter");
    // Up to the column number. The cases append column and index by hand to form OIDs that cell()
    // cannot, such as columns 999 and 1000, or the two-part index 1.7 in a table whose index has
    // one part.
    std::string entry = kRoot + ".1." + std::to_string(adapter + 1) + ".1.";
    struct Case {
        std::string community, oid, type, value, reason;
    } cases[] = {
        {"private", rate, "s", "fast", "wrongType"},
        {"private", rate, "i", "101", "wrongValue"},
        {"private", rate, "i", "-1", "wrongValue"},
        {"private", cell("VirtualDevHolder", "m_ndiskCachePolicy", "0.0"), "i", "3", "wrongValue"},
        {"private", cell("Adapter", "m_nCacheFlushInteval", "0"), "i", "1", "notWritable"},
        {"private", cell("Adapter", "m_szSerialNo", "0"), "s", "X", "notWritable"},
        {"private", cell("Adapter", "m_nRebuildRate", "99"), "i", "1", "noCreation"},
        {"private", cell("VirtualDevHolder", "m_ndiskCachePolicy", "0.7"), "i", "1", "noCreation"},
        {"private", entry + "4.4294967295", "i", "1", "noCreation"},
        {"private", entry + "999.1", "i", "1", "noCreation"},
        {"private", entry + "4.1.7", "i", "1", "noCreation"},
        {"private", entry + "1000.0", "i", "1", "noAccess"},
        {"public", rate, "i", "50", "noAccess"},
    };
    // Both the exit status and the reason are checked, since a non-zero status alone would also
    // accept a timeout or the wrong error.
    for (const Case& c : cases) {
        qzstack::RunResult r = s.tool("snmpset", {c.oid, c.type, c.value}, c.community);
        EXPECT_NE(r.status, 0) << c.oid;
        EXPECT_NE(r.out.find("Reason: " + c.reason), std::string::npos) << c.oid << " " << c.value << ": " << r.out;
    }
    EXPECT_EQ(getInt(s, rate), before);
    // A refused varbind takes the whole request with it.
    qzstack::RunResult r = s.tool("snmpset", {rate, "i", "11", cell("Adapter", "m_nCcRate", "0"), "i", "500"}, "private");
    // The 11 lies between the refused bounds -1 and 101 tried above; the error is due to the 500
    // in the second varbind, and the rate must keep its old value all the same.
    EXPECT_NE(r.out.find("Reason: wrongValue"), std::string::npos) << r.out;
    EXPECT_EQ(getInt(s, rate), before);
}

// The value of the one series of `metric` whose labels include all of
// `labels`; NAN when there is none, INFINITY when there are several.
double series(const std::string& page, const std::string& metric, const std::vector<std::string>& labels)
{
    // NAN doubles as "nothing found yet". It is the one value not equal to itself, so value ==
    // value is false at the first match, which stores the number, and true at a second match,
    // which turns the result into INFINITY.
    double value = NAN;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) {
        // Including the brace in the comparison keeps out longer metric names that begin the same
        // way, as well as series without labels.
        if (l.compare(0, metric.size() + 1, metric + "{") != 0)
            continue;
        // Searches from the end because a label value may itself contain a brace. Labels are then
        // matched as substrings, in whatever order the page has them; passing the closing quote
        // too keeps device_id="9" from matching device_id="90".
        std::string set = l.substr(0, l.rfind('}') + 1);
        bool all = true;
        for (const std::string& lb : labels)
            all = all && set.find(lb) != std::string::npos;
        if (all)
            value = value == value ? INFINITY : strtod(l.c_str() + l.rfind(' ') + 1, nullptr);
    }
    return value;
}

// Follows one drive failure through the three ways it becomes visible: the notification at
// snmptrapd, the state column in the drive table and the series on the metrics page.
TEST(AgentdSnmp, DriveFailureArrivesAsNotificationAndShowsAfterRefresh)
{
    Fixture f(true);
    Stack s;
    ASSERT_TRUE(s.start({f.path, {}, true})) << s.agentdLog();
    std::string event = kRoot + ".0.1";
    // snmptrapd prints OIDs as iso.3.6...
    auto iso = [](const std::string& oid) { return "iso" + oid.substr(2); };
    ASSERT_TRUE(qzstack::waitFor([&] { return s.traps().find(iso(event)) != std::string::npos; }, qzstack::kWaitMs))
        << s.traps();
    // Cuts out the one line that starts at the event's OID, so that other notifications in the
    // output, before or after it, cannot satisfy the checks below.
    std::string traps = s.traps();
    std::string line = traps.substr(traps.find(iso(event)));
    line = line.substr(0, line.find('\n'));
    // The four fixed variables are objects 1 to 4: here the event code, its severity, the
    // controller and the text. The closing " = " ties the value that follows to this very object.
    auto var = [&](const std::string& obj) { return iso(kRoot + ".2." + obj + ".0 = "); };
    EXPECT_NE(line.find(var("1") + "INTEGER: 114"), std::string::npos) << line;
    EXPECT_NE(line.find(var("2") + "INTEGER: 2"), std::string::npos) << line;
    EXPECT_NE(line.find(var("3") + "INTEGER: 0"), std::string::npos) << line;
    EXPECT_NE(line.find(var("4") + "STRING: \"Drive 9 (enclosure 1, slot 1) failed\""), std::string::npos) << line;
    // The variables by their names in the trap variable list.
    auto trapVar = [&](const char* name) {
        // The named variables follow the four fixed ones in catalogue order, so entry i is object
        // 5 + i. An unknown name gives "?", which makes the search for it in the line fail.
        for (size_t i = 0; i < kQzTrapVarCount; i++)
            if (strcmp(kQzTrapVars[i].name, name) == 0)
                return var(std::to_string(5 + i));
        return std::string("?");
    };
    EXPECT_NE(line.find(trapVar("atAdpNumber") + "INTEGER: 0"), std::string::npos) << line;
    EXPECT_NE(line.find(trapVar("pdID") + "INTEGER: 9"), std::string::npos) << line;
    // The trap carries both states, 24 before and 17 after. The table has to arrive at the same 17
    // below.
    EXPECT_NE(line.find(trapVar("pdOldState") + "INTEGER: 24"), std::string::npos) << line;
    EXPECT_NE(line.find(trapVar("pdNewState") + "INTEGER: 17"), std::string::npos) << line;

    // After the refresh the drive (controller 0, device id 9) reads failed (17).
    EXPECT_EQ(getInt(s, cell("DeviceHolder", "m_nphysDevID", "0.9")), 9);
    // The notification can arrive before the daemon has collected the drives again, so the new
    // state is waited for and not read just once.
    EXPECT_TRUE(
        qzstack::waitFor([&] { return getInt(s, cell("DeviceHolder", "m_npdState", "0.9")) == 17; }, qzstack::kWaitMs));

    // And on the metrics page of the same daemon.
    std::string page;
    ASSERT_TRUE(s.metricsPage(&page));
    EXPECT_EQ(series(page, "qz_physical_drive_state", {"controller=\"0\"", "device_id=\"9\""}), 17) << page;
    EXPECT_GE(series(page, "qz_events_total", {"severity=\"critical\""}), 1);
}

// The page of the running daemon passes promtool, and no series is there
// twice (promtool does not look for that).
TEST(AgentdSnmp, MetricsPageIsCleanForPromtool)
{
    Stack s;
    std::string textfiles = s.dir + "/textfile";
    // Created before the start, so that the directory is there when the daemon writes its first
    // text file, with an interval of one second.
    mkdir(textfiles.c_str(), 0755);
    ASSERT_TRUE(s.start({"", {"--metrics-textfile", textfiles, "--metrics-interval", "1"}, true})) << s.agentdLog();
    // The text file for node_exporter holds the same series.
    ASSERT_TRUE(qzstack::waitFor([&] { return qzstack::readFile(textfiles + "/qz.prom").find("qz_physical_drive_state{") !=
                                              std::string::npos; },
                                 5000));
    std::string page;
    ASSERT_TRUE(s.metricsPage(&page));
    std::string file = s.dir + "/page.prom";
    qzstack::writeFile(file, page);
    // promtool takes the page on standard input, which is why a shell does the redirection. Its
    // output has to be empty as well, so a mere remark about a metric also fails the test.
    qzstack::RunResult r = qzstack::run({"/bin/sh", "-c", std::string(QZ_PROMTOOL) + " check metrics < " + file}, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "") << r.out;
    std::set<std::string> seen;
    size_t n = 0;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#')
            continue;
        n++;
        // The key is everything before the last space, that is name and labels without the value,
        // so one series given twice with different values is caught. This relies on lines without
        // a timestamp, which would push the value into the key.
        std::string key = l.substr(0, l.rfind(' '));
        EXPECT_TRUE(seen.insert(key).second) << "twice: " << key;
    }
    // Keeps an almost empty page from passing, since it would have no duplicates and nothing for
    // promtool to object to.
    EXPECT_GT(n, 100u);
}

// The daemon pings its master every second, so its tables come back about a
// second after the master does; the bound here only catches a daemon that
// never comes back, and the time taken is printed.
TEST(AgentdSnmp, MasterRestartAndLateMasterTablesComeBackWithoutRestartingTheDaemon)
{
    Stack s;
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    // The master ends in an orderly way while the daemon keeps running. It is not started again in
    // this test, so tables that answer afterwards were registered anew by the same process.
    EXPECT_EQ(qzstack::stopPid(s.snmpd, SIGTERM), 0);
    ASSERT_TRUE(s.startSnmpd());
    double t0 = qzstack::nowMs();
    EXPECT_TRUE(s.waitTables(qzstack::kWaitMs)) << "tables not back after a master restart\n" << s.agentdLog();
    int restartMs = (int)(qzstack::nowMs() - t0);
    RecordProperty("restart_ms", restartMs);
    printf("tables back %d ms after the master restarted\n", restartMs);

    // The daemon started before its master: it has tried and failed to
    // reach it before the master starts.
    Stack late;
    // The parts of the stack are started one by one here, because the daemon has to run before
    // snmpd does. The ports are chosen before the first of the servers starts.
    late.snmpPort = qzstack::freePort(SOCK_DGRAM);
    late.trapPort = qzstack::freePort(SOCK_DGRAM);
    ASSERT_TRUE(late.startTrapd());
    late.agentd = qzstack::spawn({QZ_BIN_DIR "/qzagentd", "--agentx", "unix:" + late.dir + "/agentx.sock",
                                  "--event-log", late.eventLog()},
                                 late.env,
                                 late.dir + "/qzagentd.log");
    // Waiting for this message proves that a connection attempt has failed. Without it snmpd might
    // be up before the first attempt, and the case of a late master would go untested.
    ASSERT_TRUE(qzstack::waitFor(
        [&] {
            return late.agentdLog().find("waiting for the master at " + late.dir +
                                         "/agentx.sock: No such file or directory") != std::string::npos;
        },
        qzstack::kWaitMs))
        << late.agentdLog();
    ASSERT_TRUE(late.startSnmpd());
    t0 = qzstack::nowMs();
    EXPECT_TRUE(late.waitTables(qzstack::kWaitMs)) << late.agentdLog();
    int lateMs = (int)(qzstack::nowMs() - t0);
    RecordProperty("late_master_ms", lateMs);
    printf("tables there %d ms after the late master started\n", lateMs);
}

TEST(AgentdSnmp, SigtermEndsTheDaemonWithStatusZero)
{
    Fixture f(true);  // with events under way
    Stack s;
    ASSERT_TRUE(s.start({f.path, {}, false})) << s.agentdLog();
    // The drive fails at 300 ms, so 400 ms after the start has returned that event is due and its
    // handling may still be going on when the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double t0 = qzstack::nowMs();
    EXPECT_EQ(qzstack::stopPid(s.agentd, SIGTERM, qzstack::kWaitMs), 0) << s.agentdLog();
    printf("qzagentd ended %.0f ms after SIGTERM\n", qzstack::nowMs() - t0);
    // The master notices the sub-agent is gone: the tables no longer answer.
    EXPECT_TRUE(qzstack::waitFor([&] { return !s.tablesAnswer(); }, qzstack::kWaitMs));
}

// Without storage libraries the plug-in publishes only the host and its own
// version: the daemon serves those, without events, and still answers.
TEST(AgentdSnmp, WithoutStorageLibrariesServesTheHostTablesOnly)
{
    Stack s;
    // Nothing creates this directory, so no storage library can be found in it.
    ASSERT_TRUE(s.start({"", {"--storage-libs", s.dir + "/none"}, false})) << s.agentdLog();
    qzstack::RunResult walk = s.tool("snmpbulkwalk", {"-Cr50", qzstack::kTables});
    std::set<std::string> tables;
    // Cuts each OID after its table number: the search starts beyond the dot that follows kTables,
    // so kTables.3.1.2.0 becomes kTables.3. The set then holds each table once, however many cells
    // it has.
    for (const Varbind& b : qzstack::parseWalk(walk.out))
        tables.insert(b.oid.substr(0, b.oid.find('.', strlen(qzstack::kTables) + 1)));
    std::set<std::string> expected = {kRoot + ".1." + std::to_string(holderIndex("ServerInfo") + 1),
                                      kRoot + ".1." + std::to_string(holderIndex("VersionInfo") + 1)};
    EXPECT_EQ(tables, expected) << walk.out;
    EXPECT_NE(s.agentdLog().find("event processing did not start"), std::string::npos) << s.agentdLog();
}

TEST(AgentdSnmp, StartFailuresAreClearWithNonZeroStatus)
{
    std::string bad = qzstack::readFile(QZ_FIXTURE_DIR "/default.json");
    char path[] = "/tmp/qzbad.XXXXXX";
    close(mkstemp(path));
    // Valid JSON with a field the fixture format does not know. It serves twice: through --fixture
    // in the cases and through KVSIM_FIXTURE at the end.
    qzstack::writeFile(path, "{\"libraries\": {\"libkovanaqz\": {\"colour\": 1}}}");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--plugin", "/nonexistent/libsas_qz_objects.so.1"}, 3, "cannot load the plug-in"},
        {{"--plugin", QZ_STORAGE_DIR "/libkovanaqz.so"}, 3, "lacks an entry point"},
        {{"--fixture", "/nonexistent.json"}, 4, "fixture"},
        {{"--fixture", path}, 4, "fixture"},
        {{"--trap-queue", "0"}, 2, "qzagentd: --trap-queue expects a number from 1 to 1000000, not '0'\nTry 'qzagentd --help'."},
        {{"--trap-queue", "abc"}, 2, "--trap-queue expects a number from 1 to 1000000, not 'abc'"},
        {{"--metrics-interval", "0"}, 2, "--metrics-interval expects a number from 1 to 86400, not '0'"},
        {{"--sim-latency", "10"}, 2, "qzagentd: unknown option --sim-latency"},
        {{"--bogus"}, 2, "qzagentd: unknown option --bogus\nTry 'qzagentd --help'."},
        {{"--fixture"}, 2, "qzagentd: --fixture expects FILE, and none was given"},
        {{"stray"}, 2, "qzagentd: unexpected argument 'stray'"},
        {{"--agentx", "bogus:thing"}, 2,
         "qzagentd: --agentx expects unix:PATH, /PATH or [tcp:]HOST[:PORT], not 'bogus:thing'\nTry 'qzagentd --help'."},
        {{"--agentx", "unix:"}, 2, "--agentx expects"},
        {{"--agentx", "tcp:127.0.0.1:99999"}, 2, "--agentx expects"},
        {{"--agentx", "tcp:[::1"}, 2, "--agentx expects"},
    };
    // The exit status tells the causes apart: 2 for the command line, 3 for the plug-in, 4 for the
    // fixture. The options of a case come after the common ones, so for a case with its own
    // --agentx the daemon has to reject the second value even though the first is well formed.
    for (const Case& c : cases) {
        std::vector<std::string> argv = {QZ_BIN_DIR "/qzagentd", "--agentx", "unix:/nonexistent/agentx.sock",
                                         "--event-log", "/nonexistent/events.db"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        qzstack::RunResult r = qzstack::run(argv, {"MIBS="}, 15000);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // A busy metrics port is named, with its address.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname then tells which. The
    // socket stays open until the daemon has ended, because the port is busy only that long.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 4), 0);
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&a), &alen), 0);
    std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // With --no-snmp no master is needed, so the metrics address is what the start fails on.
    qzstack::RunResult used = qzstack::run({QZ_BIN_DIR "/qzagentd", "--no-snmp", "--metrics-listen", where}, {"MIBS="}, 15000);
    close(busy);
    EXPECT_EQ(used.status, 1) << used.out;
    EXPECT_NE(used.out.find("cannot serve metrics on " + where + ": address in use"), std::string::npos) << used.out;

    // The simulator's own fixture setting is checked as --fixture is.
    qzstack::RunResult r = qzstack::run({QZ_BIN_DIR "/qzagentd", "--agentx", "unix:/nonexistent/agentx.sock"},
                                        {"MIBS=", std::string("KVSIM_FIXTURE=") + path}, 15000);
    // Same status as with --fixture, but the message also has to name the variable the path came
    // from and the full path of the unknown field.
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find(std::string("fixture ") + path + " (KVSIM_FIXTURE): unknown field libraries.libkovanaqz.colour"),
              std::string::npos)
        << r.out;
    unlink(path);
}

// Requests a manager would not send: every answer is bounded and sensible,
// and the daemon is still there afterwards.
TEST(AgentdSnmp, HostileRequestsGetSensibleAnswers)
{
    Stack s;
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    size_t adapter = holderIndex("Adapter");
    const QzHolderInfo& h = kQzHolders[adapter];
    std::string table = kRoot + ".1." + std::to_string(adapter + 1);
    // Rows by controller number: 0 and 1; the next table's first cell is
    // its controller 0's.
    std::string next = kRoot + ".1." + std::to_string(adapter + 2) + ".1.2.0";
    // Attributes start at column 2, so the last column is attrCount + 1. The first row of the next
    // table must follow its last cell.
    std::string last = std::to_string(h.attrCount + 1);
    // The expected answers below assume exactly controllers 0 and 1. Row 1 reading back its own
    // number confirms that the second is there; otherwise the test stops here and not in a string
    // of misleading mismatches.
    int count = (int)getInt(s, cell("Adapter", "m_nAdapterID", "1")) == 1 ? 2 : -1;
    ASSERT_EQ(count, 2);
    struct Case {
        std::string from, to;
    } nexts[] = {
        {table, table + ".1.2.0"},
        {table + ".0", table + ".1.2.0"},
        {table + ".1", table + ".1.2.0"},
        {table + ".1.0", table + ".1.2.0"},
        {table + ".1.1.4294967295", table + ".1.2.0"},
        {table + ".1.2", table + ".1.2.0"},
        {table + ".1.2.0", table + ".1.2.1"},
        {table + ".1.2.0.5.5", table + ".1.2.1"},
        {table + ".1.2.1", table + ".1.3.0"},
        {table + ".1.2.1.4294967295", table + ".1.3.0"},
        {table + ".1.2.2", table + ".1.3.0"},
        {table + ".1.2.4294967295", table + ".1.3.0"},
        {table + ".1." + last + ".1", next},
        {table + ".1." + last + ".0.1.1.1.1.1.1.1", table + ".1." + last + ".1"},
        {table + ".1.1000", next},
        {table + ".1.4294967295", next},
        {table + ".2", next},
        {table + ".4294967295.1.1", next},
    };
    // GETNEXT returns the first cell after the given OID, and cells are ordered by column before
    // row: after row 1 of column 2 comes row 0 of column 3. The given OID need not exist:
    // .1.2.0.5.5 sorts after .1.2.0 and before .1.2.1, so the answer is .1.2.1.
    for (const Case& c : nexts) {
        std::vector<Varbind> v = qzstack::parseWalk(s.tool("snmpgetnext", {c.from}).out);
        ASSERT_EQ(v.size(), 1u) << c.from;
        EXPECT_EQ(v[0].oid, c.to) << "after " << c.from;
    }
    struct Get {
        std::string oid, answer;
    } gets[] = {
        {table + ".1.2.2", "No Such Instance"},
        {table + ".1.2.3", "No Such Instance"},
        {table + ".1.2.4294967295", "No Such Instance"},
        {table + ".1.1.0", "No Such Object"},
        {table + ".1.1000.0", "No Such Object"},
        {table + ".1.0.0", "No Such Object"},
        {table + ".1.99999.0", "No Such Object"},
        {table + ".1.2", "No Such Object"},
        {table + ".1.2.0.1", "No Such Object"},
        {table + ".2.2.0", "No Such Object"},
        {table, "No Such Object"},
    };
    // "No Such Instance" means that the column exists and the row does not, as for controller 2.
    // "No Such Object" covers columns that are not served, column 1 among them, and an index with
    // too few or too many parts.
    for (const Get& g : gets) {
        qzstack::RunResult r = s.tool("snmpget", {g.oid});
        EXPECT_NE(r.out.find(g.answer), std::string::npos) << g.oid << ": " << r.out;
    }
    // An OID of the most sub-identifiers SNMP allows, and a large bulk.
    std::string longOid = table + ".1.2";
    // Appends the largest possible sub-identifier 110 times. The result still sorts within column
    // 2, behind its last row, so the answer has to be the first row of column 3.
    for (int i = 0; i < 110; i++)
        longOid += ".4294967295";
    qzstack::RunResult r = s.tool("snmpgetnext", {longOid});
    EXPECT_NE(r.out.find(table + ".1.3.0 = "), std::string::npos) << r.out;
    // Asks for 1000 repetitions from the root, more than one reply need hold. An answer without an
    // error is enough here; how much it contains is not checked.
    r = s.tool("snmpbulkget", {"-Cn0", "-Cr1000", kRoot});
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 400);
    EXPECT_TRUE(s.tablesAnswer());
    // Has to come before waitpid, for which 0 or -1 would mean other children and not the daemon.
    // With WNOHANG a return of 0 says that the process is still running; had it ended, its pid
    // would come back.
    EXPECT_GT(s.agentd, 0);
    EXPECT_EQ(waitpid(s.agentd, nullptr, WNOHANG), 0) << "qzagentd ended";
}

}  // namespace
