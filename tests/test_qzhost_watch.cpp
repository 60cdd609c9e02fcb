// qzhost watch: traps as they arrive, then what the refresh changed.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "qztest.h"

namespace {

struct HostRun {
    int status;
    std::string out;
};

HostRun qzhost(const std::string& args)
{
    std::string cmd = std::string(QZ_BIN_DIR "/qzhost ") + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    HostRun r{-1, ""};
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string writeTemp(const std::string& content)
{
    char path[] = "/tmp/qzfix.XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        ssize_t n = write(fd, content.data(), content.size());
        (void)n;
        close(fd);
    }
    return path;
}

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
    std::string fixture = writeTemp(kHost);
    HostRun r = qzhost("--json --fixture " + fixture + " watch 4");
    unlink(fixture.c_str());
    ASSERT_EQ(r.status, 0) << r.out;

    std::vector<nlohmann::json> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["event"], "trap");
    EXPECT_EQ(lines[0]["code"], 114);
    EXPECT_EQ(lines[0]["severity"], "critical");
    EXPECT_EQ(lines[0]["adapter"], 1);
    EXPECT_EQ(lines[0]["message"], "Drive 3 failed");
    EXPECT_EQ(lines[0]["variables"][5], (nlohmann::json{{"name", "pdNewState"}, {"value", 17}}));
    EXPECT_EQ(lines[1]["code"], 285);
    EXPECT_EQ(lines[1]["variables"][5], (nlohmann::json{{"name", "pdFRU"}, {"value", "FRU-1234"}}));
    EXPECT_EQ(lines[2]["event"], "changes");
    EXPECT_EQ(lines[2]["changes"],
              (nlohmann::json{{{"attribute", "DeviceHolder[0].m_npdState"}, {"before", 24}, {"after", 17}}}));
}

TEST(QzhostWatch, TablesOnTheDefaultHostAndRefusals)
{
    HostRun r = qzhost("watch 6.5");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("trap 114 critical, controller 0, locale 0x0002: Drive 9 (enclosure 1, slot 1) failed\n"
                         "          atAdpNumber=0 pdID=9 pdEncIndex=1 pdSlotNo=1 pdOldState=24 pdNewState=17\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("DeviceHolder[1].m_npdState: 24 -> 17\n"), std::string::npos) << r.out;

    EXPECT_EQ(qzhost("watch soon").status, 2);
    EXPECT_EQ(qzhost("watch 1 2").status, 2);
    std::string empty = writeTemp(R"({"libraries": {}})");
    HostRun none = qzhost("--fixture " + empty + " watch 1");
    unlink(empty.c_str());
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.out.find("no controllers"), std::string::npos) << none.out;
}
