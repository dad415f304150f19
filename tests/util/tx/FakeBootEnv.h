#ifndef VX_TEST_FAKEBOOTENV_H
#define VX_TEST_FAKEBOOTENV_H

#include <map>
#include <string>

namespace vxtest {

// The boot environment that the parameter schema sees in these tests (variable name -> value).
// Linked in place of the schema's one reader of the boot environment.
void setBootEnv(const std::map<std::string, std::string>& variables);

}  // namespace vxtest

#endif
