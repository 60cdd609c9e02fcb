#include "CDataCollector.h"

// Not collected yet: stub.
int GetVDInfo() { return 0; }
