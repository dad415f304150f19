/*
 * Starts programs from argument lists with posix_spawn, without a shell, and collects their exit
 * codes or output. A name is resolved to a path, the child gets its environment and descriptors,
 * and the caller then waits for it, reads its pipe to the end or leaves the pid to a reaping
 * thread. When vx_box_root() is not empty, the search folder and the child's environment are built
 * from that root.
 */
#include "vx_exec.h"

#include "vx_path.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Empty entries are dropped rather than taken as the current folder: "/bin::/sbin" gives two
// folders.
std::vector<std::string> commandFolders()
{
    std::string root = vx_box_root();
    std::string path;
    if (!root.empty()) {
        path = vx_path("/bin");
    } else {
        const char* env = std::getenv("PATH");
        path = env ? env : "/bin:/usr/bin:/sbin:/usr/sbin";
    }
    std::vector<std::string> folders;
    std::stringstream in(path);
    for (std::string folder; std::getline(in, folder, ':');)
        if (!folder.empty())
            folders.push_back(folder);
    return folders;
}

// A name with a slash is not checked here, so a missing file shows up only when the spawn fails. A
// bare name gives the first executable match, or an empty string, which spawnChild() reports as
// ENOENT.
std::string resolveProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return vx_path(name);
    for (const std::string& folder : commandFolders()) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// The child's environment: the box's own PATH only when running in a box root.
class ChildEnvironment {
public:
    ChildEnvironment()
    {
        std::string root = vx_box_root();
        if (root.empty())
            return;
        m_texts = {"PATH=" + vx_path("/bin"), "VX_ROOT=" + root};
        // The pointers refer to the strings' own storage, so the vector has to be complete before
        // the first one is taken.
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.empty() ? environ : m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

// Where the child's standard output goes: an inherited descriptor, or, detached, all three
// standard descriptors on /dev/null.
struct ChildIo {
    int stdoutFd = -1;
    bool detached = false;
};

pid_t spawnChild(const std::vector<std::string>& argv, const ChildIo& io)
{
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::string program = resolveProgram(argv[0]);
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }

    // argv is constant but posix_spawn() takes writable char pointers, so they point into this
    // copy, which lives until the call returns.
    std::vector<std::string> args(argv);
    std::vector<char*> argPointers;
    for (std::string& arg : args)
        argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
    ChildEnvironment env;
    std::string devNull = vx_path("/dev/null");

    posix_spawn_file_actions_t actions;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    // The actions run in the child in the order they are added: standard output must be on
    // /dev/null before standard error is duplicated from it.
    if (io.detached) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, devNull.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, devNull.c_str(), O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (io.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, io.stdoutFd, STDOUT_FILENO);
    }
    // Comes last because it also closes the descriptor that standard output was just duplicated
    // from.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argPointers.data(), env.get());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns its error number, so it is copied to errno for the callers.
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

}  // namespace

pid_t vx_spawn(const std::vector<std::string>& argv, int stdoutFd)
{
    ChildIo io;
    io.stdoutFd = stdoutFd;
    return spawnChild(argv, io);
}

pid_t vx_spawn_detached(const std::vector<std::string>& argv)
{
    ChildIo io;
    io.detached = true;
    return spawnChild(argv, io);
}

int vx_wait_status(pid_t pid, int* status)
{
    int raw = 0;
    pid_t got;
    do {
        got = waitpid(pid, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid)
        return -1;
    *status = raw;
    return 0;
}

int vx_wait_child(pid_t pid)
{
    // A child ended by a signal has no exit code and gives -1, the same as a failed wait.
    int status = 0;
    if (vx_wait_status(pid, &status) != 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void vx_reap_later(pid_t pid)
{
    // Without a wait the ended child would stay a zombie; the detached thread does the waiting so
    // that the caller does not block.
    std::thread([pid] { vx_wait_child(pid); }).detach();
}

int vx_run(const std::vector<std::string>& argv, std::string* output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = vx_spawn(argv, fds[1]);
    // Kept because the close() calls below may change errno.
    int spawnError = errno;
    // The parent's copy of the write end has to go before the loop: while it is open, read() would
    // never report the end of the data.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        errno = spawnError;
        return -1;
    }
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fds[0], chunk, sizeof(chunk));
        if (got > 0) {
            // The pipe is drained even when nobody wants the output, since a child that fills it
            // would block and never exit.
            if (output != nullptr)
                output->append(chunk, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    // Waiting comes after the reading for the same reason. The result is the raw wait status, not
    // the exit code: on Linux exit code 3 comes back as 768, which vx_exec_capture() turns into 3.
    int status = 0;
    return vx_wait_status(pid, &status) == 0 ? status : -1;
}

int vx_exec_argv(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
    // Stays -1 for an empty path, and the child then keeps the parent's standard output.
    int out = -1;
    if (!stdoutPath.empty()) {
        out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return -1;
    }
    pid_t pid = vx_spawn(argv, out);
    if (out >= 0)
        close(out);
    return pid < 0 ? -1 : vx_wait_child(pid);
}

int vx_exec_capture(const std::vector<std::string>& argv, std::string* output)
{
    output->clear();
    int status = vx_run(argv, output);
    if (status < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
