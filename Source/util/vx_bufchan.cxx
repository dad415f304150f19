#include "vx_bufchan.h"

#include <pthread.h>
#include <time.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <new>

// Locking. The list mutex guards the channel list; each channel's mutex guards its ring, the
// positions of its handles and the list of readers copying out. Where both are held (open and
// unlink) the list mutex comes first. A writer also holds the channel's write mutex for its
// whole record, so that writers take turns while copying with the channel mutex released.
//
// Records of kUnlockedCopyFrom bytes and more are copied with the channel mutex released, so
// that readers copy beside each other and beside the writer. A writer copies into space it
// reserved, which no reader can see until the record is committed. A reader copies a record it has
// entered in the channel's copying list; a writer whose reserved space covers a byte of such a
// record waits (on `copied`) until that copy is done, so that no record is overwritten while it is
// read.

struct vx_bufchan_handle;

namespace {

// The channel mutex: taken by every thread for every record, so where the C library offers it
// a waiter spins a little before it sleeps (the holder keeps it for a few hundred nanoseconds).
class ChannelMutex {
public:
    ChannelMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~ChannelMutex()
    {
        pthread_mutex_destroy(&m_mutex);
    }
    ChannelMutex(const ChannelMutex&) = delete;
    ChannelMutex& operator=(const ChannelMutex&) = delete;

