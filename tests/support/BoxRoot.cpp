/*
 * Makes a temporary folder, has sim/mkboxroot fill it and points VX_ROOT at it until the
 * destructor restores the old value. Files are reached by putting the folder in front of the box
 * path, and the command log is one of them: commands() splits it into lines and clearCommands()
 * empties it.
 */
#include "BoxRoot.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vxtest {

std::string readHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that did not open puts nothing into the stream, so the result is empty.
    text << in.rdbuf();
    return text.str();
}

BoxRoot::BoxRoot()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vxbox.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary box root in " + pattern);
    m_dir = pattern;
    std::string command = std::string("VX_LOGO_DIR='") + VX_LOGO_DIR + "' '" + VX_SIM_DIR +
                          "/mkboxroot' '" + m_dir + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sim/mkboxroot failed for " + m_dir);

    // Reached only once the root is made, so a throw above leaves VX_ROOT as it was. The flag
    // tells an unset variable from an empty one.
    if (const char* previous = std::getenv("VX_ROOT")) {
        m_hadPreviousRoot = true;
        m_previousRoot = previous;
    }
    setenv("VX_ROOT", m_dir.c_str(), 1);
}

BoxRoot::~BoxRoot()
{
    if (m_hadPreviousRoot)
        setenv("VX_ROOT", m_previousRoot.c_str(), 1);
    else
        unsetenv("VX_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void BoxRoot::writeFile(const std::string& boxPath, const std::string& content) const
{
    // Lets a test write into a folder that the root does not have yet.
    std::filesystem::create_directories(std::filesystem::path(path(boxPath)).parent_path());
    std::ofstream out(path(boxPath), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string BoxRoot::readFile(const std::string& boxPath) const
{
    return readHostFile(path(boxPath));
}

void BoxRoot::clearCommands() const
{
    writeFile("/var/log/commands.log", "");
}

std::vector<std::string> BoxRoot::commands() const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile("/var/log/commands.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace vxtest
