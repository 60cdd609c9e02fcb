// Simulator model of one controller's own records: information, properties
// (changed by KV_SET_CTRL_PROPERTIES), driver version and manufacturing data.
#ifndef KVSIM_MODEL_CONTROLLER_H
#define KVSIM_MODEL_CONTROLLER_H

#include <string.h>

#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"
#include "kovanaqz/vx_drv.h"

namespace kvsim {

struct ControllerModel {
    VX_CTRL_INFO info;  // its embedded properties are served from `prop`
    VX_CTRL_PROP prop;
    VX_DRV_DRIVER_VERSION driver;
    VX_MFC_MFG mfg;

    ControllerModel()
    {
        memset(&info, 0, sizeof info);
        memset(&prop, 0, sizeof prop);
        memset(&driver, 0, sizeof driver);
        memset(&mfg, 0, sizeof mfg);
    }
};

}  // namespace kvsim

#endif
