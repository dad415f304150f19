#include "SdkSim.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vxtest {

std::vector<std::string> SdkSim::calls(std::initializer_list<const char*> prefixes) const
{
    std::vector<std::string> selected;
    for (const std::string& line : sssim::calls()) {
        bool wanted = prefixes.size() == 0;
        for (const char* prefix : prefixes)
            wanted = wanted || line.rfind(prefix, 0) == 0;
        if (wanted)
            selected.push_back(line);
    }
    return selected;
}

void SdkSim::writeSetting(const std::string& name, const std::string& text)
{
    const char* root = std::getenv("VX_ROOT");
    if (root == nullptr)
        throw std::runtime_error("VX_ROOT is not set");
    std::filesystem::create_directories(std::string(root) + "/sim");
    std::ofstream(std::string(root) + "/sim/" + name) << text << "\n";
}

}  // namespace vxtest
