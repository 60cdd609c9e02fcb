// The fixed results of the entry points, beside the storage libraries'
// own statuses.
#ifndef QZ_STATUS_H
#define QZ_STATUS_H

#define QZ_ERR_NOT_STARTED 0x8002     // start-up has not run
#define QZ_ERR_NO_CONTROLLERS 0x800A  // no controller to register events for

// A locked integer read of the battery holder re-runs the battery collector
// first when its last run is more than this many seconds old.
#define QZ_BATTERY_STALE_SECONDS 30

#endif
