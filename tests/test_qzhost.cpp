// The reference agent end to end: inventory, JSON, and its errors.
#include <stdio.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "QzCatalog.h"
#include "qztest.h"


// Runs qzhost with different command lines and judges it by its exit status and printed text
// alone. The good runs cover the plain listing and the JSON document, on the default host or on a
// fixture written to a temporary file whose path goes on the command line. The last test is a
// table of refused command lines, each with its own exit status and a phrase the output must
// contain.
TEST(Qzhost, PrintsEveryRegistryHolderOfTheDefaultHost)
{
    qztest::HostRun r = qztest::runQzhost("");
    ASSERT_EQ(r.status, 0) << r.out;
    // The leading "== " and the trailing blank pin the whole heading, so a longer holder name that
    // merely begins with "Adapter" cannot satisfy the search for "Adapter".
    for (const char* h : {"ServerInfo", "VersionInfo", "Adapter", "BBUHolder", "DeviceHolder", "VirtualDevHolder",
                          "SpanHolder", "ArrayHolder", "SpareHolder", "EnclosureHolder", "EncFanHolder",
                          "EncSlotHolder", "EncPSHolder", "EncTSHolder", "EncAlarmInfoHolder", "EncSIMInfoHolder",
                          "PhyInfo", "TopoDevInfo"})
        EXPECT_NE(r.out.find(std::string("== ") + h + " "), std::string::npos) << h;
    EXPECT_NE(r.out.find("zev_vxdsnmpagent"), std::string::npos);
}

TEST(Qzhost, JsonListsEveryRegistryHolder)
{
    qztest::HostRun r = qztest::runQzhost("--json --module-version 2.3.0 --mib-version 1.01");
    ASSERT_EQ(r.status, 0) << r.out;
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(doc["json_format_version"], 1);
    EXPECT_EQ(doc["tool_version"], QZ_PROJECT_VERSION);
    EXPECT_EQ(doc["dc_version"], "1.17.0.0");
    EXPECT_EQ(doc["holders"]["VersionInfo"]["objects"][0]["m_szAgentModuleVersion"], "2.3.0");
    EXPECT_EQ(doc["holders"]["VersionInfo"]["objects"][0]["m_szMibVersion"], "1.01");

    // A host with one bare controller: most holders are empty, and listed.
    std::string f = qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]}}})");
    r = qztest::runQzhost("--json --fixture " + f);
    unlink(f.c_str());
    ASSERT_EQ(r.status, 0) << r.out;
    doc = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> names;
    for (auto& [name, holder] : doc["holders"].items()) {
        names.push_back(name);
        EXPECT_TRUE(holder["objects"].is_array()) << name;
    }
    std::vector<std::string> registry;
    for (size_t k = 0; k < kQzHolderCount; k++)
        registry.push_back(kQzHolders[k].holderName);
    EXPECT_EQ(names, registry);
    EXPECT_EQ(doc["holders"]["SpareHolder"], (nlohmann::ordered_json{{"class", "CSpareInfo"}, {"objects", nlohmann::ordered_json::array()}}));
    EXPECT_EQ(doc["holders"]["Adapter"]["objects"].size(), 1u);
}

// A refused write says why: not writable, out of range (with the range),
// or refused by the controller.
TEST(Qzhost, RefusedWritesSayWhy)
{
    std::string bare = qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0}]}}})");
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"set Adapter 0 m_nAdapterID 5", "m_nAdapterID = 5: result -1 (refused: not writable)"},
        {"set Adapter 0 m_nRebuildRate 101", "m_nRebuildRate = 101: result -1 (refused: out of range (0 to 100))"},
        {"set Adapter 0 m_nRebuildRate -1", "m_nRebuildRate = -1: result -1 (refused: out of range (0 to 100))"},
        {"set VirtualDevHolder 0 m_ndiskCachePolicy 3", "result -1 (refused: out of range (0 to 2))"},
        {"--fixture " + bare + " set Adapter 0 m_nAbortCCOnError 1",
         "result -1 (refused by the controller: not supported (m_nAbortCCOnErrorSupported is 0))"},
    };
    for (const auto& c : cases) {
        qztest::HostRun r = qztest::runQzhost(c.args);
        EXPECT_EQ(r.status, 6) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    unlink(bare.c_str());
}

