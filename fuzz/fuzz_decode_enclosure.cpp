// The enclosure decoders alone. Byte 0 picks the record: the enclosure list
// or an enclosure's element status; the rest is the answer.
#include "CEnclosureInfo.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without this check an empty input has no selector byte, and size - 1 below would wrap to a
    // huge length.
    if (size < 1)
        return 0;
    const U8* rec = data + 1;
    U32 len = (U32)(size - 1);
    if (data[0] % 2 == 0) {
        U32 count = qzDecodeEnclListCount(rec, len);
        // A count of zero passes at any length, even one shorter than the list's header; otherwise
        // header and entries together must fit in len.
        if (count > VX_MAX_ENCL || (count && (U64)count * sizeof(VX_ENCL_INFO) + offsetof(VX_ENCL_LIST, encl) > len))
            qzfuzz::fail("enclosure count beyond the answer", "qzDecodeEnclListCount", (int)count);
        for (U32 i = 0; i < count; i++) {
            CEnclosureInfo enc;
            qzDecodeEnclListEntry(rec, len, i, &enc);
            qzfuzz::checkTexts(&enc, qzfuzz::kAttrs_CEnclosureInfo, "CEnclosureInfo");
        }
        return 0;
    }
    QzEnclosureElements e;
    qzDecodeEnclStatus(rec, len, 1, 2, &e);
    size_t total = 0;
    // The decoded elements are owned here, grouped by kind; they are counted and freed in one
    // pass, since the check below needs only the total.
    for (const auto& kind : e.objects) {
        total += kind.size();
        for (CBaseObj* o : kind)
            delete o;
    }
    if (total * sizeof(KV_ENCL_ELEMENT_STATUS_T) + sizeof(KV_ENCL_STATUS_T) > len && total)
        qzfuzz::fail("elements beyond the answer", "qzDecodeEnclStatus", (int)total);
    return 0;
}
