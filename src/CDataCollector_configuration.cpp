#include "CDataCollector.h"

// Not collected yet: stub.
int GetArrayAndSpareInfo() { return 0; }
