#ifndef VX_PATH_H
#define VX_PATH_H

#include <string>

// Every absolute path of the box goes through vx_path(). On the box VX_ROOT is unset and the
// path is returned unchanged; on a PC the simulated box root named by VX_ROOT is put in front.
// Relative paths are returned unchanged. Log texts keep the box path.
std::string vx_path(const std::string& boxPath);

// The box path of a host path inside the box root (the reverse of vx_path()); any other path
// is returned unchanged. For paths the system hands back, such as a socket peer's address.
std::string vx_box_path(const std::string& hostPath);

// The box root directory, or an empty text on the box.
std::string vx_box_root();

// Whether this program may run here. A build for the simulated platform needs a box root: run
// without one on a PC, the firmware would drive the host's own reboot and network commands.
// VX_ROOT must name a folder that holds the box's shell (bin/sh). Prints the reason to standard
// error when it may not.
bool vx_box_root_check(const char* program);

#endif
