#include "vx_misc.h"

#include "vx_exec.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "util.misc";
}

int vx_system_cmd(const char* command, unsigned char wait)
{
    if (command == nullptr)
        return -1;
    pid_t pid = vx_spawn({"/bin/sh", "-c", command});
    if (pid < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cannot start the shell for: %s", command);
        return -1;
    }
    if (!wait) {
        vx_reap_later(pid);
        return 0;
    }
    int status = vx_wait_child(pid);
    if (status < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "wait pid:%d fail", pid);
        return -1;
    }
    return status == 0 ? 0 : -1;
}

void vx_sync(void)
{
    vx_system_cmd("sync", 1);
}
