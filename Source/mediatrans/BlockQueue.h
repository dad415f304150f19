#ifndef VX_BLOCK_QUEUE_H
#define VX_BLOCK_QUEUE_H

// A bounded blocking queue between threads: producers Push, consumers Take.
//
// The model: the queue holds at most its capacity of elements. A producer that finds it full
// and a consumer that finds it empty wait by their time-out: 0 does not wait (-1 at once), a
// negative time-out waits until the queue changes or is aborted, a positive one waits at most
// that many milliseconds for room (an element) and then gives up with -2. RequestAbort wakes
// every waiter for good: an aborted queue takes nothing in (-1) and hands nothing out (Take
// returns 0 and leaves its output as it was, so a consumer tells an abort by its own stop
// flag or by the untouched output).
//
// An element pushed with a priority above 0 goes to the front, before everything waiting, so
// that urgent work jumps the queue; priority 0 goes to the back.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

template <typename T>
class BlockQueue {
public:
    explicit BlockQueue(int capacity) : m_capacity(capacity) {}
    virtual ~BlockQueue() = default;
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // 0 when added; -1 when full and not waiting, or aborted; -2 when no room came within the
    // time-out; -3 for a negative priority (nothing added, a line on the standard error stream).
    int Push(T item, int timeoutMs, int priority)
    {
        if (priority < 0) {
            fprintf(stderr,
                    "Failed to push, error parameters, priority must be greater than or equal "
                    "to zero\n");
            return -3;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        const int waited = waitFor(lock, m_notFull, timeoutMs, [this] { return !fullLocked(); });
        if (waited != 0)
            return waited;
        if (priority > 0)
            m_items.push_front(std::move(item));
        else
            m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return 0;
    }

    // 0 with the front element moved into output (or, aborted, output untouched); -1 when empty
    // and not waiting; -2 when nothing came within the time-out.
    int Take(T& output, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int waited =
            waitFor(lock, m_notEmpty, timeoutMs, [this] { return !m_items.empty(); });
        if (m_abort)
            return 0;
        if (waited != 0)
            return waited;
        output = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return 0;
    }

    // Take for up to most elements at once: 0 with the front ones moved, in their order, to the
    // end of output (or, aborted, output untouched); -1 and -2 as Take. A consumer that works
    // through what has gathered takes the lock once for all of it.
    int TakeSome(std::vector<T>& output, size_t most, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int waited =
            waitFor(lock, m_notEmpty, timeoutMs, [this] { return !m_items.empty(); });
        if (m_abort)
            return 0;
        if (waited != 0)
            return waited;
        const size_t count = std::min(most, m_items.size());
        for (size_t i = 0; i < count; ++i) {
            output.push_back(std::move(m_items.front()));
            m_items.pop_front();
        }
        m_notFull.notify_all();
        return 0;
    }

    void RequestAbort()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_abort = true;
        }
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

    void SetQueSize(int capacity)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_capacity = capacity;
        m_notFull.notify_all();
    }

    bool IsFull()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fullLocked();
    }

    bool IsEmpty()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.empty();
    }

private:
    bool fullLocked() const { return int(m_items.size()) >= m_capacity; }

    // Waits by the time-out rules until ready() holds or the queue is aborted: 0 when ready,
    // -1 when aborted or not waiting, -2 when the time-out passed.
    template <typename Ready>
    int waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                int timeoutMs, Ready ready)
    {
        auto readyOrAborted = [&] { return m_abort || ready(); };
        // Ready at once: no wait, and no clock read for a deadline.
        if (readyOrAborted())
            return m_abort ? -1 : 0;
        if (timeoutMs < 0)
            condition.wait(lock, readyOrAborted);
        else if (timeoutMs == 0)
            return -1;
        else if (!condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), readyOrAborted))
            return -2;
        return m_abort ? -1 : 0;
    }

    std::deque<T> m_items;
    std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    bool m_abort = false;  // under the mutex, so that no waiter misses it
    int m_capacity;
};

#endif
