// Commands of the controller concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addControllerCommands(HandlerTable&) {}
void parseController(Obj&, Controller&) {}

}  // namespace kvsim
