#ifndef VX_SEMAPHORE_H
#define VX_SEMAPHORE_H

#include "VxAssert.h"

#include <semaphore.h>

// A counting semaphore, unnamed (process-private) or named (shared between processes).
struct semaphore_t {
    sem_t* sem;      // the semaphore in use
    char name[256];  // empty for an unnamed semaphore
};

// With a null or empty name: a process-private semaphore; otherwise a new named semaphore
// (O_CREAT | O_EXCL), readable and writable by its owner only. Returns 0 or an errno value
// (ENOMEM when the unnamed semaphore cannot be allocated).
int semaphore_create(semaphore_t* semaphore, const char* name, long initialCount);
// sem_wait / sem_post / sem_trywait: 0 or -1 with errno.
int semaphore_wait(semaphore_t* semaphore);
int semaphore_post(semaphore_t* semaphore);
int semaphore_trywait(semaphore_t* semaphore);
// Named: closes it and, once closed, removes its name. Unnamed: destroys and frees it.
int semaphore_destroy(semaphore_t* semaphore);

// An unnamed counting semaphore. One that cannot be created stops the process.
class CSemaphore {
public:
    explicit CSemaphore(long initialCount = 0)
    {
        int ret = semaphore_create(&m_semaphore, nullptr, initialCount);
        VX_ASSERT(0 == ret);
    }
    ~CSemaphore() { semaphore_destroy(&m_semaphore); }
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Takes one token, waiting for it; interruptions by signals do not end the wait.
    // 0, or the failing sem_wait result.
    int Wait();
    // Takes one token when one is there: 1 taken, 0 none (never blocks).
    int TryWait();
    int Post() { return semaphore_post(&m_semaphore); }

private:
    semaphore_t m_semaphore;
};

#endif
