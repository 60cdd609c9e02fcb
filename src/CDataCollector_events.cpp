// Event registration and the refresh thread.
#include "CDataCollector.h"
#include "sasObjects.h"

// Registration is not built yet: stub that registers nothing.
unsigned long registerNotification(pCallBackNotification, int)
{
    return gCtrlList.count == 0 ? QZ_ERR_NO_CONTROLLERS : 0;
}

// Nothing is ever registered by the stub above.
int UnregisterForAEN() { return 0; }

// No refresh thread is started by the stub registration.
void* ProcessAllEvents(void*) { return nullptr; }
