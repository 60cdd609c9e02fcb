// The virtual drive and the configuration collectors, end to end through
// the simulator's raw answers: the logical drive list and records, and the
// configuration with its second, larger read.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_LD_LIST, 0},
    {KV_GET_LD_INFO, 0},
    {KV_GET_CONFIG, 0},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] {
        GetVDInfo();
        GetArrayAndSpareInfo();
    });
    qzfuzz::readAll("VirtualDevHolder", qzfuzz::kAttrs_CVirtualDev);
    qzfuzz::readAll("SpanHolder", qzfuzz::kAttrs_CVDSpan);
    qzfuzz::readAll("ArrayHolder", qzfuzz::kAttrs_CArrayInfo);
    qzfuzz::readAll("SpareHolder", qzfuzz::kAttrs_CSpareInfo);
    qzfuzz::settle({"VirtualDevHolder", "SpanHolder", "ArrayHolder", "SpareHolder"});
    return 0;
}
