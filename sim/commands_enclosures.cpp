// Commands of the enclosures concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addEnclosuresCommands(HandlerTable&) {}
void parseEnclosures(Obj&, Controller&) {}

}  // namespace kvsim
