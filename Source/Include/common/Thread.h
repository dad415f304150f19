#ifndef VX_THREAD_H
#define VX_THREAD_H

#include "MsgQue.h"
#include "Semaphore.h"
#include "TaskQue.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Plain threads. thread_create starts entry(argument) with default attributes (0 or the
// pthread_create error). thread_destroy detaches the handle when it is the calling thread and
// joins it otherwise.
int thread_create(unsigned long* handle, int (*entry)(void*), void* argument);
int thread_destroy(unsigned long handle);
unsigned long thread_self(void);
int thread_isself(unsigned long handle);

// The base of every worker thread: a subclass implements ThreadProc, one loop that runs while
// m_bRunning is set.
//
// Start and stop protocol:
// - CreateThread starts a run unless one is created (then it does nothing). It waits until an
//   earlier run of the same object has left its thread body, so a stop followed at once by a
//   start never runs two ThreadProc of one object.
// - DestroyThread(wait, signalQuit) ends a run: signalQuit clears m_bRunning (and posts the quit
//   message and task). With wait, a caller on another thread returns only once the latest run's
//   thread has left everything that touches the object, whoever stopped it (the worker itself,
//   an earlier stop that did not wait, or another waiting stop), so that the owner may delete
//   the object then; the thread is joined. Without waiting, and when the worker destroys
//   itself, the thread is detached instead, so every thread is either joined or detached. The
//   object may be started again afterwards.
// - The run's state (created flag, run counts, thread handle) changes under one lock, so that
//   starts and stops from several threads at once see one consistent run.
// - A detached object (constructor flag) runs once: its thread may delete the object when
//   ThreadProc returns, so its body never touches it again and nobody can wait for it.
// The destructor does not stop a running thread: owners call DestroyThread(1, 1) first.
class CThread {
public:
    CThread(unsigned char detached, int msgQueSize, int taskQueSize, const char* name);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Always 1.
    virtual int DestroyThread(unsigned char wait, unsigned char signalQuit);

    // 1 started or already running, 0 when the thread could not be created ("thread_create()"
    // and the error on standard error). Priority 0: normal scheduling; otherwise real-time
    // first-in-first-out scheduling at that priority.
    int CreateThread(int priority);
    int SignalQuit();
    // 1 when no run is created.
    int IsThreadOver();
    // Kernel thread id of the latest run, 0 before the first.
    int GetThreadID();
    const char* GetThreadName();

    // 0 ms clears the deadline; IsTimeout is 1 once the monotonic clock is past it.
    void SetTimeout(unsigned int ms);
    int IsTimeout();

    // Forwarded to the thread's queues; 0 when the queue does not exist.
    int SendMsg(unsigned msg, unsigned param1, unsigned long param2, int priority);
    int RecvMsg(tagXMSG* out, unsigned char wait);
    int QuitMsg();
    int ClearMsg();
    int GetMsgCount();
    int PutTask(tagTASK* task, int append);
    int GetTask(tagTASK* out, unsigned char wait);

protected:
    virtual void ThreadProc() = 0;

    std::atomic<unsigned char> m_bRunning{0};

private:
    static int ThreadBody(void* thread);

    // Guards the run state: created flag (written), run counts and the thread handle.
    std::mutex m_mutex;
    // Signalled when a run's thread has left its body.
    std::condition_variable m_runLeft;
    uint64_t m_u64Runs = 0;      // runs started
    uint64_t m_u64RunsLeft = 0;  // of them, runs whose thread has left its body (not detached)
    unsigned long m_hThread = 0;
    uint64_t m_u64HandleRun = 0;  // the run of m_hThread while it is neither joined nor detached
    std::atomic<int> m_nThreadID{0};
    const unsigned char m_bDetached;
    CMsgQue* m_pMsgQue = nullptr;
    CTaskQue* m_pTaskQue = nullptr;
    std::atomic<uint64_t> m_u64Timeout{0};
    std::atomic<unsigned char> m_bCreated{0};
    char m_szName[64];
};

#endif
