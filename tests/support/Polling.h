#ifndef VX_TEST_POLLING_H
#define VX_TEST_POLLING_H

#include <chrono>
#include <thread>

namespace vxtest {

// Polls the condition every interval until it holds (true) or the time-out, generous for a
// loaded machine, has passed (false). A condition that is costly to test (it runs a program)
// takes a longer interval.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(1))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace vxtest

#endif
