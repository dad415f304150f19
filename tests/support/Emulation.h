#ifndef VX_TEST_EMULATION_H
#define VX_TEST_EMULATION_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vxtest {

// The command that runs a program of this build on the build machine: empty for a native
// build; for the cross build of the box's CPU, the user-mode emulator and its options, which
// CTest puts in front of every test program and which the tests put in front of every program
// of ours they start. Host tools (the box root's shell and busybox) run natively either way.
const std::vector<std::string>& emulatorCommand();

inline bool underEmulation()
{
    return !emulatorCommand().empty();
}

// Whether this build runs our code under a sanitizer (AddressSanitizer or ThreadSanitizer),
// which slows it several times: a test of real-time work reports its figures there but does not
// judge them (every frame in time), as it does natively.
inline bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// How long a test of real-time work measures a stretch that it judges natively. Under a
// sanitizer, where the stretch is never judged and only what both programs do on the way is
// checked, at most 5 s of it: those runs serve one pair of boxes at a time.
inline std::chrono::milliseconds judgedStretch(std::chrono::milliseconds native)
{
    return underSanitizer() ? std::min(native, std::chrono::milliseconds(5000)) : native;
}

// The time-out of a wait for real-time work that takes at most `native` in a native build on
// a loaded machine: that long natively, as many times longer under the emulator as our work
// (encoding above all) runs slower there (the build's VX_TEST_SLOWDOWN, which stretches CTest's
// limit of each test too).
std::chrono::milliseconds realTimeLimit(std::chrono::milliseconds native);

}  // namespace vxtest

// Skips the current test under user-mode emulation, for a test that needs what the emulator
// does not give. Known case: posix_spawn() reporting a failed exec; qemu-arm runs glibc's
// vfork-style child as a plain fork, so posix_spawn() succeeds and the child exits with 127.
// (System calls the host kernel serves, network namespaces and signals included, work.) `why`
// names the facility and shows in the skip message.
#define VX_SKIP_UNDER_EMULATION(why)                                                          \
    do {                                                                                      \
        if (vxtest::underEmulation())                                                         \
            GTEST_SKIP() << "needs " << (why) << ", which user-mode emulation does not give"; \
    } while (0)

#endif
