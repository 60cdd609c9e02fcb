// Driver version record, returned by KV_GET_DRIVER_VERSION. All texts are
// fixed-width and NUL-padded.
#ifndef KOVANAQZ_VX_DRV_H
#define KOVANAQZ_VX_DRV_H

#include <stddef.h>

#include "types.h"

#pragma pack(push, 1)

// Field order and widths are the record's binary layout. Each offset is the sum of the widths
// before it, so driverVersion starts at 12 + 16 + 12 + 20 = 60. Changing one width moves every
// later field and the total.
typedef struct _VX_DRV_DRIVER_VERSION {
    char driverSignature[12];
    char osName[16];
    char osVersion[12];
    char driverName[20];
    char driverVersion[32];
    char driverReleaseDate[20];
} VX_DRV_DRIVER_VERSION;
KV_ASSERT_SIZE_ALL(VX_DRV_DRIVER_VERSION, 112);
KV_ASSERT_OFFSET_ALL(VX_DRV_DRIVER_VERSION, osName, 12);
KV_ASSERT_OFFSET_ALL(VX_DRV_DRIVER_VERSION, osVersion, 28);
KV_ASSERT_OFFSET_ALL(VX_DRV_DRIVER_VERSION, driverName, 40);
KV_ASSERT_OFFSET_ALL(VX_DRV_DRIVER_VERSION, driverVersion, 60);
KV_ASSERT_OFFSET_ALL(VX_DRV_DRIVER_VERSION, driverReleaseDate, 92);

#pragma pack(pop)

#endif
