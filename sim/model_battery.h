// Simulator model of one controller's battery backup unit: its four records
// and its FRU record (read through the direct firmware command).
#ifndef KVSIM_MODEL_BATTERY_H
#define KVSIM_MODEL_BATTERY_H

#include <string.h>

#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

namespace kvsim {

struct BatteryModel {
    bool present = false;  // without a battery every battery command fails
    VX_BBU_STATUS status;
    VX_BBU_CAPACITY_INFO capacity;
    VX_BBU_DESIGN_INFO design;
    VX_BBU_PROPERTIES properties;
    VX_MFC_MFG_2 fru;

    BatteryModel()
    {
        memset(&status, 0, sizeof status);
        memset(&capacity, 0, sizeof capacity);
        memset(&design, 0, sizeof design);
        memset(&properties, 0, sizeof properties);
        memset(&fru, 0, sizeof fru);
    }
};

}  // namespace kvsim

#endif
