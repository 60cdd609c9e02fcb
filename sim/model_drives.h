// Simulator model of one controller's drives.
#ifndef KVSIM_MODEL_DRIVES_H
#define KVSIM_MODEL_DRIVES_H

#include "kovanaqz/types.h"

namespace kvsim {

struct DriveModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
