// The topology collector, end to end through the simulator's raw answers:
// each controller's topology buffer, walked with the buffer shared between
// controllers.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_TOPOLOGY, 0},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] { GetTopologyInfo(); });
    qzfuzz::readAll("TopoDevInfo", qzfuzz::kAttrs_CTopoDevInfo);
    qzfuzz::readAll("PhyInfo", qzfuzz::kAttrs_CPhyInfo);
    qzfuzz::settle({"TopoDevInfo", "PhyInfo"});
    return 0;
}
