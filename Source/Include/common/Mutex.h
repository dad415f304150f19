#ifndef VX_MUTEX_H
#define VX_MUTEX_H

#include "VxAssert.h"

#include <pthread.h>

// Recursive POSIX mutexes: a thread that holds a lock may take it again (a manager method that
// locks may call another one that locks). Each returns the pthread call's result.
int locker_create(pthread_mutex_t* mutex);
int locker_lock(pthread_mutex_t* mutex);
int locker_unlock(pthread_mutex_t* mutex);
int locker_destroy(pthread_mutex_t* mutex);

// One recursive mutex. The name only documents the owner. A mutex that cannot be created stops
// the process.
class CMutex {
public:
    explicit CMutex(const char* name = nullptr)
    {
        (void)name;
        int ret = locker_create(&m_mutex);
        VX_ASSERT(0 == ret);
    }
    ~CMutex() { locker_destroy(&m_mutex); }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    int Lock() { return locker_lock(&m_mutex); }
    int Unlock() { return locker_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

// Holds a CMutex for the lifetime of a scope.
class CMutexLocker {
public:
    explicit CMutexLocker(CMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CMutexLocker() { m_mutex.Unlock(); }
    CMutexLocker(const CMutexLocker&) = delete;
    CMutexLocker& operator=(const CMutexLocker&) = delete;

private:
    CMutex& m_mutex;
};

#endif
