/*
 * A worker thread samples the simulated board's input and compares it with the last sample it
 * applied. A new or changed sample is mapped to a video mode, which goes to the session manager,
 * while the full description goes to the codec manager. m_mutex guards the running flag and is
 * released during sampling and delivery, so CleanUp can clear the flag meanwhile.
 */
#include "VXInputMng.h"

#include "VXCodecMng.h"
#include "VXNetCommMng.h"
#include "ss_sim.h"
#include "vx_log.h"

#include <pthread.h>
#include <securec.h>

#include <chrono>

namespace {

const char* const kLogger = "sys.inputmng";
const auto kPollPeriod = std::chrono::milliseconds(200);
const uint32_t kSourcePresent = 1;

// The input the simulated board presents now.
_vx_sysmnginput_info BoardInput()
{
    sssim::InputMode stMode = sssim::input_mode();
    _vx_sysmnginput_info stInfo;
    // Fields not assigned below must read as zero, because the whole struct is later passed on by
    // address and size.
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
    // Assigning to a std::thread that is still joinable terminates the process, so a second Init
    // must not reach the assignment.
    if (m_bRunning)
        return 1;
    m_bRunning = true;
    m_worker = std::thread(&CVXInputMng::_run, this);
    return 1;
}

int CVXInputMng::CleanUp()
{
    {
        // Clearing the flag under the mutex keeps the worker from missing the wake-up between
        // testing it and going to sleep. The join below needs the mutex free, as the worker takes
        // it again after each sample.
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
    // The board's input is an HDMI timing in whole pictures per second.
    vx_inputinfo stTiming = {};
    stTiming.u32Width = stInfo.u32Width;
    stTiming.u32Height = stInfo.u32Height;
    // The mode table counts in 1/100 Hz: 1920x1080 progressive at 60 becomes 6000 and maps to mode
    // 15.
    stTiming.u32Refresh = stInfo.u32FrameRate * 100;
    stTiming.u32Interlaced = stInfo.u32Interlaced;
    stTiming.u32Status = kSourcePresent;
    uint8_t u8ViMode = 0;
    ViInfo2ViMode(&stTiming, &u8ViMode);  // 70 for a timing that no mode names
    CVXNetCommMng::instance()->SetInputInfo(kSourcePresent, u8ViMode);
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
