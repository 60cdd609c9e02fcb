// Simulator model of one controller's volumes.
#ifndef KVSIM_MODEL_VOLUMES_H
#define KVSIM_MODEL_VOLUMES_H

#include "kovanaqz/types.h"

namespace kvsim {

struct VolumeModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
