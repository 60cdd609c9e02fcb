// Simulator model of one controller's volumes: virtual drives with their
// spans, arrays and hot spares. The configuration record is encoded from
// these on each read.
#ifndef KVSIM_MODEL_VOLUMES_H
#define KVSIM_MODEL_VOLUMES_H

#include <string.h>

#include <vector>

#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

namespace kvsim {

// A virtual drive as the firmware reports it: its list entry and its
// information record (properties, parameters, spans, progress). The
// properties are changed by KV_SET_LD_PROPERTIES.
struct VirtualDrive {
    VX_LD_LIST_ENTRY entry;
    VX_LD_INFO info;
    bool readOnly = false;  // KV_SET_LD_PROPERTIES is refused

    VirtualDrive()
    {
        memset(&entry, 0, sizeof entry);
        memset(&info, 0, sizeof info);
    }
};

struct VolumeModel {
    std::vector<VirtualDrive> drives;
    std::vector<VX_ARRAY> arrays;
    std::vector<VX_SPARE> spares;

    VirtualDrive* find(U8 targetId)
    {
        for (VirtualDrive& d : drives)
            if (d.entry.ref.targetId == targetId)
                return &d;
        return nullptr;
    }
};

}  // namespace kvsim

#endif
