/*
 * Answers boot environment reads from a map that tests replace as a whole.
 */
#include "FakeBootEnv.h"

#include "vx_param_env.h"

#include <string.h>

namespace {
std::map<std::string, std::string> g_variables;
}

void vxtest::setBootEnv(const std::map<std::string, std::string>& variables)
{
    g_variables = variables;
}

int vx_param_env_get(const char* prefix, char* value, size_t size)
{
    std::string name(prefix);
    // Lets a name ending in = find the plain key.
    if (!name.empty() && name.back() == '=')
        name.pop_back();
    auto found = g_variables.find(name);
    if (found == g_variables.end())
        return -2;
    // Long values are cut to leave room for the terminator; size must be at least 1.
    size_t length = found->second.size() < size ? found->second.size() : size - 1;
    memcpy(value, found->second.data(), length);
    value[length] = '\0';
    return 0;
}
