// Arrays and hot spares, from each controller's configuration.
#include <stdlib.h>
#include <string.h>

#include "CArrayInfo.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "CSpareInfo.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// The first read fits one array, one logical drive and one spare.
const U32 kFirstReadSize = VX_CONFIG_DATA_ONE_OF_EACH_SIZE;
static_assert(QZ_MAX_CONFIG_SIZE == 220672, "largest configuration read");

// A zeroed buffer of `size` bytes filled by KV_GET_CONFIG; null when the
// read fails or no memory is left. Sets `status`.
U8* readConfig(U32 ctrlId, U32 size, U32& status)
{
    // On success the buffer belongs to the caller, who must free it; on a failed read it is freed
    // here.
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

// The number is the array's place among the arrays of all controllers in this run, while
// m_nArrayRef keeps the controller's own reference, the value that a spare's m_szArrayRef lists.
CBaseObj* makeArray(const VX_ARRAY& a, int adapterIndex, int number)
{
    CArrayInfo* array = new CArrayInfo();
    array->m_nAdapterID = adapterIndex;
    array->m_nArrayID = number;
    array->m_nArrayRef = a.arrayRef;
    array->m_nNumDrives = a.numDrives;
    array->m_nSize = qzBlocksToInt(a.size);
    // The ids that fit whole, in member order.
    QzText list(array->m_szPDList, sizeof array->m_szPDList);
    // Only the loop is limited to the entries the record can hold; m_nNumDrives above keeps the
    // count as reported. Members 4, 5 and 6 give "4 5 6 ", with a trailing space.
    U32 members = a.numDrives < VX_MAX_ARRAY_PDS ? a.numDrives : VX_MAX_ARRAY_PDS;
    for (U32 j = 0; j < members; j++)
        if (!list.appendWholef("%d ", (int)a.pd[j].ref.deviceId))
            break;
    return array;
}

CBaseObj* makeSpare(const VX_SPARE& s, int adapterIndex, int number)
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
    // The three parts are joined without a separator: a spare that is only dedicated reads
    // "Dedicated(1)Revertible(0)Enclosure Affinity(0)".
    type.append(s.spareType.dedicated ? "Dedicated(1)" : "Dedicated(0)");
    type.append(s.spareType.revertible ? "Revertible(1)" : "Revertible(0)");
    type.append(s.spareType.enclAffinity ? "Enclosure Affinity(1)" : "Enclosure Affinity(0)");
    return spare;
}

}  // namespace

// ---- decoders -------------------------------------------------------------------
U32 qzConfigSecondReadSize(const void* data, U32 len)
{
    // The header gives the size of the whole configuration, even when the first read was too small
    // for it. 0 means that the first answer is complete; a reported 300000 is cut to 220672, and
    // the decoder then drops the entries that lie beyond the end.
    U32 size = qzRecordOf<VX_CONFIG_DATA>(data, len).size;
    if (size <= kFirstReadSize)
        return 0;
    return size < QZ_MAX_CONFIG_SIZE ? size : QZ_MAX_CONFIG_SIZE;
}

// The two numbers are read and advanced here, so they run on from one controller to the next:
// after a controller with arrays 0 and 1, the next one starts at 2. The new objects are handed
// over through the vectors and are the caller's to pass on or delete.
void qzDecodeConfig(const void* data, U32 len, int adapterIndex, int* arrayNumber, int* spareNumber,
                    std::vector<CBaseObj*>* arrays, std::vector<CBaseObj*>* spares)
{
    // Entries are read only where they lie wholly inside the answer.
    const U8* buf = (const U8*)data;
    const VX_CONFIG_DATA cfg = qzRecordOf<VX_CONFIG_DATA>(data, len);
    U64 offset = sizeof(VX_CONFIG_DATA);
    U32 arrayCount = cfg.arrayCount < QZ_MAX_CTRL_ARRAYS ? cfg.arrayCount : QZ_MAX_CTRL_ARRAYS;
    for (U32 k = 0; k < arrayCount; k++, offset += sizeof(VX_ARRAY)) {
        if (offset + sizeof(VX_ARRAY) > len)
            break;
        VX_ARRAY a;
        // Copied out because an entry's place in the byte buffer need not suit the alignment of
        // the record type.
        memcpy(&a, buf + offset, sizeof a);
        arrays->push_back(makeArray(a, adapterIndex, (*arrayNumber)++));
    }
    // Spares follow the arrays and the logical drives, so their start is computed from the
    // reported counts and not from where the loop stopped, which may be earlier because of its
    // limits. The 64-bit arithmetic keeps a huge count from wrapping round to an offset that would
    // pass the length test.
    offset = sizeof(VX_CONFIG_DATA) + (U64)cfg.arrayCount * sizeof(VX_ARRAY) +
             (U64)cfg.logDrvCount * sizeof(VX_LD_CONFIG);
    U32 spareCount = cfg.sparesCount < QZ_MAX_CTRL_SPARES ? cfg.sparesCount : QZ_MAX_CTRL_SPARES;
    for (U32 k = 0; k < spareCount; k++, offset += sizeof(VX_SPARE)) {
        if (offset + sizeof(VX_SPARE) > len)
            break;
        VX_SPARE s;
        memcpy(&s, buf + offset, sizeof s);
        spares->push_back(makeSpare(s, adapterIndex, (*spareNumber)++));
    }
}

// ---- the collector ------------------------------------------------------------------
namespace {

int collectArrayAndSpareInfo()
{
    qzRun().rebuild(gSpareHolder);
    qzRun().rebuild(gArrayHolder);
    int arrayNumber = 0;
    int spareNumber = 0;
    U32 status = 0;

    qzForEachSupportedController([&](U32, U32 ctrlId) {
        int adapterIndex = (int)GetCtrlIndex(ctrlId);
        U32 len = kFirstReadSize;
        U8* buf = readConfig(ctrlId, len, status);
        if (!buf)
            return;
        // The second read replaces the first answer completely, so the first buffer is released
        // and len must change with buf: the decoder checks its bounds against len.
        if (U32 second = qzConfigSecondReadSize(buf, len)) {
            free(buf);
            len = second;
            buf = readConfig(ctrlId, len, status);
            if (!buf)
                return;
        }
        std::vector<CBaseObj*> arrays, spares;
        qzDecodeConfig(buf, len, adapterIndex, &arrayNumber, &spareNumber, &arrays, &spares);
        // From here the collection run holds the objects; the local vectors carried only the
        // pointers, and the decoded data no longer depends on buf.
        for (CBaseObj* a : arrays)
            qzRun().insert(gArrayHolder, a);
        for (CBaseObj* s : spares)
            qzRun().insert(gSpareHolder, s);
        free(buf);
    });
    // This is the status of the last read made, not a sum over the controllers; with no supported
    // controller it stays 0.
    return (int)status;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetArrayAndSpareInfo() { return qzCollect(QZ_COLLECTOR_ARRAY, collectArrayAndSpareInfo); }
