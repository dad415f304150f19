#ifndef EVENTPOLLER_H
#define EVENTPOLLER_H

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// A pipe whose read end does not block, so that a reader can empty it. Neither end blocks: a
// writer of a full pipe gets -1 (EAGAIN) instead of waiting for a reader that may never come.
// Not copyable; the destructor closes both ends.
class PipeWrap {
public:
    // Throws std::runtime_error "Failed to pipe, happen exception" when no pipe can be made.
    PipeWrap();
    virtual ~PipeWrap();
    PipeWrap(const PipeWrap&) = delete;
    PipeWrap& operator=(const PipeWrap&) = delete;

    // Bytes written or read (write and read are repeated when a signal interrupts them); -1 for
    // null data, a length below 1, or a failure (errno tells, EAGAIN when full or empty).
    int Write(const char* data, int length);
    int Read(void* buffer, int size);

    int GetReadFd() const { return m_readFd; }
    int GetWriteFd() const { return m_writeFd; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};

// A small epoll loop: handlers per descriptor and a queue of tasks, run one at a time on the loop
// thread (the thread that runs RunLoop).
//
// The model: an owner makes the poller, calls Start, registers descriptors with AddEvent and runs
// RunLoop(true) in its own thread until another thread calls Stop; the loop sees the stop flag
// at the latest 50 ms after it is set. Handlers may add and delete descriptors, their own
// included: a handler deleted while it runs stays alive until it returns. The handler table is
// guarded by a lock that is never held while a handler runs, and the task queue by a mutex that
// is never held while a task runs, so handlers and tasks may call every function here, Async
// included (a task queued from a task runs at the next wake-up).
//
// The loop ends on its own when epoll no longer works (a failed wait other than an interrupted
// one) or when it reports a descriptor that has no handler and cannot be taken out of the set
// (closed while registered, its file still open through a copy): waiting again would only spin.
//
// The owner must not release the poller while a loop runs in a thread of its own making; the
// destructor stops and joins a loop thread that the poller started itself (RunLoop(false)).
class EventPoller {
public:
    typedef std::function<void(int)> EventHandler;
    typedef std::function<void()> Task;

    // Makes the epoll set, the wake-up pipe, and registers the pipe's read end. Throws
    // std::runtime_error "Failed to Add pipe event, happen exception" when the registration fails
    // (also when no epoll set could be made); a failed pipe throws from PipeWrap.
    EventPoller();
    ~EventPoller();
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // The process-wide poller, made on the first call.
    static std::shared_ptr<EventPoller> Instance();

    // Clears the stop flag; starts no thread.
    void Start();
    // Takes the pipe out of the epoll set (queued tasks are no longer run) and sets the stop flag.
    void Stop();

    // Registers fd for the epoll events mask with a handler, called with fd on the loop thread.
    // 0, or -1 when epoll refuses (fd already registered, not a descriptor): nothing is stored.
    int AddEvent(int fd, int events, EventHandler handler);
    // 0 for a descriptor without handler; else takes it out of the epoll set and erases its
    // handler: -1 when the epoll step fails (the handler is erased all the same).
    int DeleteEvent(int fd);
    // Changes the event mask of a registered descriptor: 0, or -1.
    int ModifyEvent(int fd, int events);

    // true: runs the loop in this thread until the stop flag is set (at once when it is set).
    // false: runs it in a new thread that the poller keeps; when no thread can be made (or a loop
    // thread of the poller's own still runs) prints "[ERR][EventPoller:RunLoop:<line>]Failed to
    // create thread" to the standard error stream.
    void RunLoop(bool inThisThread);

    // Queues a task for the loop thread: see AsyncInner, with the task at the back.
    void Async(Task task, bool runHereIfLoopThread);
    // Called on the loop thread with runHere set, runs the task at once (and prints
    // "[DBG][EventPoller:AsyncInner:<line>]here" to the standard error stream). Otherwise queues
    // it, at the front or at the back, and wakes the loop through the pipe.
    void AsyncInner(Task task, bool runHere, bool atFront);

    // Whether the caller is the thread that last ran the loop.
    bool IsCurrentThread() const;

private:
    void OnPipeEvent();

    int m_epollFd = -1;
    std::thread m_loopThread;
    std::atomic<bool> m_ownLoopRunning{false};
    std::atomic<std::thread::id> m_loopThreadId{};
    std::atomic<bool> m_stop{false};
    std::mutex m_handlerMutex;
    std::map<int, std::shared_ptr<EventHandler>> m_handlers;
    // Descriptors deleted since the loop's last wait began: an event the wait still reports for
    // one of them is old news. Any other event without handler is for a registration that epoll
    // no longer lets anyone delete (its descriptor was closed while registered, its file is still
    // open through a copy): it would be reported at every wait.
    std::set<int> m_deletedSinceWait;
    PipeWrap m_pipe;
    std::mutex m_taskMutex;
    std::deque<Task> m_tasks;
};

#endif
