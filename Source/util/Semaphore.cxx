/*
 * Puts POSIX semaphores, unnamed on the heap or named in the system, behind one handle whose
 * stored name decides the teardown: sem_destroy and free when it is empty, else sem_close and
 * sem_unlink. Creation returns an error number, while wait and post return -1 and leave the cause
 * in errno, which CSemaphore reads to decide on a retry.
 */
#include "Semaphore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <securec.h>

namespace {

// Named semaphores are created for the owner only: another user must not be able to post or
// take the tokens of ours.
const mode_t kNamedSemaphoreMode = 0600;

}  // namespace

int semaphore_create(semaphore_t* semaphore, const char* name, long initialCount)
{
    semaphore->sem = nullptr;
    semaphore->name[0] = '\0';
    if (name == nullptr || name[0] == '\0') {
        sem_t* sem = static_cast<sem_t*>(malloc(sizeof(sem_t)));
        if (sem == nullptr)
            return ENOMEM;
        if (sem_init(sem, 0, static_cast<unsigned>(initialCount)) != 0) {
            // Saved first, because free() may change errno.
            int error = errno;
            free(sem);
            return error;
        }
        semaphore->sem = sem;
        return 0;
    }
    // A name cut to fit would open somebody else's semaphore.
    if (strnlen(name, sizeof(semaphore->name)) >= sizeof(semaphore->name))
        return ENAMETOOLONG;
    strncpy_s(semaphore->name, sizeof(semaphore->name), name, sizeof(semaphore->name) - 1);
    // O_EXCL makes an existing name fail with EEXIST instead of joining a semaphore whose count is
    // unknown.
    sem_t* sem = sem_open(semaphore->name, O_CREAT | O_EXCL | O_RDWR, kNamedSemaphoreMode,
                          static_cast<unsigned>(initialCount));
    if (sem == SEM_FAILED) {
        semaphore->name[0] = '\0';
        return errno;
    }
    semaphore->sem = sem;
    return 0;
}

int semaphore_wait(semaphore_t* semaphore)
{
    return sem_wait(semaphore->sem);
}

int semaphore_post(semaphore_t* semaphore)
{
    return sem_post(semaphore->sem);
}

int semaphore_trywait(semaphore_t* semaphore)
{
    return sem_trywait(semaphore->sem);
}

int semaphore_destroy(semaphore_t* semaphore)
{
    if (semaphore->sem == nullptr)
        return 0;
    int ret;
    if (semaphore->name[0] != '\0') {
        ret = sem_close(semaphore->sem);
        if (ret == 0)
            ret = sem_unlink(semaphore->name);
    } else {
        ret = sem_destroy(semaphore->sem);
        free(semaphore->sem);
    }
    // With the pointer cleared, a second destroy returns 0 at the top.
    semaphore->sem = nullptr;
    return ret;
}

int CSemaphore::Wait()
{
    int ret;
    // A signal handler can end the wait with no token taken, so only EINTR is retried.
    do {
        ret = semaphore_wait(&m_semaphore);
    } while (ret != 0 && errno == EINTR);
    return ret;
}

int CSemaphore::TryWait()
{
    return semaphore_trywait(&m_semaphore) == 0 ? 1 : 0;
}
