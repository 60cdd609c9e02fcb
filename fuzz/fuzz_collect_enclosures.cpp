// The enclosure collector, end to end through the simulator's raw answers:
// each controller's enclosure list and each enclosure's element status.
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_ENCL_LIST, 0},
    {KV_GET_ENCL_STATUS, 0},
};

}  // namespace

QZFUZZ_START_HOST_ONCE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qzfuzz::answerAndCollect(data, size, kAnswers, [] { GetEnclosureInfo(); });
    qzfuzz::readAll("EnclosureHolder", qzfuzz::kAttrs_CEnclosureInfo);
    qzfuzz::readAll("EncFanHolder", qzfuzz::kAttrs_CEncFanInfo);
    qzfuzz::readAll("EncSlotHolder", qzfuzz::kAttrs_CEncSlotInfo);
    qzfuzz::readAll("EncPSHolder", qzfuzz::kAttrs_CEncPSInfo);
    qzfuzz::readAll("EncTSHolder", qzfuzz::kAttrs_CEncTSInfo);
    qzfuzz::readAll("EncAlarmInfoHolder", qzfuzz::kAttrs_CEncAlarmInfo);
    qzfuzz::readAll("EncSIMInfoHolder", qzfuzz::kAttrs_CEncSIMInfo);
    qzfuzz::settle({"EnclosureHolder", "EncFanHolder", "EncSlotHolder", "EncPSHolder", "EncTSHolder",
                     "EncAlarmInfoHolder", "EncSIMInfoHolder"});
    return 0;
}
