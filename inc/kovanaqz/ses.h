// SCSI Enclosure Services status elements: the 4-byte status element that
// starts each entry of the enclosure status record. Only the temperature
// byte of a temperature sensor element is read.
#ifndef KOVANAQZ_SES_H
#define KOVANAQZ_SES_H

#include <stddef.h>

#include "types.h"

#pragma pack(push, 1)

// Byte 0, common to every status element.
typedef union _SES_ELMT_COMMON_STS {
    U8 w;
    struct {
        U8 elementStatusCode : 4;
        U8 swap : 1;
        U8 disabled : 1;
        U8 prdFail : 1;
        U8 : 1;
    };
} SES_ELMT_COMMON_STS;
KV_ASSERT_SIZE_ALL(SES_ELMT_COMMON_STS, 1);

// Any status element, the bytes after the common one left raw.
typedef struct _SES_ELMT_STS {
    SES_ELMT_COMMON_STS common;
    U8 data[3];
} SES_ELMT_STS;
KV_ASSERT_SIZE_ALL(SES_ELMT_STS, 4);
KV_ASSERT_OFFSET_ALL(SES_ELMT_STS, data, 1);

// Temperature sensor status element. The temperature is in degrees Celsius
// plus 20, as the enclosure reports it.
typedef struct _SES_ELMT_TEMP_SNSR_STS {
    SES_ELMT_COMMON_STS common;
    union {
        U8 flags1;
        struct {
            U8 : 6;
            U8 fail : 1;
            U8 ident : 1;
        };
    };
    U8 temperature;
    union {
        U8 flags3;
        struct {
            U8 utWarning : 1;
            U8 utFailure : 1;
            U8 otWarning : 1;
            U8 otFailure : 1;
            U8 : 4;
        };
    };
} SES_ELMT_TEMP_SNSR_STS;
KV_ASSERT_SIZE_ALL(SES_ELMT_TEMP_SNSR_STS, 4);
KV_ASSERT_OFFSET_ALL(SES_ELMT_TEMP_SNSR_STS, flags1, 1);
KV_ASSERT_OFFSET_ALL(SES_ELMT_TEMP_SNSR_STS, temperature, 2);
KV_ASSERT_OFFSET_ALL(SES_ELMT_TEMP_SNSR_STS, flags3, 3);

#pragma pack(pop)

#endif
