// Attribute look-up by name on every published class of the default host:
// every listed name is found with its kind; a name of the other kind, a
// near miss, a very long name, an empty or a null name get the class's
// answer for an unknown name with the output untouched.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "QzCatalog.h"
#include "qzread.h"

using namespace qztest;

namespace {

// A read of `attr` as an integer, a text and a float: each result, and
// whether the output was left as it was.
struct Reads {
    int intRc, textRc, floatRc;
    bool intKept, textKept, floatKept;
};

Reads readAll(CBaseHolder* h, const char* attr)
{
    Reads r;
    int v = -777;
    char buf[512];
    strcpy(buf, "kept");
    float f = -7.5f;
    SyncForRead();
    r.intRc = h->getValue(0, const_cast<char*>(attr), v);
    r.textRc = h->getValue(0, const_cast<char*>(attr), buf);
    ReleaseSyncForRead();
    r.floatRc = h->getValueByIndex(0, const_cast<char*>(attr), f);
    r.intKept = v == -777;
    r.textKept = strcmp(buf, "kept") == 0;
    r.floatKept = f == -7.5f;
    return r;
}

}  // namespace

TEST(AttributeLookup, EveryNameIsFoundWithItsKindAndNothingElseIs)
{
    start(kvsim_default_fixture());
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& info = kQzHolders[k];
        CBaseHolder* h = holder(info.holderName);
        ASSERT_NE(h, nullptr) << info.holderName;
        if (h->getNoOfInstance() == 0)
            continue;
        // What the class answers for a name it does not have.
        Reads unknown = readAll(h, "m_nNoSuchAttribute");
        EXPECT_TRUE(unknown.intKept && unknown.textKept && unknown.floatKept) << info.className;
        for (size_t i = 0; i < info.attrCount; i++) {
            const QzAttrInfo& a = info.attrs[i];
            std::string where = std::string(info.className) + "." + a.name;
            Reads r = readAll(h, a.name);
            // Two integers are answered as texts too: the span's block
            // count and the phy's device offset.
            bool asText = where == "CVDSpan.m_nNumBlocks" || where == "CPhyInfo.m_nDeviceOffset";
            EXPECT_EQ(r.intRc, a.kind == QZ_KIND_INT ? 1 : unknown.intRc) << where;
            EXPECT_EQ(r.textRc, a.kind == QZ_KIND_TEXT || asText ? 1 : unknown.textRc) << where;
            EXPECT_EQ(r.floatRc, a.kind == QZ_KIND_FLOAT ? 1 : unknown.floatRc) << where;
            if (a.kind != QZ_KIND_INT) {
                EXPECT_TRUE(r.intKept) << where;
            }
            if (a.kind != QZ_KIND_TEXT && !asText) {
                EXPECT_TRUE(r.textKept) << where;
            }
            if (a.kind != QZ_KIND_FLOAT) {
                EXPECT_TRUE(r.floatKept) << where;
            }

            std::string n = a.name;
            std::string upper = n;
            upper[3] = (char)(upper[3] ^ 0x20);  // case differs
            const std::string misses[] = {
                n.substr(0, n.size() - 1), n + "x", n + " ", upper, "x" + n.substr(1), n.substr(2),
                n + std::string(300, 'z'),
            };
            for (const std::string& m : misses) {
                Reads miss = readAll(h, m.c_str());
                EXPECT_EQ(miss.intRc, unknown.intRc) << where << " as " << m;
                EXPECT_EQ(miss.textRc, unknown.textRc) << where << " as " << m;
                EXPECT_EQ(miss.floatRc, unknown.floatRc) << where << " as " << m;
                EXPECT_TRUE(miss.intKept && miss.textKept && miss.floatKept) << where << " as " << m;
            }
        }
        for (const char* odd : {"", "m", "m_", "m_n", "m_sz", "\xff\xfe"}) {
            Reads r = readAll(h, odd);
            EXPECT_EQ(r.intRc, unknown.intRc) << info.className << " '" << odd << "'";
            EXPECT_EQ(r.textRc, unknown.textRc) << info.className << " '" << odd << "'";
            EXPECT_TRUE(r.intKept && r.textKept && r.floatKept) << info.className;
        }
        // A null name: no value, the output untouched (lenient classes
        // answer -1 for it, not 1).
        Reads null = readAll(h, nullptr);
        EXPECT_TRUE(null.intKept && null.textKept && null.floatKept) << info.className;
        EXPECT_LE(null.intRc, 1);
    }
}

// A look-up that compares one byte short, or that trusts the hash and the
// length, finds a listed name with only its last byte changed; every such
// name (each other byte value, unless it makes another listed name of the
// class) gets the class's answer for an unknown name, output untouched.
TEST(AttributeLookup, EveryNameWithItsLastByteChangedIsUnknown)
{
    start(kvsim_default_fixture());
    std::vector<std::string> wrong;
    size_t tried = 0;
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& info = kQzHolders[k];
        CBaseHolder* h = holder(info.holderName);
        ASSERT_NE(h, nullptr) << info.holderName;
        if (h->getNoOfInstance() == 0)
            continue;
        std::set<std::string> listed;
        for (size_t i = 0; i < info.attrCount; i++)
            listed.insert(info.attrs[i].name);
        Reads unknown = readAll(h, "m_nNoSuchAttribute");
        for (size_t i = 0; i < info.attrCount; i++) {
            std::string n = info.attrs[i].name;
            for (int b = 1; b < 256; b++) {
                std::string m = n;
                m.back() = (char)b;
                if (listed.count(m))
                    continue;
                tried++;
                Reads r = readAll(h, m.c_str());
                if (r.intRc != unknown.intRc || r.textRc != unknown.textRc || r.floatRc != unknown.floatRc ||
                    !r.intKept || !r.textKept || !r.floatKept)
                    wrong.push_back(std::string(info.className) + "." + n + " with last byte " + std::to_string(b));
            }
        }
    }
    EXPECT_GT(tried, 50000u);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " names found, the first: " << wrong.front();
}
