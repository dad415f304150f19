/*
 * Turns what fw_printenv prints into one script for fw_setenv: a removal line for each name
 * present but not wanted, then an assignment for each wanted variable.
 */
#include "BootEnv.h"

#include "vx_exec.h"
#include "vx_path.h"

#include <fstream>
#include <sstream>

bool vxtest::setBootEnv(const std::map<std::string, std::string>& variables)
{
    std::string printed;
    if (vx_exec_capture({"fw_printenv"}, &printed) != 0)
        return false;
    // A script line "name=value" sets a variable, "name=" removes it.
    std::ostringstream script;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        // A line without '=' is taken whole as the name, since find() then gives npos; an empty
        // line gives no name and is passed over.
        std::string name = line.substr(0, line.find('='));
        if (!name.empty() && variables.count(name) == 0)
            script << name << "=\n";
    }
    for (const auto& variable : variables)
        script << variable.first << "=" << variable.second << "\n";
    std::string scriptPath = vx_path("/tmp/bootenv.script");
    std::ofstream(scriptPath, std::ios::trunc) << script.str();
    return vx_exec_argv({"fw_setenv", "-s", scriptPath}) == 0;
}
