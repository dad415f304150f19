#include "HostTool.h"

#include <cstdio>
#include <memory>

namespace vxtest {

std::string hostOutput(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char chunk[4096];
    size_t got;
    while (pipe && (got = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0)
        output.append(chunk, got);
    return output;
}

}  // namespace vxtest
