#ifndef VX_SYSFRAME_H
#define VX_SYSFRAME_H

// What the process frames of both programs share: standard descriptors, thread name and the
// signal plumbing.
//
// A signal handler may only do what is async-signal-safe, so it records the signal and sets the
// exit flag; the main thread logs the received signals when it wakes. Crash signals can have
// their backtrace written from the handler itself, to standard error.

// Puts /dev/null on whichever of descriptors 0-2 is closed, so that no socket or file of the
// program ever gets one of them.
void vx_sysframe_keep_std_fds(void);

// Names the calling thread (at most 15 characters reach the kernel).
void vx_sysframe_name_thread(const char* name);

enum {
    VX_SIGNAL_BACKTRACE = 1 << 0,  // write the backtrace of the receiving thread
    VX_SIGNAL_ONCE = 1 << 1,       // restore the default action after the first delivery
};

// Routes the signal to the frame's handler with the given VX_SIGNAL_* flags.
void vx_sysframe_catch_signal(int sig, unsigned flags);

// Whether a caught signal asked the process to end.
bool vx_sysframe_exit_requested(void);

// The next received signal not yet taken, in order of arrival, or 0 when there is none.
int vx_sysframe_take_signal(void);

// Writes the calling thread's stack, at most 16 frames, as "[NN] symbol" lines to standard
// error. Async-signal-safe once vx_sysframe_catch_signal() has run.
void DumpBacktrace(void);

#endif
