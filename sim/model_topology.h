// Simulator model of one controller's topology.
#ifndef KVSIM_MODEL_TOPOLOGY_H
#define KVSIM_MODEL_TOPOLOGY_H

#include "kovanaqz/types.h"

namespace kvsim {

struct TopologyModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
