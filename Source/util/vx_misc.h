#ifndef VX_MISC_H
#define VX_MISC_H

// Runs one command line with the box's shell ("/bin/sh -c"). wait = 1: waits and returns 0 for
// exit status 0, -1 for any other status, a child ended by a signal, a shell that could not be
// started or a failed wait. wait = 0: returns 0 once the child is started (-1 when it could not
// be) and reaps it when it ends.
int vx_system_cmd(const char* command, unsigned char wait);

// Flushes the file systems ("sync").
void vx_sync(void);

#endif
