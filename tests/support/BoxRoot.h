#ifndef VX_TEST_BOXROOT_H
#define VX_TEST_BOXROOT_H

#include <string>
#include <vector>

namespace vxtest {

// A temporary simulated box root (made by sim/mkboxroot, in TMPDIR or else /tmp) that VX_ROOT
// points at while the object lives; the previous VX_ROOT comes back and the folder is removed
// when it goes.
class BoxRoot {
public:
    BoxRoot();
    ~BoxRoot();
    BoxRoot(const BoxRoot&) = delete;
    BoxRoot& operator=(const BoxRoot&) = delete;

    const std::string& dir() const { return m_dir; }
    // The host path of a box path.
    std::string path(const std::string& boxPath) const { return m_dir + boxPath; }

    void writeFile(const std::string& boxPath, const std::string& content) const;
    std::string readFile(const std::string& boxPath) const;
    // The command lines the stand-in board commands recorded, oldest first.
    std::vector<std::string> commands() const;
    // Forgets the command lines recorded so far.
    void clearCommands() const;

private:
    std::string m_dir;
    std::string m_previousRoot;
    bool m_hadPreviousRoot = false;
};

// Contents of a host file, empty when it cannot be read.
std::string readHostFile(const std::string& path);

}  // namespace vxtest

#endif
