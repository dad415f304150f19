#ifndef VX_TEST_HOSTTOOL_H
#define VX_TEST_HOSTTOOL_H

#include <string>

namespace vxtest {

// Standard output of a host tool run by the test itself through the host's shell (never by the
// firmware code under test); the command line is the test's own text.
std::string hostOutput(const std::string& command);

}  // namespace vxtest

#endif
