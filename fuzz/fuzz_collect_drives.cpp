// The physical drive collector, end to end through the simulator's raw
// answers: the controller information (maximum drive count, port form),
// the drive list, each drive's record and its allowed operations.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_CTRL_INFO, 0},
    {KV_GET_PD_LIST, 0},
    {KV_GET_PD_INFO, 0},
    {KV_GET_PD_ALLOWED_OPS, 0},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] { GetDeviceInfo(); });
    qzfuzz::readAll("DeviceHolder", qzfuzz::kAttrs_CDevice);
    qzfuzz::settle({"DeviceHolder"});
    return 0;
}
