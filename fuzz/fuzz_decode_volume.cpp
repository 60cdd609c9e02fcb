// The virtual drive decoders alone. Byte 0 picks the record: the logical
// drive list, or a logical drive record (byte 1 chooses library type 0);
// the rest is the answer.
#include "CVirtualDev.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const U8* rec = data + 2;
    U32 len = (U32)(size - 2);
    if (data[0] % 2 == 0) {
        U32 count = qzDecodeLdListCount(rec, len);
        if (count > VX_MAX_LDS || (count && (U64)count * sizeof(VX_LD_LIST_ENTRY) + offsetof(VX_LD_LIST, ldList) > len))
            qzfuzz::fail("logical drive count beyond the answer", "qzDecodeLdListCount", (int)count);
        for (U32 i = 0; i < count; i++) {
            CVirtualDev vd;
            qzDecodeLdListEntry(rec, len, i, &vd);
        }
        return 0;
    }
    CVirtualDev vd;
    vd.m_nvirtualDevID = 3;
    int spanNumber = 5;
    CVDSpan* spans[VX_MAX_SPANS];
    int n = qzDecodeLdInfo(rec, len, data[1] & 1, &vd, &spanNumber, spans);
    if (n < 0 || n > VX_MAX_SPANS || spanNumber != 5 + n)
        qzfuzz::fail("span count", "qzDecodeLdInfo", n);
    qzfuzz::checkTexts(&vd, qzfuzz::kAttrs_CVirtualDev, "CVirtualDev");
    for (int j = 0; j < n; j++) {
        qzfuzz::checkTexts(spans[j], qzfuzz::kAttrs_CVDSpan, "CVDSpan");
        delete spans[j];
    }
    return 0;
}
