// Fixed-width integer names used by every storage library record.
#ifndef KOVANAQZ_TYPES_H
#define KOVANAQZ_TYPES_H

#include <stdint.h>

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef uint64_t U64;
typedef int8_t S8;
typedef int16_t S16;

// Size and offset checks hold for the 32-bit x86 layout, the one the storage
// libraries speak. Other builds keep native pointers and only check what does
// not involve a pointer.
#if defined(__i386__)
#define KV_ILP32 1
#define KV_ASSERT_I386(cond) static_assert(cond, #cond)
#else
#define KV_ILP32 0
#define KV_ASSERT_I386(cond) static_assert(true, "")
#endif

#define KV_ASSERT_SIZE(T, n) KV_ASSERT_I386(sizeof(T) == (n))
#define KV_ASSERT_OFFSET(T, f, n) KV_ASSERT_I386(offsetof(T, f) == (n))
// For records without pointers: checked on every build.
#define KV_ASSERT_SIZE_ALL(T, n) static_assert(sizeof(T) == (n), #T " size")
#define KV_ASSERT_OFFSET_ALL(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " offset")

#endif
