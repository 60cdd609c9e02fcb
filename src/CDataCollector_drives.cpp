#include "CDataCollector.h"

// Not collected yet: stub.
int GetDeviceInfo() { return 0; }
