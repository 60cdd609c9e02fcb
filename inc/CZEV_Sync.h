// Thin wrappers over the POSIX mutex and semaphore calls. Each reports 1
// whatever the call returned.
#ifndef CZEV_SYNC_H
#define CZEV_SYNC_H

#include <pthread.h>
#include <semaphore.h>

#include "QzLocks.h"  // ZEV_MUTEX
typedef sem_t ZEV_SEMAPHORE;

extern "C" {

int zev_sem_init(ZEV_SEMAPHORE& sem, int p_iInitVal);
int zev_sem_wait(ZEV_SEMAPHORE& sem);
int zev_sem_post(ZEV_SEMAPHORE& sem);
int zev_sem_destroy(ZEV_SEMAPHORE& sem);
int zev_pthread_mutex_init(ZEV_MUTEX& mutex);
int zev_pthread_mutex_lock(ZEV_MUTEX& mutex);
int zev_pthread_mutex_unlock(ZEV_MUTEX& mutex);
int zev_pthread_mutex_destroy(ZEV_MUTEX& mutex);
void zev_Sleep(unsigned int p_iSleepTimeInSecond);

}

#endif
