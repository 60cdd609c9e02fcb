// Commands of the battery concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addBatteryCommands(HandlerTable&) {}
void parseBattery(Obj&, Controller&) {}

}  // namespace kvsim
