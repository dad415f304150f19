/*
 * Runs shell commands on the host and returns what they print. popen gives a pipe in one direction
 * only, so lines meant for the command's input go through a temporary file that the shell
 * redirects.
 */
#include "HostTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace vxtest {

std::string hostOutput(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char chunk[4096];
    size_t got;
    // When popen fails the pointer is null: the loop is skipped, the result is empty and pclose is
    // not called.
    while (pipe && (got = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0)
        output.append(chunk, got);
    return output;
}

std::vector<std::string> hostLines(const std::string& command,
                                   const std::vector<std::string>& input)
{
    const std::string path = testing::TempDir() + "host_input_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(path);
        for (const std::string& line : input)
            out << line << "\n";
    }
    const std::string output = hostOutput(command + " < '" + path + "'");
    std::remove(path.c_str());
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace vxtest
