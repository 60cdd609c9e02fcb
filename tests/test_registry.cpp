// Holder registry, collector version and the holders as constructed.
#include <string.h>

#include "qztest.h"
#include "sasObjects.h"

// Looks up the global holders by name, then checks their kinds and the version text. A lookup must
// return the address of the global object itself, so pointers are compared rather than contents.
// Names have to match exactly, and a name that is not registered gives null.
TEST(Registry, FindsEveryHolderByItsExactName)
{
    const struct {
        const char* name;
        CBaseHolder* holder;
    } cases[] = {
        {"ServerInfo", &aCServerInfoHolder},       {"VersionInfo", &gCVersionInfoHolder},
        {"Adapter", &gCAdapterHolder},             {"BBUHolder", &gCBBUHolder},
        {"DeviceHolder", &gCDeviceHolder},         {"VirtualDevHolder", &gVDHolder},
        {"SpanHolder", &gSpanHolder},              {"ArrayHolder", &gArrayHolder},
        {"SpareHolder", &gSpareHolder},            {"EnclosureHolder", &gEnclosureHolder},
        {"EncFanHolder", &gEncFanInfoHolder},      {"EncSlotHolder", &gCEncSlotHolder},
        {"EncPSHolder", &gCEncPSHolder},           {"EncTSHolder", &gCEncTSHolder},
        {"EncAlarmInfoHolder", &gCEncAlarmInfoHolder}, {"EncSIMInfoHolder", &gCEncSIMInfoHolder},
        {"PhyInfo", &gCPhyInfoHolder},             {"TopoDevInfo", &gCTopoDevInfoHolder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getObjectHolderByName_c(const_cast<char*>(c.name)), c.holder) << c.name;
}

TEST(Registry, AnswersNullForNearMissesAndUnnamedHolders)
{
    // Wrong case, stray blanks, a cut name, a longer name and the variable's own name must all
    // miss. NodeInfo and EndNodeInfo have holders, but these names do not find them.
    for (const char* name : {"adapter", "Adapter ", " Adapter", "", "Adapte", "AdapterX", "NodeInfo", "EndNodeInfo",
                             "gCAdapterHolder"})
        EXPECT_EQ(getObjectHolderByName_c(const_cast<char*>(name)), nullptr) << '"' << name << '"';
    EXPECT_EQ(getObjectHolderByName_c(nullptr), nullptr);
}

TEST(Registry, OnlyTheBatteryHolderHasAKind)
{
    EXPECT_EQ(gCBBUHolder.m_HolderType, DC_HOLDER_BBU);
    // The node holders cannot be found by name, so they are reached through their globals.
    for (CBaseHolder* h : {&aCServerInfoHolder, &gCAdapterHolder, &gCDeviceHolder, &gCNodeInfoHolder,
                           &gCEndNodeInfoHolder, &gCTopoDevInfoHolder})
        EXPECT_EQ(h->m_HolderType, DC_HOLDER_NA);
}

TEST(Registry, DCVersionWritesTheVersionAndItsTerminator)
{
    char buf[16];
    // The filler makes a write past the terminator visible.
    memset(buf, 'x', sizeof buf);
    DCVersion(buf);
    EXPECT_EQ(memcmp(buf, "1.17.0.0", 9), 0);
    EXPECT_EQ(buf[9], 'x');
}
