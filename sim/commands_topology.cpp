// Commands of the topology concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addTopologyCommands(HandlerTable&) {}
void parseTopology(Obj&, Controller&) {}

}  // namespace kvsim
