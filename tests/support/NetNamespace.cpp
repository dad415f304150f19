/*
 * Puts the calling thread into another network namespace, new or existing, and configures it by
 * running ip and nft in child processes. Two descriptors carry the state: m_outer leads back to
 * where the thread came from, and m_inner, when valid, is the target and the sign of success.
 * enter() and leave() switch between them with setns, while the configuration methods go through
 * run(), whose child joins m_inner by itself. They therefore work wherever the calling thread
 * currently is.
 */
#include "NetNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vxtest {

namespace {

// Looks in fixed folders, not in PATH, and the first executable match wins. An empty result makes
// run() return false.
std::string findTool(const char* name)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string candidate = std::string(folder) + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

std::string findIp()
{
    return findTool("ip");
}

}  // namespace

NetNamespace::NetNamespace()
{
    // Namespaces belong to threads, so the path must be thread-self; /proc/self would give the
    // main thread's namespace.
    m_outer = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_outer < 0) {
        m_why = std::string("cannot open the current namespace: ") + strerror(errno);
        return;
    }
    // Tested before unshare, while there is still nothing to undo.
    if (findIp().empty()) {
        m_why = "iproute2's ip is not installed";
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        m_why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return;
    }
    m_inner = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_inner < 0) {
        m_why = std::string("cannot open the new namespace: ") + strerror(errno);
        // The thread is already in the new namespace here and must be taken back, as the object
        // reports failure.
        setns(m_outer, CLONE_NEWNET);
        return;
    }
    // setUp() needs ok(), so it can run only once m_inner is set. On failure m_inner is reset,
    // which turns ok() false.
    if (!setUp("lo")) {
        m_why = "cannot bring up the loopback interface";
        leave();
        close(m_inner);
        m_inner = -1;
    }
}

NetNamespace::NetNamespace(const std::string& path)
{
    m_outer = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_outer < 0) {
        m_why = std::string("cannot open the current namespace: ") + strerror(errno);
        return;
    }
    m_inner = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_inner < 0) {
        m_why = "cannot open " + path + ": " + strerror(errno);
        return;
    }
    if (!enter()) {
        m_why = "cannot join " + path + ": " + strerror(errno);
        close(m_inner);
        m_inner = -1;
    }
}

// The thread goes back first, because leave() needs m_outer open.
NetNamespace::~NetNamespace()
{
    leave();
    if (m_inner >= 0)
        close(m_inner);
    if (m_outer >= 0)
        close(m_outer);
}

bool NetNamespace::enter()
{
    return m_inner >= 0 && setns(m_inner, CLONE_NEWNET) == 0;
}

bool NetNamespace::leave()
{
    return m_outer >= 0 && setns(m_outer, CLONE_NEWNET) == 0;
}

bool NetNamespace::ip(const std::vector<std::string>& arguments)
{
    return run(findIp(), arguments);
}

bool NetNamespace::nft(const std::vector<std::string>& arguments)
{
    return run(findTool("nft"), arguments);
}

// getpid() is evaluated here in the parent, so the path names the process that holds to.m_inner.
// The ip child could not use its own descriptor, which closes on exec.
bool NetNamespace::moveInterface(const std::string& interface, const NetNamespace& to)
{
    // The other namespace by the descriptor this process holds for it.
    return to.ok() &&
           ip({"link", "set", interface, "netns",
               "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(to.m_inner)});
}

bool NetNamespace::run(const std::string& program, const std::vector<std::string>& arguments)
{
    if (!ok() || program.empty())
        return false;
    // The entries point into program and arguments without copying; both outlive the fork and
    // exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child joins the namespace itself, so it can never configure any other one and the
    // calling thread stays where it is.
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (setns(m_inner, CLONE_NEWNET) == 0)
            execv(program.c_str(), argv.data());
        // Reached when setns or execv failed; the parent sees a non-zero status and returns false.
        // _exit keeps the child from running the test's exit handlers or flushing its copied
        // buffers.
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait, which is then repeated; giving up would leave the child
    // unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool NetNamespace::addVethPair(const std::string& name, const std::string& peer)
{
    return ip({"link", "add", name, "type", "veth", "peer", "name", peer});
}

bool NetNamespace::addAddress(const std::string& interface, const std::string& addressWithPrefix)
{
    return ip({"addr", "add", addressWithPrefix, "dev", interface});
}

bool NetNamespace::setUp(const std::string& interface)
{
    return ip({"link", "set", interface, "up"});
}

bool NetNamespace::addDefaultRoute(const std::string& interface, const std::string& gateway)
{
    return ip({"route", "add", "default", "via", gateway, "dev", interface});
}

}  // namespace vxtest
