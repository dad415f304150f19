#ifndef VX_THREAD_H
#define VX_THREAD_H

#include "MsgQue.h"
#include "Semaphore.h"
#include "TaskQue.h"

#include <stdint.h>

#include <atomic>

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
// - CreateThread starts a run unless one is running (then it does nothing). The start gate
//   holds it back until an earlier run of the same object has left its thread body, so a stop
//   followed at once by a start never runs two ThreadProc of one object.
// - DestroyThread(wait, signalQuit) ends a run: signalQuit clears m_bRunning (and posts the quit
//   message and task); wait makes a caller on another thread wait until ThreadProc has returned
//   and join the thread. Without waiting, and when the worker destroys itself, the thread is
//   detached instead, so every thread is either joined or detached. The object may be started
//   again afterwards.
// - A detached object (constructor flag) runs once: its thread may delete the object when
//   ThreadProc returns, so its body never touches it again and cannot open the start gate.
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

    std::atomic<unsigned char> m_bJoinable{1};
    unsigned long m_hThread = 0;
    std::atomic<int> m_nThreadID{0};
    const unsigned char m_bDetached;
    CMsgQue* m_pMsgQue = nullptr;
    CTaskQue* m_pTaskQue = nullptr;
    CSemaphore m_semStart{1};
    std::atomic<uint64_t> m_u64Timeout{0};
    CSemaphore m_semExit{0};
    std::atomic<unsigned char> m_bCreated{0};
    char m_szName[64];
};

#endif
