// The controller list merge and the controller collector, end to end
// through the simulator's raw answers: the two libraries' controller lists,
// the controller information, the driver version and the manufacturing
// record.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_CTRL_LIST, 0},
    {KV_GET_CTRL_INFO, 0},
    {KV_GET_DRIVER_VERSION, 0},
    {KV_DCMD_PASSTHRU, VX_DCMD_MFC_MFG_READ},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] {
        InitializeLibrary();
        GetCtrlInfo();
    });
    if (gCtrlList.count > QZ_MAX_CTRL_MERGED)
        qzfuzz::fail("merged list too long", "gCtrlList");
    qzfuzz::readAll("Adapter", qzfuzz::kAttrs_CAdapter);
    qzfuzz::settle({"Adapter"});
    return 0;
}
