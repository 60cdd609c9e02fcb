#include "CDataCollector.h"

// Not collected yet: stub.
int GetEnclosureInfo() { return 0; }
