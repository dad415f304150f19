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
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.empty() ? environ : m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

}  // namespace

pid_t vx_spawn(const std::vector<std::string>& argv, int stdoutFd)
{
    if (argv.empty())
        return -1;
    std::string program = resolveProgram(argv[0]);
    if (program.empty())
        return -1;

    std::vector<std::string> args(argv);
    std::vector<char*> argPointers;
    for (std::string& arg : args)
        argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
    ChildEnvironment env;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (stdoutFd >= 0 && stdoutFd != STDOUT_FILENO)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argPointers.data(), env.get());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int vx_wait_child(pid_t pid)
{
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void vx_reap_later(pid_t pid)
{
    std::thread([pid] { vx_wait_child(pid); }).detach();
}

int vx_exec_argv(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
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
