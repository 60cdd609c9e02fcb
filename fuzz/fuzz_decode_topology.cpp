// The topology decoder alone, on a buffer exactly as long as the input:
// nothing past its end may be read.
#include <vector>

#include "CTopologyInfo.h"
#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that a read past it is caught.
    std::vector<U8> buf(data, data + size);
    QzTopology t;
    qzDecodeTopology(buf.data(), (U32)buf.size(), 0, 10, 20, &t);
    int index = 10;
    for (CBaseObj* o : t.devices) {
        CTopoDevInfo* d = static_cast<CTopoDevInfo*>(o);
        if (d->m_nIndex != index++ || d->m_nParentIndex >= d->m_nIndex)
            qzfuzz::fail("device numbering", "m_nIndex", d->m_nIndex);
        qzfuzz::checkTexts(o, qzfuzz::kAttrs_CTopoDevInfo, "CTopoDevInfo");
        delete o;
    }
    for (CBaseObj* o : t.phys)
        delete o;
    return 0;
}
