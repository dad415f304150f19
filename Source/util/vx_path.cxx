#include "vx_path.h"

#include <cstdio>
#include <cstdlib>

std::string vx_box_root()
{
    const char* root = std::getenv("VX_ROOT");
    return root ? std::string(root) : std::string();
}

namespace {

// The box root without a trailing "/", so that a box path can be put behind it.
std::string rootPrefix()
{
    std::string root = vx_box_root();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

}  // namespace

std::string vx_path(const std::string& boxPath)
{
    if (boxPath.empty() || boxPath[0] != '/')
        return boxPath;
    return rootPrefix() + boxPath;
}

std::string vx_box_path(const std::string& hostPath)
{
    std::string root = rootPrefix();
    if (root.empty() || hostPath.compare(0, root.size(), root) != 0 ||
        hostPath.size() <= root.size() || hostPath[root.size()] != '/')
        return hostPath;
    return hostPath.substr(root.size());
}

bool vx_box_root_check(const char* program)
{
#ifdef VX_PLATFORM_SIM
    if (vx_box_root().empty()) {
        std::fprintf(stderr,
                     "%s: VX_ROOT is not set. This build runs on the simulated platform and needs "
                     "a box root (make one with sim/mkboxroot).\n",
                     program);
        return false;
    }
#else
    (void)program;
#endif
    return true;
}
