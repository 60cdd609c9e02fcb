// The configuration decoder alone: the input is one configuration answer.
#include "CArrayInfo.h"
#include "CSpareInfo.h"
#include "qzfuzz.h"

// Runs two decoders over the same bytes: first the size of a second read, where 0 means none is
// checked, then the arrays and spares. The decoded objects belong to this function, so it deletes
// them after checking their texts; a failed check aborts before that.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    U32 len = (U32)size;
    U32 second = qzConfigSecondReadSize(data, len);
    if (second != 0 && second <= VX_CONFIG_DATA_ONE_OF_EACH_SIZE)
        qzfuzz::fail("second read not larger than the first", "qzConfigSecondReadSize", (int)second);
    if (second > QZ_MAX_CONFIG_SIZE)
        qzfuzz::fail("second read larger than a configuration can be", "qzConfigSecondReadSize", (int)second);
    int arrays = 0, spares = 0;
    std::vector<CBaseObj*> a, s;
    qzDecodeConfig(data, len, 0, &arrays, &spares, &a, &s);
    // Without the empty test, an answer shorter than VX_CONFIG_DATA would fail here with no arrays
    // decoded.
    if (!a.empty() && (U64)a.size() * sizeof(VX_ARRAY) + sizeof(VX_CONFIG_DATA) > len)
        qzfuzz::fail("arrays beyond the answer", "qzDecodeConfig", (int)a.size());
    if (a.size() > QZ_MAX_CTRL_ARRAYS || s.size() > QZ_MAX_CTRL_SPARES)
        qzfuzz::fail("more arrays or spares than a controller can have", "qzDecodeConfig");
    // Both counters started at 0, so each must equal its list's size.
    if (arrays != (int)a.size() || spares != (int)s.size())
        qzfuzz::fail("running numbers", "qzDecodeConfig");
    for (CBaseObj* o : a) {
        qzfuzz::checkTexts(o, qzfuzz::kAttrs_CArrayInfo, "CArrayInfo");
        delete o;
    }
    for (CBaseObj* o : s) {
        qzfuzz::checkTexts(o, qzfuzz::kAttrs_CSpareInfo, "CSpareInfo");
        delete o;
    }
    return 0;
}
