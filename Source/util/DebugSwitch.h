#ifndef VX_DEBUG_SWITCH_H
#define VX_DEBUG_SWITCH_H

// A debug switch file (a box path such as "/tmp/debug_jitterbuffer_video"): present, the switch
// is on. Hot paths ask it for every datagram, so the file is looked up at most once per recheck
// period on the process clock (vx_clock.h) and the result kept meanwhile: creating or removing
// the file takes effect within that period. Not thread-safe: one owner asks it, under its own
// lock.

#include <chrono>

class DebugSwitch {
public:
    static constexpr std::chrono::milliseconds kRecheck{500};

    explicit DebugSwitch(const char* path, std::chrono::milliseconds recheck = kRecheck);

    // Whether the file existed when it was last looked up (now, when the period is over).
    bool on();

private:
    const char* m_path;
    std::chrono::milliseconds m_recheck;
    bool m_checked = false;
    bool m_on = false;
    std::chrono::steady_clock::time_point m_checkedAt;
};

#endif
