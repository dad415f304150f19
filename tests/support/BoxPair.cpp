/*
 * Drives the sim/boxpair script through the shell, with the pair's temporary folder as the handle
 * that each call hands over. The constructor makes the folder and brings the network up; the
 * destructor takes it down again. File calls work on host paths under that folder, while calls
 * that need a box's network enter the namespace whose path the script reports.
 */
#include "BoxPair.h"

#include "BoxRoot.h"
#include "HostTool.h"
#include "NetNamespace.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vxtest {

namespace {

// The boxes get the build's logo pictures, as the demo's do.
std::string boxpair(const std::string& arguments)
{
    return std::string("VX_LOGO_DIR='") + VX_LOGO_DIR + "' '" + VX_SIM_DIR + "/boxpair' " +
           arguments;
}

}  // namespace

BoxPair::BoxPair(Mode mode)
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() replaces the XXXXXX in place, so the string holds
    // the real folder name afterwards.
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vxpair.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder in " + pattern);
    m_dir = pattern;
    const std::string log = m_dir + "/up.log";
    const std::string options = mode == Mode::Broadcast ? " --broadcast" : "";
    int status =
        std::system((boxpair("up '" + m_dir + "'" + options) + " >'" + log + "' 2>&1").c_str());
    // system() gives a wait status, not an exit code, and -1 when no child could be made; success
    // is a normal exit with 0.
    m_ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A failed start is kept for ok() and why() instead of thrown, so that a test can skip. The
    // log is read now because it goes with the folder.
    if (!m_ok)
        m_why = "sim/boxpair up failed: " + readHostFile(log);
}

BoxPair::~BoxPair()
{
    // Also runs after a failed start, and before the folder that it is given is removed.
    std::system((boxpair("down '" + m_dir + "'") + " >/dev/null 2>&1").c_str());
    // The error_code form reports a failed removal here instead of throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string BoxPair::path(const std::string& box, const std::string& boxPath) const
{
    return m_dir + "/" + box + boxPath;
}

std::string BoxPair::readFile(const std::string& box, const std::string& boxPath) const
{
    return readHostFile(path(box, boxPath));
}

void BoxPair::writeFile(const std::string& box, const std::string& boxPath,
                        const std::string& content) const
{
    std::filesystem::create_directories(std::filesystem::path(path(box, boxPath)).parent_path());
    std::ofstream(path(box, boxPath), std::ios::binary | std::ios::trunc) << content;
}

void BoxPair::setInput(const std::string& input, int videoMode, int streamType) const
{
    writeFile("tx", "/sim/video_input", input + "\n");
    // The stream type comes first: setInput("1280x720p60", 14) writes "1 14".
    writeFile("rx1", "/sim/transmitter_stream",
              std::to_string(streamType) + " " + std::to_string(videoMode) + "\n");
}

bool BoxPair::start(Program& program, const std::string& box) const
{
    const char* previous = std::getenv("VX_ROOT");
    // Copied, because the setenv() below may invalidate the pointer that getenv() gave.
    const std::string kept = previous != nullptr ? previous : "";
    const bool started = inNetwork(box, [&] {
        setenv("VX_ROOT", (m_dir + "/" + box).c_str(), 1);
        return program.start();
    });
    // Put back whether or not the start worked, as VX_ROOT belongs to the whole test process.
    if (previous != nullptr)
        setenv("VX_ROOT", kept.c_str(), 1);
    else
        unsetenv("VX_ROOT");
    return started;
}

std::string BoxPair::netns(const std::string& box) const
{
    std::string path = hostOutput(boxpair("netns '" + m_dir + "' " + box));
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

std::string BoxPair::exec(const std::string& box, const std::string& command) const
{
    return hostOutput(boxpair("exec '" + m_dir + "' " + box + " sh -c '" + command + "'"));
}

bool BoxPair::inNetwork(const std::string& box, const std::function<bool()>& work) const
{
    NetNamespace inside(netns(box));
    // work is not called when the namespace was not entered; inside lives until work has returned.
    return inside.ok() && work();
}

bool BoxPair::setLoss(int percent) const
{
    const int status = std::system(
        (boxpair("loss '" + m_dir + "' " + std::to_string(percent)) + " >/dev/null 2>&1").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

BoxPair::LossFigures BoxPair::lossFigures() const
{
    LossFigures figures;
    const std::string text = hostOutput(boxpair("loss '" + m_dir + "'"));
    // "dropped 3 passed 97" gives 3 and 97; text of another form leaves the figures it does not
    // reach at 0.
    std::sscanf(text.c_str(), "dropped %ld passed %ld", &figures.dropped, &figures.passed);
    return figures;
}

}  // namespace vxtest
