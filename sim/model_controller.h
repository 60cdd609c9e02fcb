// Simulator model of one controller's controller.
#ifndef KVSIM_MODEL_CONTROLLER_H
#define KVSIM_MODEL_CONTROLLER_H

#include "kovanaqz/types.h"

namespace kvsim {

struct ControllerModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
