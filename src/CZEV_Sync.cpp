#include "CZEV_Sync.h"

#include <errno.h>
#include <unistd.h>

int zev_sem_init(ZEV_SEMAPHORE& sem, int p_iInitVal)
{
    sem_init(&sem, 0, (unsigned int)p_iInitVal);
    return 1;
}

int zev_sem_wait(ZEV_SEMAPHORE& sem)
{
    // A signal must not end the wait early: callers rely on having taken
    // the unit when this returns.
    while (sem_wait(&sem) != 0 && errno == EINTR) {
    }
    return 1;
}

int zev_sem_post(ZEV_SEMAPHORE& sem)
{
    sem_post(&sem);
    return 1;
}

int zev_sem_destroy(ZEV_SEMAPHORE& sem)
{
    sem_destroy(&sem);
    return 1;
}

int zev_pthread_mutex_init(ZEV_MUTEX& mutex)
{
    pthread_mutex_init(&mutex, nullptr);
    return 1;
}

int zev_pthread_mutex_lock(ZEV_MUTEX& mutex)
{
    pthread_mutex_lock(&mutex);
    return 1;
}

int zev_pthread_mutex_unlock(ZEV_MUTEX& mutex)
{
    pthread_mutex_unlock(&mutex);
    return 1;
}

int zev_pthread_mutex_destroy(ZEV_MUTEX& mutex)
{
    pthread_mutex_destroy(&mutex);
    return 1;
}

void zev_Sleep(unsigned int p_iSleepTimeInSecond)
{
    // sleep() returns early on a signal; sleep out the remainder.
    unsigned int left = p_iSleepTimeInSecond;
    while (left > 0)
        left = sleep(left);
}
