#ifndef VX_TEST_BOOTENV_H
#define VX_TEST_BOOTENV_H

#include <map>
#include <string>

namespace vxtest {

// Gives the current box root's boot-loader environment exactly these variables (name ->
// value), through the box's own fw_printenv and fw_setenv. false when a tool failed.
bool setBootEnv(const std::map<std::string, std::string>& variables);

}  // namespace vxtest

#endif
