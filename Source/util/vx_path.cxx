#include "vx_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

#ifdef VX_PLATFORM_SIM
namespace {

// Why the folder is no box root, or an empty text when it is one. A box root is a folder with
// the box's shell: without it every command of the firmware would fail, or run elsewhere.
std::string notABoxRoot(const std::string& root)
{
    struct stat st;
    if (stat(root.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (access(vx_path("/bin/sh").c_str(), X_OK) != 0)
        return "no box shell bin/sh in it";
    return std::string();
}

}  // namespace
#endif

bool vx_box_root_check(const char* program)
{
#ifdef VX_PLATFORM_SIM
    const std::string root = vx_box_root();
    if (root.empty()) {
        std::fprintf(stderr,
                     "%s: VX_ROOT is not set. This build runs on the simulated platform and needs "
                     "a box root (make one with sim/mkboxroot).\n",
                     program);
        return false;
    }
    const std::string reason = notABoxRoot(root);
    if (!reason.empty()) {
        std::fprintf(stderr,
                     "%s: VX_ROOT=%s is not a box root (%s). This build runs on the simulated "
                     "platform and needs a box root (make one with sim/mkboxroot).\n",
                     program, root.c_str(), reason.c_str());
        return false;
    }
#else
    (void)program;
#endif
    return true;
}