    void lock()
    {
        pthread_mutex_lock(&m_mutex);
    }
    void unlock()
    {
        pthread_mutex_unlock(&m_mutex);
    }
    pthread_mutex_t* native()
    {
        return &m_mutex;
    }

private:
    pthread_mutex_t m_mutex;
};

using ChannelLock = std::unique_lock<ChannelMutex>;

// A condition variable whose time-outs run on the monotonic clock, so that setting the wall
// clock neither cuts a wait short nor stretches it.
class ChannelCond {
public:
    ChannelCond()
    {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&m_cond, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~ChannelCond() { pthread_cond_destroy(&m_cond); }
    ChannelCond(const ChannelCond&) = delete;
    ChannelCond& operator=(const ChannelCond&) = delete;

    void wait(ChannelLock& lock) { pthread_cond_wait(&m_cond, lock.mutex()->native()); }
    // False once the deadline (CLOCK_MONOTONIC) has passed.
    bool waitUntil(ChannelLock& lock, const struct timespec& deadline)
    {
        return pthread_cond_timedwait(&m_cond, lock.mutex()->native(), &deadline) != ETIMEDOUT;
    }
    void notifyAll() { pthread_cond_broadcast(&m_cond); }

private:
    pthread_cond_t m_cond;
};

// The monotonic time ms milliseconds from now.
struct timespec deadlineAfter(int ms)
{
    struct timespec deadline = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace

struct vx_bufchan {
    char name[VX_BUFCHAN_NAME_SIZE];
    vx_av_fifo_t* fifo;
    ChannelCond written;  // a record was written
    ChannelCond copied;   // a reader ended a copy while a writer was waiting
    ChannelMutex mutex;
    std::mutex writeMutex;
    vx_bufchan_handle* copying;  // readers copying out right now
    unsigned writersWaiting;
    std::atomic<uint64_t> committed;  // records written so far, for readers that spin
    vx_bufchan* next;
};

struct vx_bufchan_handle {
    uint32_t u32Kind;
    vx_bufchan* channel;
    vx_av_fifo_pos_t pos;  // readers only
    // While the reader copies out: the payload size of the record at its position, and the
    // next reader copying on the same channel.
    uint32_t u32CopySize;
    vx_bufchan_handle* nextCopying;
};

namespace {

enum : uint32_t {
    kWriter = 1,
    kReader = 2,
};

// Records below this size are copied with the channel mutex held: for them a second round of
// locking would cost more than the copy.
constexpr size_t kUnlockedCopyFrom = 8 * 1024;

// How long a reader that found nothing watches for the next record before it sleeps.
constexpr int kSpinMicroseconds = 20;

std::mutex g_listMutex;
vx_bufchan* g_channels = nullptr;

bool isWriter(const vx_bufchan_handle_t* handle)
{
    return handle != nullptr && handle->u32Kind == kWriter;
}

bool isReader(const vx_bufchan_handle_t* handle)
{
    return handle != nullptr && handle->u32Kind == kReader;
}

// The link that points at the channel of that name (the list's end when none has it).
vx_bufchan** findLink(const char* name)
{
    vx_bufchan** link = &g_channels;
    while (*link != nullptr && std::strncmp((*link)->name, name, VX_BUFCHAN_NAME_SIZE) != 0)
        link = &(*link)->next;
    return link;
}

void removeCopying(vx_bufchan* channel, vx_bufchan_handle* reader)
{
    vx_bufchan_handle** link = &channel->copying;
    while (*link != reader)
        link = &(*link)->nextCopying;
    *link = reader->nextCopying;
    reader->nextCopying = nullptr;
}

// Waits until no reader is copying a record that writing length payload bytes overwrites.
void waitForReaders(vx_bufchan* channel, ChannelLock& lock, size_t length)
{
    for (;;) {
        const vx_bufchan_handle* reader = channel->copying;
        while (reader != nullptr &&
               !vx_av_fifo_reserve_hits(channel->fifo, length, &reader->pos, reader->u32CopySize))
            reader = reader->nextCopying;
        if (reader == nullptr)
            return;
        channel->writersWaiting++;
        channel->copied.wait(lock);
        channel->writersWaiting--;
    }
}

// Writes one record of at most length payload bytes: fill(space, pieces) writes into the
// reserved space and returns its byte count c; the record is committed when
// minCommit <= c <= length. Returns c, or -1 when nothing could be reserved or c > length.
template <typename Fill>
int writeRecord(vx_bufchan* channel, size_t length, int minCommit, Fill fill)
{
    std::lock_guard<std::mutex> writing(channel->writeMutex);
    ChannelLock lock(channel->mutex);
    struct iovec space[2];
    int pieces = vx_av_fifo_reserve(channel->fifo, length, space);
    if (pieces < 0)
        return -1;
    waitForReaders(channel, lock, length);
    const bool unlocked = length >= kUnlockedCopyFrom;
    if (unlocked)
        lock.unlock();
    int count = fill(space, pieces);
    if (count < minCommit)
        return count;
    if (static_cast<size_t>(count) > length)
        return -1;
    if (unlocked)
        lock.lock();
    vx_av_fifo_commit(channel->fifo, static_cast<uint32_t>(count));
    channel->committed.store(channel->committed.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
    lock.unlock();
    if (count > 0)
        channel->written.notifyAll();
    return count;
}

// Reads the next non-empty record at the reader's position into the list (space bytes in
// all); a large one is copied with the channel mutex released. As vx_av_fifo_readv: a list
// too small or a copy that fails leaves the reader on the record.
int readRecord(vx_bufchan_handle_t* reader, const struct iovec* list, int count, size_t space,
               ChannelLock& lock)
{
    vx_bufchan* channel = reader->channel;
    struct iovec payload[2];
    uint32_t size = 0;
    int pieces;
    while ((pieces = vx_av_fifo_peek(channel->fifo, &reader->pos, space, payload, &size)) > 0) {
        if (size == 0) {  // an empty record carries nothing to hand over
            vx_av_fifo_next_frame(channel->fifo, &reader->pos);
            continue;
        }
        if (size < kUnlockedCopyFrom) {
            if (!vx_av_fifo_copy_out(list, count, payload, pieces, size))
                return -1;
            vx_av_fifo_next_frame(channel->fifo, &reader->pos);
            return static_cast<int>(size);
        }
        reader->u32CopySize = size;
        reader->nextCopying = channel->copying;
        channel->copying = reader;
        lock.unlock();
        const bool copied = vx_av_fifo_copy_out(list, count, payload, pieces, size);
        lock.lock();
        if (copied)
            vx_av_fifo_next_frame(channel->fifo, &reader->pos);
        removeCopying(channel, reader);
        if (channel->writersWaiting != 0)
            channel->copied.notifyAll();
        return copied ? static_cast<int>(size) : -1;
    }
    return pieces;
}

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A reader that found nothing watches the channel for a moment before it sleeps on the
// condition variable: a record that follows within microseconds is then taken without a
// wake-up of the reader and without the writer paying for one. Only where another CPU can
// write meanwhile. Returns whether a record was written; the lock is held again on return.
bool spinUntilWritten(vx_bufchan* channel, ChannelLock& lock)
{
    static const bool multiCore = std::thread::hardware_concurrency() > 1;
    if (!multiCore)
        return false;
    using Clock = std::chrono::steady_clock;
    const uint64_t seen = channel->committed.load(std::memory_order_relaxed);
    lock.unlock();
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    bool written = false;
    for (unsigned i = 1; !written; i++) {
        written = channel->committed.load(std::memory_order_acquire) != seen;
        if (i % 64 == 0 && Clock::now() >= until)
            break;
        cpuRelax();
    }
    lock.lock();
    return written || channel->committed.load(std::memory_order_relaxed) != seen;
}

void destroyChannel(vx_bufchan* channel)
{
    vx_av_fifo_destroy(channel->fifo);
    delete channel;
}

}  // namespace

int vx_bufchan_mkfifo(const char* name, int size)
{
    if (name == nullptr || name[0] == '\0' || size < VX_AV_FIFO_MIN_SIZE)
        return -1;
    std::lock_guard<std::mutex> listLock(g_listMutex);
    if (*findLink(name) != nullptr)
        return -1;
    auto* channel = new (std::nothrow) vx_bufchan{};
    if (channel == nullptr)
        return -1;
    channel->fifo = vx_av_fifo_create(size);
    if (channel->fifo == nullptr) {
        delete channel;
        return -1;
    }
    // The name is known by its first VX_BUFCHAN_NAME_SIZE bytes.
    std::memcpy(channel->name, name, strnlen(name, VX_BUFCHAN_NAME_SIZE));
    channel->next = g_channels;
    g_channels = channel;
    return 0;
}

int vx_bufchan_unlink(const char* name)
{
    if (name == nullptr)
        return -1;
    vx_bufchan* channel;
    {
        std::lock_guard<std::mutex> listLock(g_listMutex);
        vx_bufchan** link = findLink(name);
        channel = *link;
        if (channel == nullptr)
            return -1;
        *link = channel->next;
        // An open that found the channel before it left the list holds its mutex until done.
        std::lock_guard<ChannelMutex> drain(channel->mutex);
    }
    destroyChannel(channel);
    return 0;
}

vx_bufchan_handle_t* vx_bufchan_open(const char* name, unsigned mode)
{
    uint32_t kind = kReader;
    uint32_t restart = VX_AV_FIFO_RESTART_NEWEST;
    bool fromOldest = false;
    switch (mode) {
        case VX_BUFCHAN_WRITE:
            kind = kWriter;
            break;
        case VX_BUFCHAN_READ_NEWEST:
            break;
        case VX_BUFCHAN_READ_NEWEST_RESTART:
            restart = VX_AV_FIFO_RESTART_OLDEST;
            break;
        case VX_BUFCHAN_READ_OLDEST:
            fromOldest = true;
            break;
        case VX_BUFCHAN_READ_OLDEST_RESTART:
            fromOldest = true;
            restart = VX_AV_FIFO_RESTART_OLDEST;
            break;
        default:
            return nullptr;
    }
    if (name == nullptr)
        return nullptr;
    auto* handle = new (std::nothrow) vx_bufchan_handle_t{};
    if (handle == nullptr)
        return nullptr;

    std::unique_lock<std::mutex> listLock(g_listMutex);
    vx_bufchan* channel = *findLink(name);
    if (channel == nullptr) {
        listLock.unlock();
        delete handle;
        return nullptr;
    }
    std::lock_guard<ChannelMutex> lock(channel->mutex);
    listLock.unlock();

    handle->u32Kind = kind;
    handle->channel = channel;
    if (kind == kWriter) {
        vx_av_fifo_erase(channel->fifo);
    } else {
        handle->pos.u32Restart = restart;
        if (fromOldest)
            vx_av_fifo_first_frame(channel->fifo, &handle->pos);
        else
            vx_av_fifo_last(channel->fifo, &handle->pos);
    }
    return handle;
}

int vx_bufchan_close(vx_bufchan_handle_t* handle)
{
    if (handle == nullptr)
        return -1;
    delete handle;
    return 0;
}

int vx_bufchan_writev(vx_bufchan_handle_t* handle, const struct iovec* list, int count)
{
    size_t length = 0;
    if (!isWriter(handle) || vx_iov_length(list, count, &length) < 0)
        return -1;
    return writeRecord(handle->channel, length, 0, [&](const struct iovec* space, int pieces) {
        vx_av_fifo_fill(space, pieces, list, count, length);
        return static_cast<int>(length);
    });
}

int vx_bufchan_write(vx_bufchan_handle_t* handle, const void* buffer, size_t length)
{
    struct iovec entry = {const_cast<void*>(buffer), length};
    return vx_bufchan_writev(handle, &entry, 1);
}

int vx_bufchan_writeblock(vx_bufchan_handle_t* handle, int length, vx_bufchan_filler_t filler,
                          void* user)
{
    if (!isWriter(handle) || filler == nullptr || length < 0)
        return -1;
    return writeRecord(
        handle->channel, static_cast<size_t>(length), 1,
        [&](const struct iovec* space, int pieces) { return filler(space, pieces, user); });
}

int vx_bufchan_readv(vx_bufchan_handle_t* handle, const struct iovec* list, int count, int timeout)
{
    size_t space = 0;
    if (!isReader(handle) || vx_iov_length(list, count, &space) < 0)
        return -1;
    const struct timespec deadline = deadlineAfter(timeout > 0 ? timeout : 0);
    vx_bufchan* channel = handle->channel;

    ChannelLock lock(channel->mutex);
    for (;;) {
        int result = readRecord(handle, list, count, space, lock);
        if (result > 0 || timeout <= 0)
            return result;
        if (result < 0) {
            // The list is too small: only a bigger one helps, so the caller's time-out is
            // spent here rather than in a loop of calls.
            while (channel->written.waitUntil(lock, deadline)) {
            }
            return result;
        }
        if (spinUntilWritten(channel, lock))
            continue;
        if (!channel->written.waitUntil(lock, deadline))
            return readRecord(handle, list, count, space, lock);
    }
}

int vx_bufchan_read(vx_bufchan_handle_t* handle, void* buffer, size_t length, int timeout)
{
    struct iovec entry = {buffer, length};
    return vx_bufchan_readv(handle, &entry, 1, timeout);
}

int vx_bufchan_reset(vx_bufchan_handle_t* handle)
{
    if (!isWriter(handle) && !isReader(handle))
        return -1;
    std::lock_guard<ChannelMutex> lock(handle->channel->mutex);
    if (isWriter(handle))
        vx_av_fifo_erase(handle->channel->fifo);
    else
        vx_av_fifo_last(handle->channel->fifo, &handle->pos);
    return 0;
}

long long vx_bufchan_left(vx_bufchan_handle_t* handle)
{
    if (!isWriter(handle) && !isReader(handle))
        return -1;
    std::lock_guard<ChannelMutex> lock(handle->channel->mutex);
    uint64_t left = isWriter(handle) ? vx_av_fifo_length(handle->channel->fifo)
                                     : vx_av_fifo_left(handle->channel->fifo, &handle->pos);
    return static_cast<long long>(left);
}

int vx_bufchan_foreach(vx_bufchan_handle_t* handle, vx_bufchan_visitor_t visitor, void* user)
{
    if ((!isWriter(handle) && !isReader(handle)) || visitor == nullptr)
        return -1;
    std::lock_guard<ChannelMutex> lock(handle->channel->mutex);
    vx_av_fifo_pos_t start = handle->pos;
    if (isWriter(handle)) {
        start.u32Restart = VX_AV_FIFO_RESTART_NEWEST;
        vx_av_fifo_first_frame(handle->channel->fifo, &start);
    }
    return vx_av_fifo_foreach(handle->channel->fifo, start, visitor, user);
}
