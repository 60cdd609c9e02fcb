// The battery collector, end to end through the simulator's raw answers:
// the four battery records, the FRU record and, when the status fails, the
// controller information.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_BBU_STATUS, 0},
    {KV_GET_BBU_CAPACITY_INFO, 0},
    {KV_GET_BBU_DESIGN_INFO, 0},
    {KV_GET_BBU_PROPERTIES, 0},
    {KV_DCMD_PASSTHRU, VX_DCMD_MFC_MFG_2_READ},
    {KV_GET_CTRL_INFO, 0},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] { GetBBUInfo(); });
    qzfuzz::readAll("BBUHolder", qzfuzz::kAttrs_CBBU);
    qzfuzz::settle({"BBUHolder"});
    return 0;
}
