/*
 * Splits the build's VX_TEST_EMULATOR into words at white space, once on first use, and multiplies
 * native time limits by VX_TEST_SLOWDOWN.
 */
#include "Emulation.h"

#include <sstream>

namespace vxtest {

const std::vector<std::string>& emulatorCommand()
{
    static const std::vector<std::string> command = [] {
        std::vector<std::string> words;
        std::istringstream in(VX_TEST_EMULATOR);
        for (std::string word; in >> word;)
            words.push_back(word);
        return words;
    }();
    return command;
}

std::chrono::milliseconds realTimeLimit(std::chrono::milliseconds native)
{
    return native * VX_TEST_SLOWDOWN;
}

}  // namespace vxtest
