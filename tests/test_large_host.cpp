// The large simulated host that the benchmarks run on: 30 controllers over
// both libraries, each with 64 drives, 8 virtual drives, an enclosure of 24
// slots and a battery.
#include "qzread.h"

using namespace qztest;

TEST(LargeHost, EveryControllerPublishesItsFullShare)
{
    preloadStorage();
    loadFixtureFile("large.json");
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(gCtrlList.count, 30);
    const struct {
        const char* holder;
        int count;
    } cases[] = {
        {"Adapter", 30},        {"BBUHolder", 30},       {"DeviceHolder", 30 * 64}, {"VirtualDevHolder", 30 * 8},
        {"SpanHolder", 30 * 8}, {"ArrayHolder", 30 * 8}, {"EnclosureHolder", 30},   {"EncSlotHolder", 30 * 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count(c.holder), c.count) << c.holder;
    // 15 controllers on each library, every controller with its 64 drives.
    int perLib[3] = {0, 0, 0};
    for (int i = 0; i < 30; i++)
        perLib[gCtrlList.cl[i].libType < 3 ? gCtrlList.cl[i].libType : 0]++;
    EXPECT_EQ(perLib[1], 15);
    EXPECT_EQ(perLib[2], 15);
    std::vector<int> drives(30, 0);
    for (int i = 0; i < count("DeviceHolder"); i++) {
        int a = readInt("DeviceHolder", i, "m_nadpID");
        if (a >= 0 && a < 30)
            drives[a]++;
    }
    EXPECT_EQ(drives, std::vector<int>(30, 64));
}

TEST(LargeHost, ReferenceAgentLoadsIt)
{
    HostRun r = runQzhost("--json --fixture " QZ_FIXTURE_DIR "/large.json");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("SVL0000029"), std::string::npos);
}
