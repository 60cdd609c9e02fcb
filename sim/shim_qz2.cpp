// libkovanaqz-2.so: the second storage library, served by the simulator.
#include "kovanaqz/kovana.h"
#include "kvsim.h"

extern "C" U32 ProcessLibCommandQZ2(KV_LIB_CMD_PARAM_T* libCmdParam)
{
    return kvsim_process(2, libCmdParam);
}

// Unloading the library ends its event registrations before its user's code
// can go away.
__attribute__((destructor)) static void unloadQZ2() { kvsim_shim_unloaded(2); }
