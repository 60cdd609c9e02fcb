// The topology walk over one controller's buffer: the input is the start of
// the buffer, the rest of its 16384 bytes zero, as the storage library
// leaves a buffer it fills only in part.
#include <vector>

#include "qzfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<U8> buf(KV_TOPOLOGY_BUF_SIZE);
    size_t n = size < buf.size() ? size : buf.size();
    memcpy(buf.data(), data, n);
    memset(buf.data() + n, 0, buf.size() - n);

    visitTopologyDFS(buf.data(), 0);
    qzfuzz::readAll("TopoDevInfo", qzfuzz::kAttrs_CTopoDevInfo);
    qzfuzz::readAll("PhyInfo", qzfuzz::kAttrs_CPhyInfo);

    // Every parent is published before its children.
    int devices = gCTopoDevInfoHolder.getNoOfInstance();
    for (int i = 0; i < devices; i++) {
        int parent = -2;
        gCTopoDevInfoHolder.getValue(i, const_cast<char*>("m_nParentIndex"), parent);
        if (parent >= i || parent < -1)
            qzfuzz::fail("parent index not before the device", "m_nParentIndex", i);
    }
    // Each input frees what it built (see qzfuzz::settle).
    for (CBaseHolder* h : {&gCPhyInfoHolder, &gCTopoDevInfoHolder}) {
        h->clearMe();
        if (h->m_VecObj.capacity() == 0)
            h->m_VecObj.reserve(1);
    }
    return 0;
}
