// Simulator model of one controller's topology: the packed buffer that
// KV_GET_TOPOLOGY answers, encoded from the fixture's tree.
#ifndef KVSIM_MODEL_TOPOLOGY_H
#define KVSIM_MODEL_TOPOLOGY_H

#include <vector>

#include "kovanaqz/types.h"

namespace kvsim {

struct TopologyModel {
    // The encoded nodes, head first; the command writes these bytes and
    // leaves the rest of the caller's buffer as it was. Empty: a head with
    // no phys.
    std::vector<U8> buffer;
};

}  // namespace kvsim

#endif
