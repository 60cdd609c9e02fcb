// Commands of the volumes concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addVolumesCommands(HandlerTable&) {}
void parseVolumes(Obj&, Controller&) {}

}  // namespace kvsim
