// The receiver's process frame: prepares the process, loads the parameter groups, brings the
// managers up in order, idles until a signal asks it to stop, and brings them down again.

#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "VXGuiMng.h"
#include "VXIpcMng.h"
#include "VXMcuMng.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "VXOutputMng.h"
#include "VXPcMng.h"
#include "vx_log.h"
#include "vx_param.h"
#include "vx_path.h"
#include "vx_sysframe.h"

#include <signal.h>
#include <unistd.h>

namespace {

const char* const kLogger = "sys.main";
const char* const kVersion = "v1.0.1.6";
const char* const kLogConfig = "/opt/vxfs/cfg/log/vxsys.cfg";
const unsigned kPollSeconds = 1;

// Every SIGINT, SIGQUIT and SIGTERM only asks the process to stop; SIGSEGV and SIGABRT keep
// their default actions.
void InstallSignalHandlers()
{
    vx_sysframe_catch_signal(SIGINT, 0);
    vx_sysframe_catch_signal(SIGQUIT, 0);
    vx_sysframe_catch_signal(SIGTERM, 0);
    signal(SIGPIPE, SIG_IGN);
}

void LogReceivedSignals()
{
    while (int sig = vx_sysframe_take_signal())
        VX_LOG(kLogger, VX_LOG_ERROR, "\nReceived Signal %d\n", sig);
}

void InitManagers()
{
    CVXAVBufMng::instance()->Init();
    CVXIpcMng::instance()->Init();
    CVXOutputMng::instance()->Init();
    CVXCodecMng::instance()->Init(0);
    CVXCodecMng::instance()->Start(0);
    CVXGuiMng::instance()->Init();
    CVXMcuMng::instance()->Init();
    CVXPcMng::instance()->Init();
    CVXNetCfgMng::instance()->Init();
    CVXMediaTransMng::instance()->Init();
}

void CleanUpManagers()
{
    CVXGuiMng::instance()->CleanUp();
    CVXNetCfgMng::instance()->CleanUp();
    CVXPcMng::instance()->CleanUp();
    CVXMcuMng::instance()->CleanUp();
    CVXCodecMng::instance()->Stop(0);
    CVXCodecMng::instance()->CleanUp(0);
    CVXIpcMng::instance()->CleanUp();
    CVXOutputMng::instance()->CleanUp();
    CVXMediaTransMng::instance()->CleanUp();
    CVXAVBufMng::instance()->CleanUp();
}

}  // namespace

int main(int, char**)
{
    vx_sysframe_keep_std_fds();
    if (!vx_box_root_check("receiver"))
        return 2;

    if (nice(-15) == -1)
        VX_LOG(kLogger, VX_LOG_ERROR, "nice config failure!!!");
    vx_log_init(kLogConfig);
    InstallSignalHandlers();
    vx_sysframe_name_thread("CVXSysMngMain");

    VX_LOG(kLogger, VX_LOG_ERROR,
           "============= welcome using 4805(RX), Version: %s [%s %s] =============", kVersion,
           __DATE__, __TIME__);

    vx_param_register_groups();
    vx_param_init(VX_PARAM_GROUP_DEVICE);
    vx_param_init(VX_PARAM_GROUP_CODEC);
    vx_param_init(VX_PARAM_GROUP_VERSION);
    vx_param_init(VX_PARAM_GROUP_FACTORY);

    InitManagers();

    // The handler only records what arrived: the lines are logged here, as each pass wakes.
    while (!vx_sysframe_exit_requested()) {
        sleep(kPollSeconds);
        LogReceivedSignals();
    }
    LogReceivedSignals();

    VX_LOG(kLogger, VX_LOG_ERROR, "========exit sytem!!!========");
    CleanUpManagers();
    LogReceivedSignals();
    vx_log_uninit();
    return 0;
}
