// Library-level commands: controller list, library version, clean-up.
#include "core.h"

namespace kvsim {
namespace {

U32 getCtrlList(Request& r)
{
    Library& lib = r.library();
    KV_CTRL_LIST_T list;
    // Zeroed first, so the slots past the last controller read 0.
    memset(&list, 0, sizeof list);
    list.count = (U16)lib.controllers.size();
    list.flags = lib.flags;
    // Ids past KV_MAX_CTRL_PER_LIB are left out, which bounds the writes to the record's list.
    for (size_t i = 0; i < lib.controllers.size() && i < KV_MAX_CTRL_PER_LIB; i++)
        list.ctrlId[i] = lib.controllers[i].id;
    r.writeRecord(list);
    return KVSIM_ST_OK;
}

U32 getLibVersion(Request& r)
{
    Library& lib = r.library();
    KV_LIB_VER_T ver;
    memcpy(ver.major, lib.major, sizeof ver.major);
    memcpy(ver.minor, lib.minor, sizeof ver.minor);
    r.writeRecord(ver);
    return KVSIM_ST_OK;
}

// Leaves the host model as it is, so commands sent after a clean-up still find their controllers.
U32 cleanUpLib(Request&) { return KVSIM_ST_OK; }

}  // namespace

void addLibraryCommands(HandlerTable& t)
{
    t[KV_GET_CTRL_LIST] = getCtrlList;
    t[KV_GET_LIB_VERSION] = getLibVersion;
    t[KV_CLEAN_UP_LIB] = cleanUpLib;
}

}  // namespace kvsim
