#ifndef VX_TEST_HOSTTOOL_H
#define VX_TEST_HOSTTOOL_H

#include <string>
#include <vector>

namespace vxtest {

// Standard output of a host tool run by the test itself through the host's shell (never by the
// firmware code under test); the command line is the test's own text.
std::string hostOutput(const std::string& command);

// The output lines of a host tool (as hostOutput) that reads the given lines on its standard
// input.
std::vector<std::string> hostLines(const std::string& command,
                                   const std::vector<std::string>& input);

}  // namespace vxtest

#endif
