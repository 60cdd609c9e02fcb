#include "CDataCollector.h"

// Not collected yet: stub.
int GetTopologyInfo() { return 0; }
