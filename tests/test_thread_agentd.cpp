// qzagentd's threads at once, for the thread sanitizer: the storage
// library's thread handing trap records to the agent loop, the refresh
// thread, the battery keeper and the metrics server, while managers read.
#include <gtest/gtest.h>

#include "qzstack.h"

namespace {

TEST(AgentdThreads, EventsReadsAndScrapesTogether)
{
    // The default host's own timeline: a drive fails, rebuilds and comes back.
    qzstack::Stack s;
    ASSERT_TRUE(s.start({"", {"--trap-queue", "2"}, true})) << s.agentdLog();
    std::string event = std::string("iso") + (qzstack::kRoot + 2) + ".0.1";
    // Six seconds of it, and on a slow machine longer, until the trap is
    // there and a few walks were made.
    double start = qzstack::nowMs();
    int walks = 0;
    auto enough = [&] { return walks > 3 && s.traps().find(event) != std::string::npos; };
    while (qzstack::nowMs() - start < 6000 || (!enough() && qzstack::nowMs() - start < 2 * qzstack::kWaitMs)) {
        EXPECT_EQ(s.tool("snmpbulkwalk", {"-Cr50", std::string(qzstack::kTables) + ".5"}).status, 0);
        std::string page;
        EXPECT_TRUE(s.metricsPage(&page));
        walks++;
    }
    EXPECT_GT(walks, 3);
    EXPECT_NE(s.traps().find(event), std::string::npos) << s.traps();
    // The log is checked for sanitizer reports when the stack stops.
}

}  // namespace
