// Simulator model of one controller's enclosures.
#ifndef KVSIM_MODEL_ENCLOSURES_H
#define KVSIM_MODEL_ENCLOSURES_H

#include "kovanaqz/types.h"

namespace kvsim {

struct EnclosureModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
