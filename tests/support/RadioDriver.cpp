/*
 * Runs sim/radiod as a child for the life of the object and shares figures with it through small
 * text files under /sim/radio in the box root, one file for each figure. set changes only those
 * files; a separate short run of the same program with "write" then brings the driver's own files
 * up to date, which is why setFigures ends with rewrite.
 */
#include "RadioDriver.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

namespace vxtest {

namespace {

const std::string kRadiod = std::string(VX_SIM_DIR) + "/radiod";

}  // namespace

RadioDriver::RadioDriver(const BoxRoot& box)
    : m_box(box), m_driver(kRadiod, {box.dir()}, Program::Run::HostTool)
{
    m_ok = m_driver.start() && m_driver.waitOutput("radiod: ready", std::chrono::seconds(30));
    if (!m_ok)
        m_why = "sim/radiod did not start: " + m_driver.errors();
}

RadioDriver::~RadioDriver()
{
    // Its watch on the driver file ends with it; a kill would leave that running.
    m_driver.signal(SIGTERM);
    int status = 0;
    m_driver.waitExit(std::chrono::seconds(30), &status);
}

void RadioDriver::set(const std::string& iface, const std::string& figure,
                      const std::string& value) const
{
    m_box.writeFile("/sim/radio/" + iface + "/" + figure, value + "\n");
}

std::string RadioDriver::get(const std::string& iface, const std::string& figure) const
{
    std::string value = m_box.readFile("/sim/radio/" + iface + "/" + figure);
    // Takes off the one newline that set appends, so a value reads back as it was given.
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

bool RadioDriver::setFigures(const std::string& rxRate, const std::string& channelLoad) const
{
    set("wlan1", "rx_rate", rxRate);
    set("wlan1", "clm", channelLoad);
    return rewrite();
}

bool RadioDriver::rewrite() const
{
    const std::string command = "'" + kRadiod + "' write '" + m_box.dir() + "'";
    // system returns a wait status, which is 0 only when the command ran and exited with 0.
    return std::system(command.c_str()) == 0;
}

}  // namespace vxtest
