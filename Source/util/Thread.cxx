#include "Thread.h"

#include "Function.h"
#include "vx_objname.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <new>

static_assert(sizeof(unsigned long) == sizeof(pthread_t), "thread handles are unsigned long");

namespace {

// What a new thread runs: the entry and its argument, handed over by startThread.
struct ThreadStart {
    int (*entry)(void*);
    void* argument;
};

void* threadTrampoline(void* start)
{
    ThreadStart run = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    run.entry(run.argument);
    return nullptr;
}

// pthread_create with the given attributes (null: defaults); 0 or the error.
int startThread(unsigned long* handle, const pthread_attr_t* attr, int (*entry)(void*),
                void* argument)
{
    ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr)
        return ENOMEM;
    pthread_t thread;
    int ret = pthread_create(&thread, attr, threadTrampoline, start);
    if (ret != 0) {
        delete start;
        return ret;
    }
    *handle = static_cast<unsigned long>(thread);
    return 0;
}

// Attributes of a CThread run: detached or joinable, and with a non-zero priority explicit
// first-in-first-out real-time scheduling at that priority. 0 or the error.
int makeThreadAttributes(pthread_attr_t* attr, bool detached, int priority)
{
    int ret = pthread_attr_init(attr);
    if (ret != 0)
        return ret;
    if (detached)
        ret = pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED);
    if (ret == 0 && priority != 0) {
        struct sched_param param;
        memset(&param, 0, sizeof(param));
        param.sched_priority = priority;
        ret = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED);
        if (ret == 0)
            ret = pthread_attr_setschedpolicy(attr, SCHED_FIFO);
        if (ret == 0)
            ret = pthread_attr_setschedparam(attr, &param);
    }
    if (ret != 0)
        pthread_attr_destroy(attr);
    return ret;
}

int currentThreadId()
{
    return static_cast<int>(gettid());
}

// The CThread whose body the calling thread runs, if any.
thread_local const CThread* t_bodyOf = nullptr;

}  // namespace

int thread_create(unsigned long* handle, int (*entry)(void*), void* argument)
{
    return startThread(handle, nullptr, entry, argument);
}

int thread_destroy(unsigned long handle)
{
    if (thread_isself(handle))
        return pthread_detach(static_cast<pthread_t>(handle));
    return pthread_join(static_cast<pthread_t>(handle), nullptr);
}

unsigned long thread_self(void)
{
    return static_cast<unsigned long>(pthread_self());
}

int thread_isself(unsigned long handle)
{
    return pthread_equal(pthread_self(), static_cast<pthread_t>(handle));
}

CThread::CThread(unsigned char detached, int msgQueSize, int taskQueSize, const char* name)
    : m_bDetached(detached)
{
    vx_copy_name(m_szName, name);
    if (msgQueSize > 0)
        m_pMsgQue = new CMsgQue(m_szName, msgQueSize);
    if (taskQueSize > 0)
        m_pTaskQue = new CTaskQue(m_szName, taskQueSize);
}

CThread::~CThread()
{
    delete m_pMsgQue;
    delete m_pTaskQue;
}

int CThread::CreateThread(int priority)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bCreated)
        return 1;
    const bool detached = m_bDetached;
    if (detached && m_u64Runs != 0) {
        // A detached run's thread may have deleted the object: it runs once (class comment).
        fprintf(stderr, "CreateThread(): detached thread %s already ran\n", m_szName);
        return 0;
    }
    // An earlier run may still be leaving its body; a start from another thread meanwhile
    // makes this one a start of a running object.
    m_runLeft.wait(lock, [this] { return m_bCreated || m_u64RunsLeft == m_u64Runs; });
    if (m_bCreated)
        return 1;

    m_bRunning = 1;
    m_nThreadID = 0;
    m_bCreated = 1;
    const uint64_t run = ++m_u64Runs;
    // A detached thread may delete the object as soon as it runs: the object is left alone
    // from its start on, the lock included.
    if (detached)
        lock.unlock();

    pthread_attr_t attr;
    unsigned long handle = 0;
    int ret = makeThreadAttributes(&attr, detached, priority);
    if (ret == 0) {
        ret = startThread(&handle, &attr, ThreadBody, this);
        pthread_attr_destroy(&attr);
    }
    if (ret == 0) {
        if (!detached) {
            m_hThread = handle;
            m_u64HandleRun = run;
        }
        return 1;
    }
    if (detached)
        lock.lock();
    --m_u64Runs;
    m_bCreated = 0;
    m_bRunning = 0;
    errno = ret;
    perror("thread_create()");
    return 0;
}

