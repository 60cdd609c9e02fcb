// The physical drive decoders alone. Byte 0 picks the record: a drive list
// (its capacity from bytes 1-2), or a drive record with its allowed
// operations (bytes 1-4; byte 1's low bits also choose the port form and
// multipath); the rest is the answer.
#include <memory>

#include "CDevice.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const U8* rec = data + 5;
    U32 len = (U32)(size - 5);
    if (data[0] % 2 == 0) {
        U32 capacity = (U32)data[1] | (U32)data[2] << 8;
        U32 count = qzDecodePdListCount(rec, len, capacity);
        if (count > capacity || (count && (U64)count * sizeof(VX_PD_ADDRESS) + sizeof(VX_PD_LIST) > len))
            qzfuzz::fail("drive list count beyond the answer", "qzDecodePdListCount", (int)count);
        for (U32 i = 0; i < count; i++) {
            CDevice dev;
            qzDecodePdListEntry(rec, len, i, &dev);
        }
        return 0;
    }
    CDevice dev;
    if (qzDecodePdInfo(rec, len, data[1] & 1, data[1] & 2, &dev))
        qzDecodePdAllowedOps(data + 1, 4, rec, len, &dev);
    qzfuzz::checkTexts(&dev, qzfuzz::kAttrs_CDevice, "CDevice");
    return 0;
}
