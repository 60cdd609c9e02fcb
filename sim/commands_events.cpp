// Commands of the events concern.
#include "core.h"

namespace kvsim {

// Not served yet: no commands, no fixture keys.
void addEventsCommands(HandlerTable&) {}
void parseEvents(Obj&, Controller&) {}
void parseHostEvents(Obj&, Host&) {}

}  // namespace kvsim