TEST(Qzhost, RunsOnAFixtureFile)
{
    // Major "8" and minor "6" are separate strings in the fixture and come out joined by a dot as
    // "8.6".
    std::string f = qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"version": {"major": "8", "minor": "6"}}}})");
    qztest::HostRun r = qztest::runQzhost("--json --fixture " + f);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["holders"]["ServerInfo"]["objects"][0]["m_szKovanaVersion"], "8.6");
}

TEST(Qzhost, JsonTakesATextCutInsideACharacter)
{
    // 46 letters and a two-byte character: the 48-byte product name keeps
    // its first byte only, which is not UTF-8 on its own.
    std::string f = qztest::writeTempFile(
        R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"productName": ")"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRST\u00e9"
        R"("}}]}}})");
    qztest::HostRun r = qztest::runQzhost("--json --fixture " + f);
    // Removed before the assertions, because a failing ASSERT leaves the test at once.
    unlink(f.c_str());
    ASSERT_EQ(r.status, 0) << r.out;
    // The parser throws on text that is not UTF-8, so reaching the next line already shows that
    // the cut byte was replaced. The 46 letters stay and the lone first byte becomes U+FFFD, the
    // bytes EF BF BD.
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["holders"]["Adapter"]["objects"][0]["m_szProductName"],
              "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRST\xEF\xBF\xBD");
}

TEST(Qzhost, ErrorsHaveClearMessagesAndExitCodes)
{
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--plugin /nonexistent/libsas_qz_objects.so.1", 3, "cannot load the plug-in"},
        {"--fixture /nonexistent.json", 4, "cannot read fixture /nonexistent.json"},
        {"--fixture " + qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"colour": 1}}})"), 4,
         "unknown field libraries.libkovanaqz.colour"},
        {"set NoSuchHolder 0 m_nX 1", 5, "unknown holder NoSuchHolder"},
        {"set VersionInfo 3 m_szMibVersion 1", 5, "no object at position 3"},
        {"set VersionInfo 0 m_szNoSuch 1", 5, "has no attribute m_szNoSuch"},
        {"set VersionInfo 0 m_szMibVersion 1", 5, "not an integer attribute"},
    };
    for (const auto& c : cases) {
        qztest::HostRun r = qztest::runQzhost(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

// A usage error is two lines: what was wrong, naming the option or
// argument, and where to look.
TEST(Qzhost, UsageErrorsNameTheOptionOrArgument)
{
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"--bogus", "qzhost: unknown option --bogus"},
        {"-x", "qzhost: unknown option -x"},
        {"--json=yes", "qzhost: --json takes no value"},
        {"--fixture", "qzhost: --fixture expects FILE, and none was given"},
        {"--mib-version", "qzhost: --mib-version expects V, and none was given"},
        {"frob", "qzhost: unknown command 'frob' (commands: set, watch, check, events)"},
        {"set Adapter 0 m_nRebuildRate", "qzhost: set expects HOLDER INDEX ATTRIBUTE VALUE, not 'Adapter 0 m_nRebuildRate'"},
        {"set Adapter 0 m_nRebuildRate 1x", "qzhost: set expects VALUE as a 32-bit integer, not '1x'"},
        {"watch 1 2", "qzhost: watch expects [SECONDS], not '1 2'"},
        {"watch soon", "qzhost: watch expects SECONDS as a number above 0, not 'soon'"},
        {"watch --timeout 3", "qzhost: unknown option --timeout"},
    };
    for (const auto& c : cases) {
        qztest::HostRun r = qztest::runQzhost(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out, std::string(c.line) + "\nTry 'qzhost --help'.\n") << c.args;
    }
}

