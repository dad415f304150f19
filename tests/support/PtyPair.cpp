/*
 * Provides a pseudo-terminal that a program can open as a serial device under the box root, while
 * the test talks to it from the master side. The constructor opens both ends, makes the line raw
 * and links the device path to the slave. write() and read() then use m_master, which is set last,
 * once every step has worked.
 */
#include "PtyPair.h"

#include "Emulation.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vxtest {

PtyPair::PtyPair(const std::string& boxPath)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return;
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        close(master);
        return;
    }
    m_slaveName = name;
    // Kept open for the object's lifetime: on Linux, reads from the master fail with EIO once the
    // last slave descriptor is closed.
    m_slave = open(m_slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        close(master);
        return;
    }
    // The master side passes bytes as they are.
    struct termios settings;
    if (tcgetattr(m_slave, &settings) == 0) {
        // Raw mode turns off echo, line buffering and newline translation. With echo on, read()
        // would get back what write() sent.
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }
    const char* root = std::getenv("VX_ROOT");
    m_link = std::string(root != nullptr ? root : "") + boxPath;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(m_link).parent_path(), ignored);
    // symlink fails when the name exists, so a link left by an earlier run has to go first.
    std::filesystem::remove(m_link, ignored);
    if (symlink(m_slaveName.c_str(), m_link.c_str()) != 0) {
        close(m_slave);
        // Reset so that the destructor does not close the descriptor a second time.
        m_slave = -1;
        close(master);
        return;
    }
    m_master = master;
}

PtyPair::~PtyPair()
{
    if (!m_link.empty() && m_master >= 0)
        unlink(m_link.c_str());
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
}

bool PtyPair::write(const std::string& bytes) const
{
    size_t written = 0;
    while (written < bytes.size()) {
        // The terminal may take only part of the bytes, so the loop continues from where the last
        // write ended.
        ssize_t result = ::write(m_master, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

// Returns at most count bytes, and fewer when the time runs out or the terminal fails.
std::string PtyPair::read(size_t count, std::chrono::milliseconds timeout) const
{
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + realTimeLimit(timeout);
    while (bytes.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        struct pollfd wait = {m_master, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which decides whether
        // to end.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char block[4096];
        // Capped so that surplus bytes stay queued for the next call: for 5000 bytes the first
        // read asks for 4096, and after a full block the next asks for 904.
        size_t want = count - bytes.size() < sizeof(block) ? count - bytes.size() : sizeof(block);
        ssize_t result = ::read(m_master, block, want);
        if (result > 0)
            bytes.append(block, static_cast<size_t>(result));
        else if (result < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    return bytes;
}

}  // namespace vxtest