int CThread::ThreadBody(void* object)
{
    CThread* thread = static_cast<CThread*>(object);
    // A detached thread may find its object deleted once ThreadProc returns.
    const bool detached = thread->m_bDetached;
    t_bodyOf = thread;
    thread->m_nThreadID = currentThreadId();
    if (thread->m_szName[0] != '\0')
        prctl(PR_SET_NAME, thread->m_szName, 0, 0, 0);

    thread->ThreadProc();

    if (detached)
        return 0;
    if (thread->m_pMsgQue != nullptr)
        thread->m_pMsgQue->ClearMsg();
    // The last touch of the object: a waiting stop may delete it once it has the lock again.
    std::lock_guard<std::mutex> lock(thread->m_mutex);
    thread->m_u64RunsLeft = thread->m_u64Runs;
    thread->m_runLeft.notify_all();
    return 0;
}

int CThread::SignalQuit()
{
    if (!m_bCreated)
        return 1;
    m_bRunning = 0;
    SendMsg(XMSG_QUIT, 0, 0, 1);
    tagTASK quit;
    memset(&quit, 0, sizeof(quit));
    quit.id = XTASK_QUIT;
    return PutTask(&quit, 1);
}

int CThread::DestroyThread(unsigned char wait, unsigned char signalQuit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Neither the worker itself nor the owner of a detached object can wait for the run.
    if (t_bodyOf == this || m_bDetached)
        wait = 0;
    const uint64_t run = m_u64Runs;
    if (m_bCreated && signalQuit)
        SignalQuit();
    if (wait)
        m_runLeft.wait(lock, [this, run] { return m_u64RunsLeft >= run; });
    // The run's thread, unless another stop has joined or detached it meanwhile.
    if (run != 0 && m_u64HandleRun == run) {
        if (wait)
            pthread_join(static_cast<pthread_t>(m_hThread), nullptr);
        else
            pthread_detach(static_cast<pthread_t>(m_hThread));  // nobody will join this run
        m_u64HandleRun = 0;
    }
    // A start from another thread while this one waited has begun a run of its own.
    if (m_u64Runs == run)
        m_bCreated = 0;
    return 1;
}

int CThread::IsThreadOver()
{
    return m_bCreated ? 0 : 1;
}

int CThread::GetThreadID()
{
    return m_nThreadID;
}

const char* CThread::GetThreadName()
{
    return m_szName;
}

void CThread::SetTimeout(unsigned int ms)
{
    m_u64Timeout = ms == 0 ? 0 : SystemGetMSCount() + ms;
}

int CThread::IsTimeout()
{
    uint64_t deadline = m_u64Timeout;
    if (deadline == 0)
        return 0;
    return SystemGetMSCount() > deadline ? 1 : 0;
}

int CThread::SendMsg(unsigned msg, unsigned param1, unsigned long param2, int priority)
{
    return m_pMsgQue ? m_pMsgQue->SendMsg(msg, param1, param2, static_cast<unsigned>(priority)) : 0;
}

int CThread::RecvMsg(tagXMSG* out, unsigned char wait)
{
    return m_pMsgQue ? m_pMsgQue->RecvMsg(out, wait) : 0;
}

int CThread::QuitMsg()
{
    return m_pMsgQue ? m_pMsgQue->QuitMsg() : 0;
}

int CThread::ClearMsg()
{
    return m_pMsgQue ? m_pMsgQue->ClearMsg() : 0;
}

int CThread::GetMsgCount()
{
    return m_pMsgQue ? m_pMsgQue->GetMsgCount() : 0;
}

int CThread::PutTask(tagTASK* task, int append)
{
    return m_pTaskQue && m_pTaskQue->PutTask(task, append) != nullptr ? 1 : 0;
}

int CThread::GetTask(tagTASK* out, unsigned char wait)
{
    return m_pTaskQue ? m_pTaskQue->GetTask(out, wait) : 0;
}
