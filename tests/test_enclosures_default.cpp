// The default simulated host: its enclosures agree with its drives, element
// and battery cross-references resolve, and the reference agent shows them.
#include <stdio.h>
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "qztest.h"
#include "sasObjects.h"

namespace {

// Starts the library on the simulator's built-in host, with no fixture, and checks that the
// published objects agree with one another. The first test walks from enclosures to drives, from
// elements to enclosures and from batteries to controllers, using the global holders in this
// process. The second runs the reference agent as a separate program and parses its JSON output,
// where a few fixed values are expected.
int intAt(CBaseHolder& h, int index, const char* name)
{
    int v = -7777;
    EXPECT_EQ(h.getValueByIndex(index, const_cast<char*>(name), v), 1) << name;
    return v;
}

}  // namespace

TEST(DefaultHostEnclosures, DrivesListedInTheirEnclosureAndReferencesResolve)
{
    // Comes before InitializeDll(), which does the collection that the checks below read.
    qztest::preloadStorage();
    InitializeDll("1.0", "1.0");
    ASSERT_GE(gEnclosureHolder.getNoOfInstance(), 1);

    // Each enclosure's drive-id text lists exactly the drives that name it.
    for (int e = 0; e < gEnclosureHolder.getNoOfInstance(); e++) {
        // A drive is matched by controller position and enclosure device id together, since a
        // device id alone need not be unique across controllers.
        int adp = intAt(gEnclosureHolder, e, "m_nAdpID");
        int dev = intAt(gEnclosureHolder, e, "m_ndeviceId");
        char ids[512];
        ASSERT_EQ(gEnclosureHolder.getValueByIndex(e, const_cast<char*>("m_szpdIds"), ids), 1);
        // A multiset keeps duplicates, so a drive listed twice differs from a drive listed once.
        std::multiset<int> listed;
        std::istringstream in(ids);
        // Extraction skips the blank after each id and ends the loop when no number is left, so an
        // empty text gives an empty set.
        for (int id; in >> id;)
            listed.insert(id);
        std::multiset<int> drives;
        // A device whose own id equals the enclosure's device id is left out, because it is not
        // one of the listed drives.
        for (int d = 0; d < gCDeviceHolder.getNoOfInstance(); d++)
            if (intAt(gCDeviceHolder, d, "m_nadpID") == adp && intAt(gCDeviceHolder, d, "m_nenclDeviceId") == dev &&
                intAt(gCDeviceHolder, d, "m_nphysDevID") != dev)
                drives.insert(intAt(gCDeviceHolder, d, "m_nphysDevID"));
        EXPECT_EQ(listed, drives) << "enclosure " << dev;
        EXPECT_EQ((int)listed.size(), intAt(gEnclosureHolder, e, "m_npdCount")) << dev;
    }

    // Every element belongs to an enclosure of its own controller.
    for (CBaseHolder* h : {&gEncFanInfoHolder, &gCEncSlotHolder, &gCEncPSHolder, &gCEncTSHolder,
                           &gCEncAlarmInfoHolder, &gCEncSIMInfoHolder}) {
        // Without at least one element the loop below would pass without checking anything.
        ASSERT_GT(h->getNoOfInstance(), 0);
        for (int i = 0; i < h->getNoOfInstance(); i++) {
            // The owner is used as a position in the enclosure holder, so the two fatal range
            // checks must come before the lookup.
            int owner = intAt(*h, i, "m_nencloserID");
            ASSERT_GE(owner, 0);
            ASSERT_LT(owner, gEnclosureHolder.getNoOfInstance());
            EXPECT_EQ(intAt(*h, i, "m_nAdpID"), intAt(gEnclosureHolder, owner, "m_nAdpID"));
        }
    }

    // Each battery names a controller that exists.
    ASSERT_GE(gCBBUHolder.getNoOfInstance(), 1);
    for (int b = 0; b < gCBBUHolder.getNoOfInstance(); b++) {
        int adp = intAt(gCBBUHolder, b, "m_nAdapterID");
        EXPECT_GE(adp, 0);
        EXPECT_LT(adp, gCAdapterHolder.getNoOfInstance());
    }
}

TEST(DefaultHostEnclosures, TheReferenceAgentShowsEnclosuresElementsAndBatteries)
{
    qztest::HostRun run = qztest::runQzhost("--json");
    // Stops before parsing if the agent failed, and shows its output.
    ASSERT_EQ(run.status, 0) << run.out;
    nlohmann::json doc = nlohmann::json::parse(run.out);
    const nlohmann::json& holders = doc["holders"];
    // The holders object is const, so looking up a name cannot add it; each name here must be a
    // key in the agent's output.
    for (const char* h : {"EnclosureHolder", "EncFanHolder", "EncSlotHolder", "EncPSHolder", "EncTSHolder",
                          "EncAlarmInfoHolder", "EncSIMInfoHolder", "BBUHolder"})
        EXPECT_FALSE(holders[h]["objects"].empty()) << h;
    const nlohmann::json& encl = holders["EnclosureHolder"]["objects"][0];
    EXPECT_EQ(encl["m_ndeviceId"], 252);
    // Twenty ids, 8 to 27, each followed by a blank, including the last.
    EXPECT_EQ(encl["m_szpdIds"], "8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 ");
    const nlohmann::json& bbu = holders["BBUHolder"]["objects"][0];
    EXPECT_EQ(bbu["m_szBbuFRU"], "KV10823A");
    EXPECT_EQ(bbu["m_szfirmwareStatus"], "chargeActive");
}
