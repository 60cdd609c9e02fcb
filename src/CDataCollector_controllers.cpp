#include "CDataCollector.h"

// Not collected yet: stub.
int GetCtrlInfo() { return 0; }
