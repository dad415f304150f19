#ifndef VX_TEST_POLLING_H
#define VX_TEST_POLLING_H

#include "Emulation.h"

#include <chrono>
#include <thread>

namespace vxtest {

// Polls the condition every interval until it holds (true) or the time-out has passed (false).
// The time-out is what the work needs natively on a loaded machine; under the emulator the wait
// is as much longer as the emulator is slower (realTimeLimit). A condition that is costly to
// test (it runs a program) takes a longer interval.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(1))
{
    auto deadline = std::chrono::steady_clock::now() + realTimeLimit(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Polls until the condition holds (true), for as long as the work moves on: false only once
// progress() (a count that grows with the work, such as the frames delivered so far) has stood
// still for the time-out, stretched under the emulator as eventually() does. For real-time work
// whose pace follows the machine's load, where any fixed deadline is too short on some day.
template <typename Condition, typename Progress>
bool eventuallyWhileProgressing(Condition condition, Progress progress,
                                std::chrono::milliseconds stall = std::chrono::seconds(30),
                                std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    auto last = progress();
    auto deadline = std::chrono::steady_clock::now() + realTimeLimit(stall);
    while (!condition()) {
        auto now = std::chrono::steady_clock::now();
        auto current = progress();
        if (current != last) {
            last = current;
            deadline = now + realTimeLimit(stall);
        } else if (now > deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace vxtest

#endif
