#ifndef VX_TEST_POLLING_H
#define VX_TEST_POLLING_H

#include <chrono>
#include <thread>

namespace vxtest {

// Polls the condition every millisecond until it holds (true) or the time-out, generous for a
// loaded machine, has passed (false).
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vxtest

#endif
