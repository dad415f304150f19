/*
 * Waits on an epoll set and hands each ready descriptor to its stored handler, one after another
 * on a single thread. Work from other threads takes the same path: AsyncInner queues a task and
 * writes a byte to the pipe, epoll reports the pipe's read end, and OnPipeEvent runs the queued
 * batch. The stop flag is tested between waits, so events already fetched are still delivered
 * after it is set.
 */
#include "EventPoller.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#define POLLER_LOG(level, format, ...)                                                      \
    fprintf(stderr, "[" level "][%s:%s:%d]" format "\n", "EventPoller", __func__, __LINE__, \
            ##__VA_ARGS__)

namespace {

// With more descriptors ready than this, the rest are reported by a later wait.
const int kMaxEvents = 100;
const int kWaitMs = 50;
const int kPipeChunk = 1024;

int addNonBlocking(int fd)
{
    // The present flags are read first, so that setting O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

PipeWrap::PipeWrap()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("Failed to pipe, happen exception");
    m_readFd = fds[0];
    m_writeFd = fds[1];
    addNonBlocking(m_readFd);
    addNonBlocking(m_writeFd);
}

PipeWrap::~PipeWrap()
{
    if (m_readFd != -1) {
        close(m_readFd);
        m_readFd = -1;
    }
    if (m_writeFd != -1) {
        close(m_writeFd);
        m_writeFd = -1;
    }
}

int PipeWrap::Write(const char* data, int length)
{
    if (data == nullptr || length < 1)
        return -1;
    ssize_t written;
    do {
        // Repeated for EINTR alone: EAGAIN from a full pipe has to reach the caller as -1.
        written = write(m_writeFd, data, length);
    } while (written < 0 && errno == EINTR);
    return static_cast<int>(written);
}

int PipeWrap::Read(void* buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return -1;
    ssize_t got;
    do {
        got = read(m_readFd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

EventPoller::EventPoller()
{
    m_epollFd = epoll_create1(0);
    // Covers a failed epoll_create1 too: with a descriptor of -1 the registration fails as well.
    if (AddEvent(m_pipe.GetReadFd(), EPOLLIN, [this](int) { OnPipeEvent(); }) != 0) {
        // The destructor does not run when the constructor throws, so the epoll set is closed
        // here; m_pipe, already built, closes itself.
        if (m_epollFd >= 0)
            close(m_epollFd);
        throw std::runtime_error("Failed to Add pipe event, happen exception");
    }
}

EventPoller::~EventPoller()
{
    if (m_loopThread.joinable()) {
        // A thread cannot join itself, which is the case when the poller is released from a
        // handler or task.
        if (m_loopThread.get_id() == std::this_thread::get_id()) {
            m_loopThread.detach();
        } else {
            m_stop = true;
            // Joined before the epoll set is closed, because the loop still waits on it.
            m_loopThread.join();
        }
    }
    close(m_epollFd);
}

std::shared_ptr<EventPoller> EventPoller::Instance()
{
    static std::shared_ptr<EventPoller> instance = std::make_shared<EventPoller>();
    return instance;
}

void EventPoller::Start()
{
    m_stop = false;
}

void EventPoller::Stop()
{
    DeleteEvent(m_pipe.GetReadFd());
    m_stop = true;
}

int EventPoller::AddEvent(int fd, int events, EventHandler handler)
{
    epoll_event event = {};
    event.events = static_cast<uint32_t>(events);
    event.data.fd = fd;
    // Registered and stored under one lock, so that the loop never sees the descriptor without
    // its handler (it would take it out of the set again).
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        return -1;
    m_handlers[fd] = std::make_shared<EventHandler>(std::move(handler));
    return 0;
}

int EventPoller::DeleteEvent(int fd)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    auto found = m_handlers.find(fd);
    if (found == m_handlers.end())
        return 0;
    const int result = epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr) == 0 ? 0 : -1;
    m_handlers.erase(found);
    // Example: one wait reports 5 and 7, and the handler of 5 deletes 7. The loop then finds no
    // handler for 7, but finds it here and skips the event.
    m_deletedSinceWait.insert(fd);
    return result;
}

int EventPoller::ModifyEvent(int fd, int events)
{
    epoll_event event = {};
    event.events = static_cast<uint32_t>(events);
    event.data.fd = fd;
    return epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &event) == 0 ? 0 : -1;
}

void EventPoller::RunLoop(bool inThisThread)
{
    if (!inThisThread) {
        // A thread that has finished stays joinable, and assigning over a joinable std::thread
        // terminates the process, so an ended loop is joined first.
        if (m_loopThread.joinable()) {
            if (m_ownLoopRunning) {
                POLLER_LOG("ERR", "Failed to create thread");
                return;
            }
            m_loopThread.join();
        }
        // Set before the thread exists: set afterwards, it could overwrite the false of a loop
        // that ended at once.
        m_ownLoopRunning = true;
        try {
            m_loopThread = std::thread([this] {
                RunLoop(true);
                m_ownLoopRunning = false;
            });
        } catch (const std::system_error&) {
            m_ownLoopRunning = false;
            POLLER_LOG("ERR", "Failed to create thread");
        }
        return;
    }

    m_loopThreadId = std::this_thread::get_id();
    epoll_event events[kMaxEvents];
    while (!m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_handlerMutex);
            m_deletedSinceWait.clear();
        }
        // The limited wait is what lets the loop notice m_stop, since setting the flag wakes
        // nobody.
        const int count = epoll_wait(m_epollFd, events, kMaxEvents, kWaitMs);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            POLLER_LOG("ERR", "epoll_wait failed: %s, loop ends", strerror(errno));
            return;
        }
        for (int i = 0; i < count; i++) {
            const int fd = events[i].data.fd;
            std::shared_ptr<EventHandler> handler;
            // Stays false when epoll does drop the descriptor: the stray registration is gone and
            // the loop goes on.
            bool broken = false;
            {
                std::lock_guard<std::mutex> lock(m_handlerMutex);
                auto found = m_handlers.find(fd);
                if (found != m_handlers.end())
                    handler = found->second;
                else if (m_deletedSinceWait.count(fd) == 0)
                    broken = epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr) != 0;
            }
            if (handler) {
                (*handler)(fd);
            } else if (broken) {
                POLLER_LOG("ERR", "fd %d closed while registered, loop ends", fd);
                return;
            }
        }
    }
}

