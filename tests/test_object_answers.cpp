// What every object class answers for a null name, a name it lacks and one
// of its own names, on each getter, called the way the agent calls them:
// through the virtual table by slot number. Expected answers are written
// out per class; a known name also delivers the constructor's default.
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CAdapter.h"
#include "CArrayInfo.h"
#include "CBBU.h"
#include "CDevice.h"
#include "CEnclosureInfo.h"
#include "CServerInfo.h"
#include "CSpareInfo.h"
#include "CTopologyInfo.h"
#include "CVersionInfo.h"
#include "CVirtualDev.h"

namespace {

// The agent's view of an object: the virtual table, two entries for the
// destructor, then the operations in slot order.
struct Slots {
    explicit Slots(CBaseObj* o) : obj(o), vt(*reinterpret_cast<void* const* const*>(o)) {}
    int getInt(const char* n, int& v) const
    {
        return ((int (*)(CBaseObj*, char*, int&))vt[2])(obj, const_cast<char*>(n), v);
    }
    int getText(const char* n, char* s) const
    {
        return ((int (*)(CBaseObj*, char*, char*))vt[3])(obj, const_cast<char*>(n), s);
    }
    int getFloat(const char* n, float& v) const
    {
        return ((int (*)(CBaseObj*, char*, float&))vt[4])(obj, const_cast<char*>(n), v);
    }
    void* clone() const { return ((void* (*)(CBaseObj*))vt[5])(obj); }
    int setText(const char* n, char* s) const
    {
        return ((int (*)(CBaseObj*, char*, char*))vt[7])(obj, const_cast<char*>(n), s);
    }
    CBaseObj* obj;
    void* const* vt;
};

// A getter's answers: for the null name, for an unknown name, and for the
// known name (nullptr: the class has no name of that kind to try).
struct Answers {
    int null, unknown;
    const char* known;
};

struct Case {
    const char* cls;
    CBaseObj* (*make)();
    Answers i, t, f;
    int knownInt;             // the default the known integer delivers
    const char* knownText;    // the default the known text delivers
};

template <class T>
CBaseObj* make()
{
    return new T();
}
CBaseObj* makeVersion() { return new CVersionInfo("2.3.0", "1.01"); }

const char kUnknown[] = "m_nNoSuchAttribute";

const Case kCases[] = {
    // class, integer {null, unknown, known}, text {...}, float {...}
    {"CServerInfo", make<CServerInfo>, {1, 1, nullptr}, {1, 1, "m_szHostName"}, {-1, -1, nullptr}, 0, "N/A"},
    {"CVersionInfo", makeVersion, {1, 1, nullptr}, {1, 1, "m_szAgentModuleName"}, {-1, -1, nullptr}, 0,
     "zev_vxdsnmpagent"},
    {"CAdapter", make<CAdapter>, {-1, -1, "m_nSMARTerEnabled"}, {-1, -1, "m_szAdapterStatus"}, {-1, -1, nullptr},
     0, ""},
    {"CBBU", make<CBBU>, {1, 1, "m_nbbuID"}, {1, 1, "m_szmfgName"}, {-1, -1, nullptr}, -1, "N/A"},
    {"CDevice", make<CDevice>, {-1, -1, "m_nFDECapable"}, {-1, -1, "m_szVendorID"},
     {-1, -1, "m_nOperationProgress"}, 0, ""},
    {"CVirtualDev", make<CVirtualDev>, {-1, -1, "m_nEncryptionType"}, {-1, -1, "m_szname"},
     {-1, 1, "m_nOperationProgress"}, 0, "N/A"},
    {"CVDSpan", make<CVDSpan>, {-1, 1, "m_nNumBlocks"}, {-1, 1, "m_nNumBlocks"}, {-1, -1, nullptr}, -1, "-1"},
    {"CArrayInfo", make<CArrayInfo>, {-1, 1, "m_nArrayRef"}, {-1, 1, "m_szPDList"}, {-1, -1, nullptr}, -1, "N/A"},
    {"CSpareInfo", make<CSpareInfo>, {-1, 1, "m_nAdpID"}, {-1, 1, "m_szArrayRef"}, {-1, -1, nullptr}, -1, "N/A"},
    {"CEnclosureInfo", make<CEnclosureInfo>, {-1, -1, "m_nAdpID"}, {-1, -1, "m_szpdIds"}, {-1, -1, nullptr}, -1,
     "N/A"},
    {"CEncSlotInfo", make<CEncSlotInfo>, {-1, -1, "m_nSlotStatus"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CEncPSInfo", make<CEncPSInfo>, {-1, -1, "m_nPSStatus"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CEncFanInfo", make<CEncFanInfo>, {-1, -1, "m_nfanStatus"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CEncTSInfo", make<CEncTSInfo>, {-1, -1, "m_nTemp"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CEncAlarmInfo", make<CEncAlarmInfo>, {-1, -1, "m_nAlarmID"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CEncSIMInfo", make<CEncSIMInfo>, {-1, -1, "m_nAdpID"}, {-1, -1, nullptr}, {-1, -1, nullptr}, -1, ""},
    {"CTopoDevInfo", make<CTopoDevInfo>, {-1, -1, "m_nAdapterID"}, {-1, -1, "m_szDeviceDetail"},
     {-1, -1, nullptr}, -1, "N/A"},
    {"CPhyInfo", make<CPhyInfo>, {-1, -1, "m_nPhyPos"}, {-1, -1, "m_nDeviceOffset"}, {-1, -1, nullptr}, -1, "-1"},
    {"CNodeInfo", make<CNodeInfo>, {-1, -1, "m_nTotalSize"}, {-1, -1, "m_szSasAddr"}, {-1, -1, nullptr}, -1,
     "N/A"},
    {"CEndNodeInfo", make<CEndNodeInfo>, {-1, -1, "m_npNodeIndex"}, {-1, -1, "m_szDeviceType"}, {-1, -1, nullptr},
     -1, "N/A"},
};

// One getter's answers: `read(name)` reads into the getter's output,
// `kept()` tells whether the output is as it started, `delivered()` whether
// it holds the known name's default.
template <class Read, class Kept, class Delivered>
void expectAnswers(const char* getter, const Answers& a, Read read, Kept kept, Delivered delivered)
{
    SCOPED_TRACE(getter);
    EXPECT_EQ(read(nullptr), a.null) << "null name";
    EXPECT_EQ(read(kUnknown), a.unknown) << "unknown name";
    EXPECT_TRUE(kept()) << "a read without a value wrote the output";
    if (a.known) {
        EXPECT_EQ(read(a.known), 1) << a.known;
        EXPECT_TRUE(delivered()) << a.known;
    }
}

}  // namespace

TEST(ObjectAnswers, NullUnknownAndKnownNamesOnEveryGetterOfEveryClass)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cls);
        std::unique_ptr<CBaseObj> obj(c.make());
        Slots s(obj.get());

        int v = 77;
        expectAnswers(
            "integer", c.i, [&](const char* n) { return s.getInt(n, v); }, [&] { return v == 77; },
            [&] { return v == c.knownInt; });
        char text[512];
        strcpy(text, "kept");
        expectAnswers(
            "text", c.t, [&](const char* n) { return s.getText(n, text); },
            [&] { return strcmp(text, "kept") == 0; }, [&] { return strcmp(text, c.knownText) == 0; });
        float f = 7.5f;
        expectAnswers(
            "float", c.f, [&](const char* n) { return s.getFloat(n, f); }, [&] { return f == 7.5f; },
            [&] { return f == -1.0f; });

        // The operations no class overrides.
        EXPECT_EQ(s.clone(), nullptr);
        char value[] = "1";
        EXPECT_EQ(s.setText(c.i.known ? c.i.known : "m_nAdapterID", value), -1);
    }
}

// The names a class knows of one kind are unknown to the getters of the
// other kinds, with the class's answer for an unknown name; the two
// integers that are answered as texts too are the exceptions.
TEST(ObjectAnswers, ANameOfOneKindIsUnknownToTheOtherGetters)
{
    struct Cross {
        CBaseObj* (*make)();
        const char* name;
        int asInt, asText, asFloat;
    };
    const Cross cases[] = {
        {make<CAdapter>, "m_szProductName", -1, 1, -1},
        {make<CAdapter>, "m_nRebuildRate", 1, -1, -1},
        {make<CBBU>, "m_szmfgName", 1, 1, -1},
        {make<CDevice>, "m_nOperationProgress", -1, -1, 1},
        {make<CVirtualDev>, "m_nOperationProgress", -1, -1, 1},
        {make<CVirtualDev>, "m_nstate", 1, -1, 1},
        {make<CVDSpan>, "m_nSpanID", 1, 1, -1},
        {make<CArrayInfo>, "m_szPDList", 1, 1, -1},
        {make<CEnclosureInfo>, "m_szpdIds", -1, 1, -1},
        {make<CEncTSInfo>, "m_nTemp", 1, -1, -1},
        {make<CPhyInfo>, "m_nDeviceOffset", 1, 1, -1},
        {make<CPhyInfo>, "m_nPhyId", 1, -1, -1},
        {make<CTopoDevInfo>, "m_szSasAddr", -1, 1, -1},
    };
    for (const Cross& c : cases) {
        std::unique_ptr<CBaseObj> obj(c.make());
        Slots s(obj.get());
        int v = 0;
        char text[512] = "";
        float f = 0;
        EXPECT_EQ(s.getInt(c.name, v), c.asInt) << c.name;
        EXPECT_EQ(s.getText(c.name, text), c.asText) << c.name;
        EXPECT_EQ(s.getFloat(c.name, f), c.asFloat) << c.name;
    }
}
