// Lock contracts the compiler checks: clang's thread-safety attributes, as
// macros that expand to nothing for other compilers. The plug-in's build
// with clang -Wthread-safety -Werror (build variant "tsa") checks every
// contract; a plain build only carries them. None of them changes a layout,
// a symbol or generated code.
#ifndef QZ_LOCKS_H
#define QZ_LOCKS_H

#include <pthread.h>

#if defined(__clang__)
#define QZ_TSA(x) __attribute__((x))
#else
#define QZ_TSA(x)
#endif

#define QZ_CAPABILITY(x) QZ_TSA(capability(x))
#define QZ_SCOPED_CAPABILITY QZ_TSA(scoped_lockable)
#define QZ_GUARDED_BY(x) QZ_TSA(guarded_by(x))
#define QZ_REQUIRES(...) QZ_TSA(requires_capability(__VA_ARGS__))
#define QZ_EXCLUDES(...) QZ_TSA(locks_excluded(__VA_ARGS__))
#define QZ_ACQUIRE(...) QZ_TSA(acquire_capability(__VA_ARGS__))
#define QZ_RELEASE(...) QZ_TSA(release_capability(__VA_ARGS__))
#define QZ_TRY_ACQUIRE(...) QZ_TSA(try_acquire_capability(__VA_ARGS__))
#define QZ_ASSERT_CAPABILITY(x) QZ_TSA(assert_capability(x))
#define QZ_NO_THREAD_SAFETY_ANALYSIS QZ_TSA(no_thread_safety_analysis)

// The plug-in's mutexes (the read lock, the event queue's lock): POSIX
// mutexes that the analysis knows as locks.
typedef pthread_mutex_t ZEV_MUTEX QZ_CAPABILITY("mutex");

// The read lock: every publication of a collection run and every locked
// holder access happens under it (SyncForRead / ReleaseSyncForRead).
extern ZEV_MUTEX ghReadMutex;

#endif
