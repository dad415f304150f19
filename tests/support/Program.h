#ifndef VX_TEST_PROGRAM_H
#define VX_TEST_PROGRAM_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vxtest {

// One of the system's programs, started as a child of the test in the current box root, with
// its standard output and error kept in files. A host tool that a test runs in the background
// (a capture, say) is started the same way, with its arguments and never under the emulator.
class Program {
public:
    enum class Run { Ours, HostTool };

    explicit Program(std::string executable, std::vector<std::string> arguments = {},
                     Run run = Run::Ours);
    ~Program();  // kills the child if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start();
    void signal(int sig) const;
    // Waits for the child to end; false on time-out. status gets the raw wait status. Time-outs
    // are native ones, stretched under the emulator (see Polling.h).
    bool waitExit(std::chrono::milliseconds timeout, int* status);
    // Waits until the standard output holds the text; false on time-out.
    bool waitOutput(const std::string& text, std::chrono::milliseconds timeout) const;

    std::string output() const;
    std::string errors() const;

private:
    std::string m_executable;
    std::vector<std::string> m_arguments;
    Run m_run;
    std::string m_outPath;
    std::string m_errPath;
    pid_t m_pid = -1;
};

// How often a text occurs in a program's output.
size_t countOf(const std::string& output, const std::string& text);

// Stops a running program with SIGINT, as its service manager does, and expects it to end
// within 60 s with exit status 0; a failure names the program and shows its output or errors.
void stopWithSigint(Program& program, const char* name);

}  // namespace vxtest

#endif
