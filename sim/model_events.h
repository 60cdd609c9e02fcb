// Simulator model of events: a controller's event log, and at host level the
// registrations and the timeline.
#ifndef KVSIM_MODEL_EVENTS_H
#define KVSIM_MODEL_EVENTS_H

#include "kovanaqz/types.h"

namespace kvsim {

struct EventLogModel {
    // Not modelled yet.
};

struct HostEventModel {
    // Not modelled yet.
};

}  // namespace kvsim

#endif
