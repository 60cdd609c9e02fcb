// Simulator model of one controller's drives: each drive's information
// record, its drive-list entry and the answer to its allowed-operations
// query.
#ifndef KVSIM_MODEL_DRIVES_H
#define KVSIM_MODEL_DRIVES_H

#include <string.h>

#include <vector>

#include "kovanaqz/kovana.h"
#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

namespace kvsim {

struct Drive {
    VX_PD_INFO info;            // answer of KV_GET_PD_INFO
    VX_PD_ADDRESS entry;        // its entry in KV_GET_PD_LIST
    KV_PD_ALLOWED_OPER_T allowed;  // answer of KV_GET_PD_ALLOWED_OPS

    Drive()
    {
        memset(&info, 0, sizeof info);
        memset(&entry, 0, sizeof entry);
        memset(&allowed, 0, sizeof allowed);
    }
};

struct DriveModel {
    std::vector<Drive> list;  // in drive-list order

    Drive* find(U16 deviceId)
    {
        for (Drive& d : list)
            if (d.info.ref.deviceId == deviceId)
                return &d;
        return nullptr;
    }
};

}  // namespace kvsim

#endif
