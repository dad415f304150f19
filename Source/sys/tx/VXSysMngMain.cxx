// The transmitter's process frame: prepares the process, loads the parameter groups, brings the
// managers up in order, idles until a signal asks it to stop, and brings them down again.

#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "VXInputMng.h"
#include "VXIpcMng.h"
#include "VXMcuMng.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "VXNetCommMng.h"
#include "VXPcMng.h"
#include "VXRtmpMng.h"
#include "vx_log.h"
#include "vx_param.h"
#include "vx_path.h"
#include "vx_sysframe.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char* const kLogger = "sys.main";
const char* const kVersion = "v1.0.1.6";
const char* const kLogConfig = "/opt/vxfs/cfg/log/vxsys.cfg";
// 10 MiB (10 * 1024 * 1024 bytes).
const rlim_t kStackLimit = 0xA00000;
const unsigned kPollSeconds = 2;

// With VX_SIGNAL_ONCE the first SIGINT, SIGQUIT or SIGTERM asks for an orderly stop and a second
// of the same kind takes the default action, which ends the process even if the shutdown hangs.
void InstallSignalHandlers()
{
    vx_sysframe_catch_signal(SIGINT, VX_SIGNAL_ONCE);
    vx_sysframe_catch_signal(SIGQUIT, VX_SIGNAL_ONCE);
    vx_sysframe_catch_signal(SIGTERM, VX_SIGNAL_ONCE | VX_SIGNAL_BACKTRACE);
    // A write to a connection the peer has closed then fails with EPIPE instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    vx_sysframe_catch_signal(SIGSEGV, VX_SIGNAL_ONCE | VX_SIGNAL_BACKTRACE);
    vx_sysframe_catch_signal(SIGABRT, VX_SIGNAL_ONCE | VX_SIGNAL_BACKTRACE);
}

// Takes signals until the queue gives 0. It logs, which a handler must not do, so it is called
// from the main thread.
void LogReceivedSignals()
{
    while (int sig = vx_sysframe_take_signal())
        VX_LOG(kLogger, VX_LOG_ERROR, "\nReceived Signal %d\n", sig);
}

// The buffer manager comes first because the other managers reach the frame channels through it.
void InitManagers()
{
    CVXAVBufMng::instance()->Init();
    CVXMcuMng::instance()->Init();
    CVXPcMng::instance()->Init();
    CVXNetCfgMng::instance()->Init();
    CVXNetCommMng::instance()->Init();
    CVXMediaTransMng::instance()->Init();
    CVXCodecMng::instance()->Init();
    CVXRtmpMng::instance()->Init();
    CVXInputMng::instance()->Init("H00");
    CVXIpcMng::instance()->Init();
}

// The exact reverse of InitManagers, with the codec manager stopped before it is cleaned up. The
// buffer manager goes last, as channel handles have to be closed by their owners before its
// CleanUp.
void CleanUpManagers()
{
    CVXIpcMng::instance()->CleanUp();
    CVXInputMng::instance()->CleanUp();
    CVXRtmpMng::instance()->CleanUp();
    CVXCodecMng::instance()->Stop();
    CVXCodecMng::instance()->CleanUp();
    CVXMediaTransMng::instance()->CleanUp();
    CVXNetCommMng::instance()->CleanUp();
    CVXNetCfgMng::instance()->CleanUp();
    CVXPcMng::instance()->CleanUp();
    CVXMcuMng::instance()->CleanUp();
    CVXAVBufMng::instance()->CleanUp();
}

}  // namespace

int main(int, char**)
{
    // Runs before anything here opens a descriptor, or a file could already have taken 0, 1 or 2.
    vx_sysframe_keep_std_fds();
    if (!vx_box_root_check("transmitter"))
        return 2;

    (void)nice(-5);
    vx_log_init(kLogConfig);
    InstallSignalHandlers();
    vx_sysframe_name_thread("CVXSysMngMain");
    // Only the soft limit is finite: the main thread's stack may grow to 10 MiB, and child
    // processes inherit both values.
    struct rlimit stack = {kStackLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_STACK, &stack);

    VX_LOG(kLogger, VX_LOG_ERROR,
           "============= welcome using 4826(TX), Version: %s [%s %s] =============", kVersion,
           __DATE__, __TIME__);

    vx_param_register_groups();
    vx_param_init(VX_PARAM_GROUP_FACTORY);
    vx_param_init(VX_PARAM_GROUP_DEVICE);
    vx_param_init(VX_PARAM_GROUP_CODEC);
    vx_param_init(VX_PARAM_GROUP_VERSION);
    vx_param_init(VX_PARAM_GROUP_FACTORY);

    InitManagers();

    // A signal handled on this thread cuts the sleep short. One handled on another thread, or just
    // between the check and the sleep, is noticed when the sleep ends, at most 2 seconds later.
    while (!vx_sysframe_exit_requested())
        sleep(kPollSeconds);
    LogReceivedSignals();

    VX_LOG(kLogger, VX_LOG_ERROR, "=======exit sytem!!!=======");
    CleanUpManagers();
    // Comes after the managers, whose CleanUp still writes log lines.
    vx_log_uninit();
    return 0;
}
