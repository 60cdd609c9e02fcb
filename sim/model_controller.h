// Simulator model of one controller's own records: information, properties
// (changed by KV_SET_CTRL_PROPERTIES).
#ifndef KVSIM_MODEL_CONTROLLER_H
#define KVSIM_MODEL_CONTROLLER_H

#include <string.h>

#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

namespace kvsim {

struct ControllerModel {
    VX_CTRL_INFO info;
    VX_CTRL_PROP prop;

    ControllerModel()
    {
        memset(&info, 0, sizeof info);
        memset(&prop, 0, sizeof prop);
    }
};

}  // namespace kvsim

#endif
