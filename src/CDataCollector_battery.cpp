#include "CDataCollector.h"

// Not collected yet: stub.
int GetBBUInfo() { return 0; }