// The command is the first operand, wherever a command's name appears
// later; options may follow the command, and a set's value may be negative.
TEST(Qzhost, TheCommandIsTheFirstOperand)
{
    qztest::HostRun r = qztest::runQzhost("set Adapter 0 check 5");
    EXPECT_EQ(r.status, 5) << r.out;
    EXPECT_NE(r.out.find("has no attribute check"), std::string::npos) << r.out;

    r = qztest::runQzhost("--fixture check");
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_EQ(r.out.find("QZ "), std::string::npos) << r.out;

    r = qztest::runQzhost("set Adapter 0 m_nRebuildRate -1");
    EXPECT_EQ(r.status, 6) << r.out;
    EXPECT_NE(r.out.find("m_nRebuildRate = -1: result -1"), std::string::npos) << r.out;

    r = qztest::runQzhost("watch 0.2 --json");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Watching"), std::string::npos) << r.out;

    r = qztest::runQzhost("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "qzhost " QZ_PROJECT_VERSION "\n");
}

// A bad fixture names itself, whether --fixture or KVSIM_FIXTURE names it:
// one line with the file and the field, exit 4.
TEST(Qzhost, BadFixturesNameTheFileAndTheField)
{
    std::string empty = qztest::writeTempFile("");
    std::string notJson = qztest::writeTempFile("not json");
    std::string shape = qztest::writeTempFile("[1, 2]");
    std::string field = qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"colour": 1}}})");
    const struct {
        std::string file;
        std::string says;
    } cases[] = {
        {"/nonexistent.json", "cannot read fixture /nonexistent.json"},
        {empty, "not valid JSON"},
        {notJson, "not valid JSON"},
        {shape, "expected an object"},
        {field, "unknown field libraries.libkovanaqz.colour"},
    };
    for (const auto& c : cases) {
        for (bool env : {false, true}) {
            qztest::HostRun r = env ? qztest::runQzhost("--json", "KVSIM_FIXTURE=" + c.file)
                                    : qztest::runQzhost("--json --fixture " + c.file);
            EXPECT_EQ(r.status, 4) << c.file << " env " << env << "\n" << r.out;
            std::string line = "qzhost: fixture " + c.file + (env ? " (KVSIM_FIXTURE): " : ": ");
            EXPECT_EQ(r.out.compare(0, line.size(), line), 0) << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        }
    }
    // A good one is used as --fixture's would be.
    std::string good = qztest::writeTempFile(R"({"libraries": {"libkovanaqz": {"version": {"major": "8", "minor": "6"}}}})");
    qztest::HostRun r = qztest::runQzhost("--json", "KVSIM_FIXTURE=" + good);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["holders"]["ServerInfo"]["objects"][0]["m_szKovanaVersion"], "8.6");
    for (const std::string& f : {empty, notJson, shape, field, good})
        unlink(f.c_str());
}

// As installed: no plug-in or storage directory beside the program, the
// plug-in, the storage libraries and the simulator on the library path.
TEST(Qzhost, FixtureWorksWhenTheSimulatorIsOnTheLibraryPath)
{
    char dir[] = "/tmp/qzinst.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string bin = std::string(dir) + "/bin";
    ASSERT_EQ(system(("mkdir -p " + bin + " && cp " QZ_BIN_DIR "/qzhost " + bin).c_str()), 0);
    std::string env = "LD_LIBRARY_PATH=" QZ_BIN_DIR "/../lib:" QZ_STORAGE_DIR;
    std::string cmd = env + " " + bin + "/qzhost --fixture " QZ_FIXTURE_DIR "/check-healthy.json check 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = 0;
    int st = pclose(p);
    EXPECT_EQ(WEXITSTATUS(st), 0) << buf;
    EXPECT_EQ(std::string(buf).compare(0, 7, "QZ OK -"), 0) << buf;
    system(("rm -rf " + std::string(dir)).c_str());
}
