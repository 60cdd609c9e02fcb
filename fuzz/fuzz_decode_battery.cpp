// The battery record decoders alone. Byte 0 picks the record (status,
// capacity, design, properties, FRU, or the controller information's
// battery flag); the rest is the answer.
#include "CBBU.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CBBU bbu;
    const U8* rec = data + 1;
    U32 len = (U32)(size - 1);
    switch (data[0] % 6) {
    case 0: qzDecodeBbuStatus(rec, len, &bbu); break;
    case 1: qzDecodeBbuCapacity(rec, len, &bbu); break;
    case 2: qzDecodeBbuDesign(rec, len, &bbu); break;
    case 3: qzDecodeBbuProperties(rec, len, &bbu); break;
    case 4: qzDecodeBbuFru(rec, len, &bbu); break;
    default: qzCtrlInfoHasBattery(rec, len); break;
    }
    qzfuzz::checkTexts(&bbu, qzfuzz::kAttrs_CBBU, "CBBU");
    return 0;
}
