// Simulator model of one controller's battery.
#ifndef KVSIM_MODEL_BATTERY_H
#define KVSIM_MODEL_BATTERY_H

#include "kovanaqz/types.h"

namespace kvsim {

struct BatteryModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
