// The controller record decoders alone. Byte 0 picks the record (the
// controller information, for a library type taken from byte 1; the driver
// version; the manufacturing record); the rest is the answer.
#include "CAdapter.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    CAdapter a;
    const U8* rec = data + 2;
    U32 len = (U32)(size - 2);
    switch (data[0] % 3) {
    case 0: qzDecodeCtrlInfo(rec, len, data[1] % 4, &a); break;
    case 1: qzDecodeDriverVersion(rec, len, &a); break;
    default: qzDecodeMfgRevision(rec, len, &a); break;
    }
    qzfuzz::checkTexts(&a, qzfuzz::kAttrs_CAdapter, "CAdapter");
    return 0;
}