void EventPoller::OnPipeEvent()
{
    // Until the pipe is empty; an end of file or a failure would not change with reading again.
    char chunk[kPipeChunk];
    // Emptied before the tasks are taken. The other way round, a task queued in between would lose
    // its wake-up byte and lie there until the next one.
    while (m_pipe.Read(chunk, sizeof(chunk)) > 0) {
    }
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        tasks.swap(m_tasks);
    }
    for (Task& task : tasks)
        task();
}

void EventPoller::Async(Task task, bool runHereIfLoopThread)
{
    AsyncInner(std::move(task), runHereIfLoopThread, false);
}

void EventPoller::AsyncInner(Task task, bool runHere, bool atFront)
{
    if (runHere && IsCurrentThread()) {
        POLLER_LOG("DBG", "here");
        task();
        return;
    }
    {
        // Queued before the byte is written, or the loop could wake, find no task and go back to
        // waiting.
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (atFront)
            m_tasks.push_front(std::move(task));
        else
            m_tasks.push_back(std::move(task));
    }
    // A full pipe already wakes the loop: the byte is not needed then.
    const char wake = 0;
    m_pipe.Write(&wake, 1);
}

bool EventPoller::IsCurrentThread() const
{
    // Before any loop has run the stored id is the default one, which equals no running thread's,
    // so the answer is false.
    return m_loopThreadId.load() == std::this_thread::get_id();
}
