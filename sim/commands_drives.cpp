// Commands of the drives concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addDrivesCommands(HandlerTable&) {}
void parseDrives(Obj&, Controller&) {}

}  // namespace kvsim
