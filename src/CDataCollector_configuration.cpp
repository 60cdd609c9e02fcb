// Arrays and hot spares, from each controller's configuration.
#include <stdlib.h>
#include <string.h>

#include "CArrayInfo.h"
#include "CDataCollector.h"
#include "QzCollection.h"
#include "CSpareInfo.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// The first read fits one array, one logical drive and one spare.
const U32 kFirstReadSize = VX_CONFIG_DATA_ONE_OF_EACH_SIZE;
// The largest configuration the header's 16-bit counts can describe; a
// larger size is not believed and the second read is cut to this.
const U32 kMaxConfigSize =
    (U32)(sizeof(VX_CONFIG_DATA) + 0xFFFFu * (sizeof(VX_ARRAY) + sizeof(VX_LD_CONFIG) + sizeof(VX_SPARE)));

bool controllerSupported(U32 p)
{
    return qzRun().adapterSupported((int)p) != 0;
}

// A zeroed buffer of `size` bytes filled by KV_GET_CONFIG; null when the
// read fails or no memory is left. Sets `status`.
U8* readConfig(U32 ctrlId, U32 size, U32& status)
{
    U8* buf = (U8*)calloc(1, size);
    if (!buf)
        return nullptr;
    QzCommand c(KV_GET_CONFIG, ctrlId, buf, size);
    status = c.send();
    if (status != 0) {
        free(buf);
        return nullptr;
    }
    return buf;
}

void publishArray(const VX_ARRAY& a, int adapterIndex, int number)
{
    CArrayInfo* array = new CArrayInfo();
    array->m_nAdapterID = adapterIndex;
    array->m_nArrayID = number;
    array->m_nArrayRef = a.arrayRef;
    array->m_nNumDrives = a.numDrives;
    array->m_nSize = (int)(U32)(a.size >> 11);
    // The ids that fit whole, in member order.
    QzText list(array->m_szPDList, sizeof array->m_szPDList);
    U32 members = a.numDrives < VX_MAX_ARRAY_PDS ? a.numDrives : VX_MAX_ARRAY_PDS;
    for (U32 j = 0; j < members; j++)
        if (!list.appendWholef("%d ", (int)a.pd[j].ref.deviceId))
            break;
    qzRun().insert(gArrayHolder, array);
}

void publishSpare(const VX_SPARE& s, int adapterIndex, int number)
{
    CSpareInfo* spare = new CSpareInfo();
    spare->m_nAdapterID = adapterIndex;
    spare->m_nSpareID = number;
    spare->m_nArrayCount = s.arrayCount;
    spare->m_nDeviceId = s.ref.deviceId;
    QzText refs(spare->m_szArrayRef, sizeof spare->m_szArrayRef);
    U32 count = s.arrayCount < VX_MAX_SPARE_ARRAYS ? s.arrayCount : VX_MAX_SPARE_ARRAYS;
    for (U32 j = 0; j < count; j++)
        refs.appendWholef("%d ", (int)s.arrayRef[j]);
    QzText type(spare->m_szSpareType, sizeof spare->m_szSpareType);
    type.append(s.spareType.dedicated ? "Dedicated(1)" : "Dedicated(0)");
    type.append(s.spareType.revertible ? "Revertible(1)" : "Revertible(0)");
    type.append(s.spareType.enclAffinity ? "Enclosure Affinity(1)" : "Enclosure Affinity(0)");
    qzRun().insert(gSpareHolder, spare);
}

}  // namespace

namespace {

int collectArrayAndSpareInfo()
{
    qzRun().rebuild(gSpareHolder);
    qzRun().rebuild(gArrayHolder);
    int arrayNumber = 0;
    int spareNumber = 0;
    U32 status = 0;

    for (U32 p = 0; p < gCtrlList.count && p < QZ_MAX_CTRL; p++) {
        if (!controllerSupported(p))
            continue;
        U32 ctrlId = gCtrlList.ctrlId[p];
        int adapterIndex = (int)GetCtrlIndex(ctrlId);

        U32 len = kFirstReadSize;
        U8* buf = readConfig(ctrlId, len, status);
        if (!buf)
            continue;
        U32 size = ((const VX_CONFIG_DATA*)buf)->size;
        if (size > kFirstReadSize) {
            free(buf);
            len = size < kMaxConfigSize ? size : kMaxConfigSize;
            buf = readConfig(ctrlId, len, status);
            if (!buf)
                continue;
        }

        // Entries are read only where they lie wholly inside the buffer.
        const VX_CONFIG_DATA* cfg = (const VX_CONFIG_DATA*)buf;
        U64 offset = sizeof(VX_CONFIG_DATA);
        for (U32 k = 0; k < cfg->arrayCount; k++, offset += sizeof(VX_ARRAY)) {
            if (offset + sizeof(VX_ARRAY) > len)
                break;
            VX_ARRAY a;
            memcpy(&a, buf + offset, sizeof a);
            publishArray(a, adapterIndex, arrayNumber++);
        }
        offset = sizeof(VX_CONFIG_DATA) + (U64)cfg->arrayCount * sizeof(VX_ARRAY) +
                 (U64)cfg->logDrvCount * sizeof(VX_LD_CONFIG);
        for (U32 k = 0; k < cfg->sparesCount; k++, offset += sizeof(VX_SPARE)) {
            if (offset + sizeof(VX_SPARE) > len)
                break;
            VX_SPARE s;
            memcpy(&s, buf + offset, sizeof s);
            publishSpare(s, adapterIndex, spareNumber++);
        }
        free(buf);
    }
    return (int)status;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetArrayAndSpareInfo() { return qzCollect(collectArrayAndSpareInfo); }
