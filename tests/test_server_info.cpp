// The server and version objects: operating system text, host name, and
// the lenient attribute reads.
#include <stdio.h>
#include <sys/utsname.h>

#include "CServerInfo.h"
#include "CVersionInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Checks how the operating system text is built from two release files and a machine name, then
// how the server and version objects answer reads and copies. This helper fills its 128-byte
// buffer with a filler before the call, so a missing terminator is noticed instead of hidden by
// zeros. The object tests read through the holders or directly by attribute name.
std::string osInfo(const char* first, const char* second, const char* machine)
{
    char out[128];
    memset(out, 'z', sizeof out);
    buildHostOSInfo(first, second, machine, out, sizeof out);
    EXPECT_NE(memchr(out, 0, sizeof out), nullptr);
    return out;
}

const char kMissing[] = "/nonexistent/release";

}  // namespace

TEST(HostOSInfo, FirstReleaseFileLosesItsLineEndAndGainsTheMachineName)
{
    std::string rel = qztest::writeTempFile("Linux Server release 5.4 (Final)\n");
    EXPECT_EQ(osInfo(rel.c_str(), kMissing, "x86_64"), "Linux Server release 5.4 (Final)x86_64");
    // Only the first word of the machine name, at most 19 characters.
    EXPECT_EQ(osInfo(rel.c_str(), kMissing, "i686 extra"), "Linux Server release 5.4 (Final)i686");
    EXPECT_EQ(osInfo(rel.c_str(), kMissing, "abcdefghijklmnopqrstuvwxyz"),
              "Linux Server release 5.4 (Final)abcdefghijklmnopqrs");
    // Without a machine name the last byte is still dropped.
    EXPECT_EQ(osInfo(rel.c_str(), kMissing, nullptr), "Linux Server release 5.4 (Final)");
    // An empty first file still counts as found: there is no byte to drop, and the machine name
    // stands alone.
    std::string empty = qztest::writeTempFile("");
    EXPECT_EQ(osInfo(empty.c_str(), kMissing, "x86_64"), "x86_64");
}

TEST(HostOSInfo, ALongReleaseFileIsCutToTheField)
{
    std::string rel = qztest::writeTempFile(std::string(300, 'r'));
    // 127 of the 128 bytes read, then as much of the machine name as fits.
    EXPECT_EQ(osInfo(rel.c_str(), kMissing, "x86_64"), std::string(127, 'r'));
    // The second file is held to the same limit: 127 characters and the terminator fill the 128
    // bytes.
    std::string suse = qztest::writeTempFile(std::string(200, 's'));
    EXPECT_EQ(osInfo(kMissing, suse.c_str(), "x86_64"), std::string(127, 's'));
}

TEST(HostOSInfo, SecondReleaseFileIsKeptAsItIsAndNeitherGivesTheEmptyText)
{
    std::string suse = qztest::writeTempFile("SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n");
    // Line breaks and the second line survive, and the machine name is not added.
    EXPECT_EQ(osInfo(kMissing, suse.c_str(), "x86_64"), "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n");
    std::string first = qztest::writeTempFile("First\n");
    // When both files exist the first wins: "First\n" loses its line end and gains "m".
    EXPECT_EQ(osInfo(first.c_str(), suse.c_str(), "m"), "Firstm");
    // With neither file the machine name is not used by itself, unlike the case of an empty first
    // file.
    EXPECT_EQ(osInfo(kMissing, kMissing, "x86_64"), "");
}

TEST(ServerInfo, PublishesTheNodeNameAndAnswersEveryNameLeniently)
{
    // Comes before the reads of object 0 below.
    InitializeDll("1", "1");
    struct utsname uts;
    ASSERT_EQ(uname(&uts), 0);
    char s[512];
    // An ASSERT, since s has no defined content until a read succeeds.
    ASSERT_EQ(aCServerInfoHolder.getValueByIndex(0, const_cast<char*>("m_szHostName"), s), 1);
    EXPECT_STREQ(s, uts.nodename);
    ASSERT_EQ(aCServerInfoHolder.getValueByIndex(0, const_cast<char*>("m_szCopyRight"), s), 1);
    EXPECT_LE(strlen(s), 23u);
    EXPECT_GT(strlen(s), 0u);

    for (CBaseHolder* h : {&aCServerInfoHolder, &gCVersionInfoHolder}) {
        // Known values go in first, because the integer and text reads answer 1 even for an
        // unknown name or one of the wrong kind. Only the untouched 12 and "keep" show that
        // nothing was written.
        int v = 12;
        strcpy(s, "keep");
        EXPECT_EQ(h->getValueByIndex(0, const_cast<char*>("m_szHostName"), v), 1);
        EXPECT_EQ(h->getValueByIndex(0, const_cast<char*>("m_nAnything"), v), 1);
        EXPECT_EQ(h->getValueByIndex(0, const_cast<char*>("m_szNoSuchText"), s), 1);
        EXPECT_EQ(v, 12);
        EXPECT_STREQ(s, "keep");
        float f = 1.5f;
        // The float read is the strict one and answers -1.
        EXPECT_EQ(h->getValueByIndex(0, const_cast<char*>("m_szHostName"), f), -1);
        EXPECT_EQ(h->objectAt(0)->m_nAdapterID, -1);
    }
}

TEST(ServerInfo, CopiesAnswerLikeTheirSource)
{
    CVersionInfo v("2.3.0", "1.01");
    CVersionInfo copy(v);
    // Starts with different texts, so the assignment has to replace them to match v.
    CVersionInfo other("x", "y");
    other = v;
    char a[512], b[512], c[512];
    // Covers the two texts given to the constructor and two that are not among its arguments.
    for (const char* n : {"m_szMibVersion", "m_szAgentModuleName", "m_szAgentModuleVersion", "m_szReleaseDate"}) {
        v.getValueByName(const_cast<char*>(n), a);
        copy.getValueByName(const_cast<char*>(n), b);
        other.getValueByName(const_cast<char*>(n), c);
        EXPECT_STREQ(a, b);
        EXPECT_STREQ(a, c);
    }
}
