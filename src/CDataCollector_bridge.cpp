// Storage library bridge: routing, the merged controller list, library
// version and clean-up, shared formatting.
#include <stdio.h>
#include <string.h>

#include "CDataCollector.h"
#include "QzCollection.h"
#include "QzText.h"

// A controller's position in this merged list is its adapter index. GetCtrlIndex turns an id into
// that position and CAdapter::SetCtrlInfo turns it back into an id, so refilling the list in
// another order changes what indexes already stored in objects refer to.
QZ_CTRL_LIST_T gCtrlList;
pProcessLibCommand gpProcessLibCommandQZ;
pProcessLibCommand gpProcessLibCommandQZ2;
pProcessLibCommand gpProcessLibCommand;

U32 GenericProcessLibCommand(KV_LIB_CMD_PARAM_T* libCmdParam)
{
    if (!libCmdParam)
        return 0;
    // The version query is tested first because it is about the library and not a controller: it
    // goes to the first library whatever ctrlId holds. Other commands follow the library type in
    // the id.
    pProcessLibCommand entry;
    if (libCmdParam->cmdType == KV_CMD_TYPE_LIB && libCmdParam->cmd == KV_CMD_OF(KV_GET_LIB_VERSION))
        entry = gpProcessLibCommandQZ;
    else if (KV_CTRL_LIBTYPE(libCmdParam->ctrlId) == 1)
        entry = gpProcessLibCommandQZ;
    else
        entry = gpProcessLibCommandQZ2;
    if (!entry)
        return 0;
    U32 status = entry(libCmdParam);
    if (status != 0)
        qzNoteFailedCommand(*libCmdParam, status);
    return status;
}

namespace {

// Asks one library's entry directly for its controller list.
U32 readCtrlList(pProcessLibCommand entry, KV_CTRL_LIST_T& list)
{
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    // Cleared before the entry is tested, so a library without an entry gives status 0 and a count
    // of 0, which merges as nothing.
    memset(&list, 0, sizeof list);
    rec.cmdType = KV_CMD_TYPE_OF(KV_GET_CTRL_LIST);
    rec.cmd = KV_CMD_OF(KV_GET_CTRL_LIST);
    rec.dataSize = sizeof list;
    rec.pData = &list;
    return entry ? entry(&rec) : 0;
}

// A list reporting more than 15 controllers contributes none.
void mergeCtrlList(const KV_CTRL_LIST_T& list)
{
    if (list.count > 15)
        return;
    for (U16 i = 0; i < list.count && gCtrlList.count < QZ_MAX_CTRL_MERGED; i++)
        gCtrlList.ctrlId[gCtrlList.count++] = list.ctrlId[i];
}

}  // namespace

int InitializeLibrary()
{
    memset(&gCtrlList, 0, sizeof gCtrlList);
    KV_CTRL_LIST_T first, second;
    U32 r1 = readCtrlList(gpProcessLibCommandQZ, first);
    U32 r2 = readCtrlList(gpProcessLibCommandQZ2, second);
    gCtrlList.flagsQZ = first.flags;
    gCtrlList.flagsQZ2 = second.flags;
    // The merge order fixes the indexes: with 2 controllers in the first library and 3 in the
    // second, the second library's get 2 to 4.
    mergeCtrlList(first);
    mergeCtrlList(second);
    return (int)(r1 | r2);
}

U32 GetCtrlIndex(U32 ctrlIdAndLibType)
{
    for (U32 i = 0; i < gCtrlList.count && i < QZ_MAX_CTRL; i++)
        if (gCtrlList.ctrlId[i] == ctrlIdAndLibType)
            return i;
    return QZ_CTRL_INDEX_NONE;
}

int GetLibraryVersion(char* szVer)
{
    KV_LIB_VER_T ver;
    QzCommand c(KV_GET_LIB_VERSION, 0, &ver, sizeof ver);
    U32 status = c.send();
    if (status != 0)
        return (int)status;
    if (szVer) {
        // major and minor may fill their fields without a terminator.
        char major[sizeof ver.major + 1], minor[sizeof ver.minor + 1];
        qzCopyText(major, sizeof major, ver.major, sizeof ver.major);
        qzCopyText(minor, sizeof minor, ver.minor, sizeof ver.minor);
        // The caller's buffer must hold both fields in full, the dot and the terminator.
        sprintf(szVer, "%s.%s", major, minor);
    }
    return 0;
}

int UnInitializeLibrary()
{
    QzCommand c(KV_CLEAN_UP_LIB, 0, nullptr, 0);
    return c.send() != 0 ? -1 : 0;
}

void FormatSASAddr(U64 addr, char* pAddrBuff)
{
    // Both halves are zero-padded, so the text has 16 digits and needs 17 bytes: 0x500000001 gives
    // "0000000500000001".
    if (pAddrBuff)
        sprintf(pAddrBuff, "%08x%08x", (U32)(addr >> 32), (U32)addr);
}

int HexDump(char* fp, U8* dump, int count)
{
    if (!fp || !dump)
        return 0;
    // Appends to the text already in fp, which must be terminated and have room for two more
    // characters per byte: 0A FF after "x" gives "x0AFF".
    char* end = fp + strlen(fp);
    for (int i = 0; i < count; i++)
        end += sprintf(end, "%02X", dump[i]);
    return 0;
}
