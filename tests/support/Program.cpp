/*
 * Starts a child program with its output going to temporary files, and lets a test signal it, wait
 * for it and read what it wrote so far. The constructor creates the files, start() spawns the
 * child onto them, and the waits poll through eventually(). m_pid ties the methods together: it is
 * positive only while there is a child that has not been reaped.
 */
#include "Program.h"

#include "BoxRoot.h"
#include "Emulation.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace vxtest {

namespace {
std::string tempFile(const char* tag)
{
    // mkstemp replaces the X's in place and creates the file, so start() can open it without
    // O_CREAT.
    std::string pattern = std::string("/tmp/vxprog.") + tag + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0)
        close(fd);
    return pattern;
}
}  // namespace

Program::Program(std::string executable, std::vector<std::string> arguments, Run run)
    : m_executable(std::move(executable)),
      m_arguments(std::move(arguments)),
      m_run(run),
      m_outPath(tempFile("out")),
      m_errPath(tempFile("err"))
{
}

Program::~Program()
{
    // After a successful waitExit() m_pid is -1 and nothing is killed. Otherwise the waitpid after
    // SIGKILL keeps a zombie from staying behind.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    unlink(m_outPath.c_str());
    unlink(m_errPath.c_str());
}

bool Program::start()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    // A program of a cross build runs under the same emulator as the test itself.
    std::vector<std::string> words;
    if (m_run == Run::Ours)
        words = emulatorCommand();
    words.push_back(m_executable);
    words.insert(words.end(), m_arguments.begin(), m_arguments.end());
    // Pointers are taken only once words is complete, as a growing vector would move its strings.
    // With an emulator, argv[0] is the emulator and the executable is its argument.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        m_pid = -1;
    return rc == 0;
}

void Program::signal(int sig) const
{
    // The check matters beyond a missing child: kill with -1 would signal every process the user
    // may reach.
    if (m_pid > 0)
        kill(m_pid, sig);
}

bool Program::waitExit(std::chrono::milliseconds timeout, int* status)
{
    if (m_pid <= 0)
        return false;
    auto exited = [&] {
        int raw = 0;
        // WNOHANG returns 0 while the child runs, so the poll goes on. Once reaped, the pid may be
        // reused by the system, so it is forgotten at once.
        if (waitpid(m_pid, &raw, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        if (status)
            *status = raw;
        return true;
    };
    return eventually(exited, timeout, std::chrono::milliseconds(20));
}

bool Program::waitOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    return eventually([&] { return output().find(text) != std::string::npos; }, timeout,
                      std::chrono::milliseconds(20));
}

std::string Program::output() const
{
    return readHostFile(m_outPath);
}

std::string Program::errors() const
{
    return readHostFile(m_errPath);
}

size_t countOf(const std::string& output, const std::string& text)
{
    size_t count = 0;
    // Searching on from at + 1 counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        ++count;
    return count;
}

void stopWithSigint(Program& program, const char* name)
{
    using namespace std::chrono_literals;
    program.signal(SIGINT);
    int status = 0;
    // ASSERT_TRUE returns from this function on a time-out, so status is examined only when the
    // child has ended.
    ASSERT_TRUE(program.waitExit(60s, &status)) << name << " did not end\n" << program.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " status " << status << "\n"
        << program.errors().substr(0, 20000);
}

}  // namespace vxtest
