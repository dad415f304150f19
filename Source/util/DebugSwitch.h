#ifndef VX_DEBUG_SWITCH_H
#define VX_DEBUG_SWITCH_H

// A debug switch file (a box path such as "/tmp/debug_jitterbuffer_video"): present, the switch
// is on. Hot paths ask it for every datagram, so the file is looked up at most once per recheck
// period of the process clock (vx_clock.h), whose time the caller passes, and the result kept
// meanwhile: creating or removing the file takes effect within that period. Not thread-safe:
// one owner asks it, under its own lock.

#include <chrono>

class DebugSwitch {
public:
    static constexpr std::chrono::milliseconds kRecheck{500};

    explicit DebugSwitch(const char* path, std::chrono::milliseconds recheck = kRecheck);

    // Whether the file existed when it was last looked up (again now, when the period is over).
    // now: vx_clock_steady_now(), or vx_clock_steady_coarse() at every call.
    bool on(std::chrono::steady_clock::time_point now)
    {
        // A clock that went back (another hook) looks the file up again as well.
        if (!m_checked || now - m_checkedAt >= m_recheck || now < m_checkedAt)
            lookUp(now);
        return m_on;
    }

private:
    void lookUp(std::chrono::steady_clock::time_point now);

    const char* m_path;
    std::chrono::milliseconds m_recheck;
    bool m_checked = false;
    bool m_on = false;
    std::chrono::steady_clock::time_point m_checkedAt;
};

#endif
