/*
 * Wraps pthread mutexes created as recursive, so a thread that holds one may lock it again and
 * must unlock it as often; each call returns pthread's error number, 0 on success.
 */
#include "Mutex.h"

int locker_create(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    int ret = pthread_mutexattr_init(&attr);
    if (ret != 0)
        return ret;
    ret = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (ret == 0)
        ret = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return ret;
}

int locker_lock(pthread_mutex_t* mutex)
{
    return pthread_mutex_lock(mutex);
}

int locker_unlock(pthread_mutex_t* mutex)
{
    return pthread_mutex_unlock(mutex);
}

int locker_destroy(pthread_mutex_t* mutex)
{
    return pthread_mutex_destroy(mutex);
}
