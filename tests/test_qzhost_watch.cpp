// qzhost watch: traps as they arrive, then what the refresh changed.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "qztest.h"

namespace {

// Plays timed events from a fixture to qzhost watch and checks what is reported: first each trap,
// then the attributes that differ afterwards. In this host the event at 200 ms carries a change
// that moves drive 3 from state 24 to 17, while the one at 250 ms changes nothing. The second test
// runs the default host with plain text output and also covers refused arguments and a host
// without controllers.
const char kHost[] = R"({
  "libraries": {"libkovanaqz-2": {"controllers": [{"number": 1, "info": {"maxPds": 4},
      "drives": [{"deviceId": 3, "fwState": 24}]}]}},
  "timeline": [
    {"at_ms": 200, "library": 2, "controller": 1, "code": 114, "class": 2, "locale": 2,
     "description": "Drive 3 failed", "pd": {"deviceId": 3, "enclIndex": 2, "slotNumber": 6},
     "prevState": 24, "newState": 17, "change": {"drives": [{"deviceId": 3, "fwState": 17}]}},
    {"at_ms": 250, "library": 2, "controller": 1, "code": 285, "class": 0, "locale": 2,
     "description": "FRU read", "pd": {"deviceId": 3}, "fru": "FRU-1234"}
  ]})";

}  // namespace

TEST(QzhostWatch, JsonLinesShowTheTrapsThenTheChangedAttribute)
{
    std::string fixture = qztest::writeTempFile(kHost);
    qztest::HostRun r = qztest::runQzhost("--json --fixture " + fixture + " watch 4");
    unlink(fixture.c_str());
    ASSERT_EQ(r.status, 0) << r.out;

    std::vector<nlohmann::json> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(nlohmann::json::parse(l));
    // Two traps and one changes line; an ASSERT, because the checks below index all three.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const nlohmann::json& l : lines) {
        EXPECT_EQ(l["json_format_version"], 1);
        EXPECT_EQ(l["tool_version"], QZ_PROJECT_VERSION);
    }
    EXPECT_EQ(lines[0]["event"], "trap");
    EXPECT_EQ(lines[0]["code"], 114);
    // The event's class 2 is reported as the word "critical".
    EXPECT_EQ(lines[0]["severity"], "critical");
    EXPECT_EQ(lines[0]["adapter"], 1);
    EXPECT_EQ(lines[0]["message"], "Drive 3 failed");
    // The variables have a fixed order, and the sixth is the new state: adapter, drive id,
    // enclosure, slot, old state, new state.
    EXPECT_EQ(lines[0]["variables"][5], (nlohmann::json{{"name", "pdNewState"}, {"value", 17}}));
    EXPECT_EQ(lines[1]["code"], 285);
    // For code 285 the sixth place holds the FRU text instead of a new state.
    EXPECT_EQ(lines[1]["variables"][5], (nlohmann::json{{"name", "pdFRU"}, {"value", "FRU-1234"}}));
    EXPECT_EQ(lines[2]["event"], "changes");
    // The complete list is compared, so the FRU event must not add a change of its own.
    EXPECT_EQ(lines[2]["changes"],
              (nlohmann::json{{{"attribute", "DeviceHolder[0].m_npdState"}, {"before", 24}, {"after", 17}}}));
}

TEST(QzhostWatch, TablesOnTheDefaultHostAndRefusals)
{
    qztest::HostRun r = qztest::runQzhost("watch 6.5");
    ASSERT_EQ(r.status, 0) << r.out;
    // Matches both lines as one piece, including the line break and indent, so the variables must
    // directly follow their trap.
    EXPECT_NE(r.out.find("trap 114 critical, controller 0, locale 0x0002: Drive 9 (enclosure 1, slot 1) failed\n"
                         "          atAdpNumber=0 pdID=9 pdEncIndex=1 pdSlotNo=1 pdOldState=24 pdNewState=17\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("DeviceHolder[1].m_npdState: 24 -> 17\n"), std::string::npos) << r.out;

    // A duration that is not a number and a surplus argument are both usage errors, status 2.
    EXPECT_EQ(qztest::runQzhost("watch soon").status, 2);
    EXPECT_EQ(qztest::runQzhost("watch 1 2").status, 2);
    // With no libraries there is no controller to watch: the run ends with 3 and prints both the
    // short cause and the status of the failed start.
    std::string empty = qztest::writeTempFile(R"({"libraries": {}})");
    qztest::HostRun none = qztest::runQzhost("--fixture " + empty + " watch 1");
    unlink(empty.c_str());
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.out.find("no controllers"), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("event processing did not start: status 0x800a (no controllers)"), std::string::npos)
        << none.out;
}
