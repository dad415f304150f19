/*
 * Passes signals from a handler to the main thread through lock-free atomics. OnSignal puts the
 * number into a ring and raises the exit flag; the main thread polls the flag and empties the
 * ring. The per-signal flags decide whether the handler also writes a backtrace or restores the
 * default action.
 */
#include "vx_sysframe.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

namespace {

const int kMaxFrames = 16;
// A power of two, so the slot order stays unbroken when the unsigned counters wrap.
const unsigned kPendingSlots = 16;

std::atomic<bool> g_exitFlag{false};
std::atomic<unsigned> g_signalFlags[NSIG];
// 0 marks an empty slot. With 16 signals untaken, the next one overwrites the oldest.
std::atomic<int> g_pending[kPendingSlots];
std::atomic<unsigned> g_pendingNext{0};  // next slot a handler fills
unsigned g_pendingTaken = 0;             // main thread only

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// Relies on write() alone, so a handler may call it; a partial write is continued, an error gives
// up.
void writeText(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void OnSignal(int sig)
{
    // fetch_add gives each handler its own slot, even when several threads run one at once. The
    // number is stored before the exit flag, so whoever sees the flag set can find it.
    g_pending[g_pendingNext.fetch_add(1) % kPendingSlots].store(sig);
    g_exitFlag.store(true);

    unsigned flags = (sig > 0 && sig < NSIG) ? g_signalFlags[sig].load() : 0;
    if (flags & VX_SIGNAL_BACKTRACE)
        DumpBacktrace();
    // For a SIGSEGV raised by a fault, returning runs the faulting instruction again, now with the
    // default action, which ends the process.
    if (flags & VX_SIGNAL_ONCE)
        signal(sig, SIG_DFL);
}

}  // namespace

void vx_sysframe_keep_std_fds(void)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        // open returns the lowest free number, which is normally fd itself as the lower ones are
        // already filled; dup2 covers the other case.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void vx_sysframe_name_thread(const char* name)
{
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

void vx_sysframe_catch_signal(int sig, unsigned flags)
{
    if (sig <= 0 || sig >= NSIG)
        return;
    if (flags & VX_SIGNAL_BACKTRACE) {
        // The first backtrace() loads the unwinder; do it here, not inside a handler.
        void* frames[1];
        backtrace(frames, 1);
    }
    // Stored before the handler is installed, so a signal that arrives at once finds its flags.
    g_signalFlags[sig].store(flags);
    signal(sig, OnSignal);
}

bool vx_sysframe_exit_requested(void)
{
    return g_exitFlag.load();
}

int vx_sysframe_take_signal(void)
{
    // Reads and empties the slot in one step. The position moves on only after a hit, so an empty
    // slot is looked at again next time.
    int sig = g_pending[g_pendingTaken % kPendingSlots].exchange(0);
    if (sig != 0)
        ++g_pendingTaken;
    return sig;
}

void DumpBacktrace(void)
{
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        char index[] = "[00] ";
        // Two digits suffice for kMaxFrames: frame 12 gives '1' and '2'.
        index[1] = static_cast<char>('0' + i / 10);
        index[2] = static_cast<char>('0' + i % 10);
        writeText(index);
        backtrace_symbols_fd(&frames[i], 1, STDERR_FILENO);
    }
}
