#include "VXInputMng.h"

#include "VXCodecMng.h"
#include "VXNetCommMng.h"
#include "ss_sim.h"
#include "vx_log.h"
#include "vx_soc.h"

#include <pthread.h>
#include <securec.h>

#include <chrono>

namespace {

const char* const kLogger = "sys.inputmng";
const auto kPollPeriod = std::chrono::milliseconds(200);
const uint32_t kSourcePresent = 1;

// The video modes that name a picture size, rate and scan.
const uint32_t kViModes[] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 35, 36,
                             46, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 59, 60, 61, 62};

// The video mode of an input; 0 when none describes it.
uint32_t ViModeOf(const _vx_sysmnginput_info& stInfo)
{
    for (uint32_t u32Mode : kViModes) {
        uint32_t u32Width = 0, u32Height = 0, u32Fps = 0, u32Interlaced = 0;
        if (vx_interface_codec_resolution2sizeInfo(u32Mode, &u32Width, &u32Height, &u32Fps,
                                                   &u32Interlaced) != 0)
            continue;
        if (u32Width == stInfo.u32Width && u32Height == stInfo.u32Height &&
            u32Fps == stInfo.u32FrameRate && (u32Interlaced == 1) == (stInfo.u32Interlaced == 1))
            return u32Mode;
    }
    return 0;
}

// The input the simulated board presents now.
_vx_sysmnginput_info BoardInput()
{
    sssim::InputMode stMode = sssim::input_mode();
    _vx_sysmnginput_info stInfo;
    memset_s(&stInfo, sizeof(stInfo), 0, sizeof(stInfo));
    stInfo.u32Width = stMode.width;
    stInfo.u32Height = stMode.height;
    stInfo.u32FrameRate = stMode.rate;
    stInfo.u32Interlaced = stMode.interlaced ? 1 : 0;
    stInfo.u32VideoType = VX_VIDEO_SOURCE_HDMI;
    return stInfo;
}

bool SameInput(const _vx_sysmnginput_info& a, const _vx_sysmnginput_info& b)
{
    return a.u32Width == b.u32Width && a.u32Height == b.u32Height &&
           a.u32FrameRate == b.u32FrameRate && a.u32Interlaced == b.u32Interlaced &&
           a.u32VideoType == b.u32VideoType;
}

}  // namespace

CVXInputMng::~CVXInputMng()
{
    CleanUp();
}

int CVXInputMng::Init(const char* board)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "board:%s", board != nullptr ? board : "");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning)
        return 1;
    m_bRunning = true;
    m_worker = std::thread(&CVXInputMng::_run, this);
    return 1;
}

int CVXInputMng::CleanUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRunning = false;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    return 1;
}

void CVXInputMng::_applyInput(const _vx_sysmnginput_info& stInfo)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "input %ux%u%c%u", stInfo.u32Width, stInfo.u32Height,
           stInfo.u32Interlaced == 1 ? 'i' : 'p', stInfo.u32FrameRate);
    CVXNetCommMng::instance()->SetInputInfo(kSourcePresent, ViModeOf(stInfo));
    CVXCodecMng::instance()->SetVideoInputInfo(&stInfo, sizeof(stInfo), 0);
}

void CVXInputMng::_run()
{
    pthread_setname_np(pthread_self(), "VXInputMng");
    bool bApplied = false;
    _vx_sysmnginput_info stApplied = {};
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_bRunning) {
        lock.unlock();
        _vx_sysmnginput_info stNow = BoardInput();
        if (!bApplied || !SameInput(stNow, stApplied)) {
            _applyInput(stNow);
            stApplied = stNow;
            bApplied = true;
        }
        lock.lock();
        m_wake.wait_for(lock, kPollPeriod, [this] { return !m_bRunning; });
    }
}
