// The fixed results of the entry points, beside the storage libraries'
// own statuses.
#ifndef QZ_STATUS_H
#define QZ_STATUS_H

#define QZ_ERR_NOT_STARTED 0x8002     // start-up has not run
#define QZ_ERR_NO_CONTROLLERS 0x800A  // no controller to register events for

#endif
