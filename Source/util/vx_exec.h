#ifndef VX_EXEC_H
#define VX_EXEC_H

#include <sys/types.h>

#include <string>
#include <vector>

// Running programs without a shell. Outside text (SSIDs, pass phrases, serial numbers,
// addresses) goes into argv as it is: no shell ever reads it.
//
// argv[0] names the program: a box path (put through vx_path()), or a bare name looked up in
// the command folders of the box. With a box root (VX_ROOT) the only command folder is
// $VX_ROOT/bin, and the child's environment is PATH=$VX_ROOT/bin and VX_ROOT alone, so that
// nothing of the host is ever run by accident. Children keep only descriptors 0-2.
//
// A program that cannot be started (no such program, not executable) is reported by the
// starting call itself, with errno telling why (ENOENT when it was not found).

// Starts the program; stdoutFd, when not -1, becomes its standard output. Returns the child's
// process id, or -1 when it could not be started.
pid_t vx_spawn(const std::vector<std::string>& argv, int stdoutFd = -1);

// Starts the program detached from the caller's terminal and files: its standard input, output
// and error are the box's /dev/null. Returns the child's process id, or -1.
pid_t vx_spawn_detached(const std::vector<std::string>& argv);

// Waits until a child of vx_spawn() has ended, repeating interrupted waits. Returns 0 with the
// wait status (as waitpid() gives it) in *status, or -1 when the wait failed.
int vx_wait_status(pid_t pid, int* status);

// Waits for a child of vx_spawn(). Returns its exit status (0-255), or -1 when it was ended by
// a signal or the wait failed.
int vx_wait_child(pid_t pid);

// Reaps a child that nobody waits for once it ends, so it does not stay a zombie.
void vx_reap_later(pid_t pid);

// Runs the program and waits; its standard output is read through a pipe until the end and
// appended to *output, or dropped when output is null (the child never blocks on a full pipe).
// Returns the wait status (as waitpid() gives it), or -1 when it could not be started (errno
// tells why) or waited for.
int vx_run(const std::vector<std::string>& argv, std::string* output);

// Runs the program and waits: its exit status, or -1 (not started, killed, wait failed). When
// stdoutPath is not empty its standard output goes to that host file, created or truncated.
int vx_exec_argv(const std::vector<std::string>& argv, const std::string& stdoutPath = "");

// Runs the program and waits, its standard output in *output (replaced): its exit status, or
// -1 (not started, killed, wait failed).
int vx_exec_capture(const std::vector<std::string>& argv, std::string* output);

#endif
