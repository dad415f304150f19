/*
 * Settles which transport the transmitter runs and starts or ends the matching side. Init takes
 * the mode from the factory record, then either starts the 5 GHz session manager in the caller's
 * thread or starts a worker that goes through _handleSetModeResult until the broadcast sender
 * exists. m_mutex guards the mode and the sender flag, m_waitMutex with m_wake serves the worker's
 * sleep, and the other managers are called with neither held. CleanUp joins the worker before it
 * looks at the sender flag, so no late attempt can create a sender behind it.
 */
#include "VXNetCfgMng.h"

#include "VXMediaTransMng.h"
#include "VXNetComm5GMng.h"
#include "vx_log.h"
#include "vx_netcfg_mode_result.h"
#include "vx_param.h"
#include "vx_param_def.h"

#include <net/if.h>
#include <sys/prctl.h>

#include <chrono>

namespace {
const char* const kLogger = "sys.netcfgmng";
const char* const kBroadcastInterface = "wlan1";
const auto kFirstTry = std::chrono::milliseconds(100);
// Waits add up with kFirstTry: attempts start about 0.1, 1.1 and 2.1 s after the thread does, so
// an interface that appears at 1.5 s is picked up by the third.
const auto kRetry = std::chrono::seconds(1);
}  // namespace

int CVXNetCfgMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    _vx_param_networkinfo network = {};
    // After a failed read the mode keeps its value: 0, unless SetTransMode ran before Init.
    if (vx_param_get(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &network, sizeof(network)) ==
        0) {
        CMutexLocker lock(m_mutex);
        // Only 1 selects broadcast; a stored 2 becomes 0, unicast.
        m_s32TransMode = network.transmode == 1 ? 1 : 0;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng Init OK");
    m_u8Inited = 1;
    int mode = -1;
    GetTransMode(&mode);
    if (mode == 0) {
        CVXNetComm5GMng::instance()->Init();
    } else {
        // Set before the thread is made, because ThreadProc ends at once when it finds the flag
        // false.
        m_bRunning = true;
        m_thread = std::thread(&CVXNetCfgMng::ThreadProc, this);
    }
    return 1;
}

int CVXNetCfgMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    {
        // Changing the flag under the wait mutex keeps the worker from testing it, missing the
        // notification and sleeping out its full wait.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bRunning = false;
    }
    m_wake.notify_all();
    // False in unicast mode, where no thread was made. A worker that already ended by itself must
    // still be joined.
    if (m_thread.joinable())
        m_thread.join();
    // The broadcast sender reads the AV buffer channel: it goes before the channels do.
    bool created;
    {
        CMutexLocker lock(m_mutex);
        created = m_bBroadcastSender;
        m_bBroadcastSender = false;
    }
    if (created)
        CVXMediaTransMng::instance()->DestroyBroadcastSender();
    CVXNetComm5GMng::instance()->CleanUp();
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

void CVXNetCfgMng::ThreadProc()
{
    prctl(PR_SET_NAME, "CVXNetCfgMng", 0, 0, 0);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    auto wait = kFirstTry;
    while (m_bRunning) {
        // True only when CleanUp cleared the flag; a time-out gives false and leads to the next
        // attempt.
        if (m_wake.wait_for(lock, wait, [this] { return !m_bRunning; }))
            break;
        wait = kRetry;
        // Released during the attempt so that CleanUp can clear the flag meanwhile; its join still
        // waits for the attempt to end.
        lock.unlock();
        const int mode = 1;
        const bool done = if_nametoindex(kBroadcastInterface) != 0 &&
                          _handleSetModeResult(&mode, sizeof(mode)) == 1;
        lock.lock();
        if (done)
            break;
    }
}

int CVXNetCfgMng::_handleSetModeResult(const void* result, uint32_t size)
{
    int mode = 0;
    if (!vx_netcfg_read_mode_result(result, size, &mode, kLogger))
        return 0;
    if (mode == 0)
        return CVXNetComm5GMng::instance()->Init();
    const int created =
        CVXMediaTransMng::instance()->CreateBroadcastSender(CVXNetComm5GMng::GetConnetStatus);
    CMutexLocker lock(m_mutex);
    // The OR keeps an earlier success: a later call that creates nothing does not clear the flag.
    m_bBroadcastSender = m_bBroadcastSender || created == 1;
    return created;
}

int CVXNetCfgMng::GetTransMode(int* mode)
{
    if (mode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    *mode = m_s32TransMode;
    return 0;
}

int CVXNetCfgMng::SetTransMode(int mode)
{
    if (mode != 0 && mode != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    bool leavingBroadcast;
    {
        CMutexLocker lock(m_mutex);
        // Worked out before the old mode is overwritten. Only 1 to 0 counts; going from 0 to 1
        // just stores the value and starts no worker.
        leavingBroadcast = m_s32TransMode == 1 && mode == 0;
        m_s32TransMode = mode;
        if (leavingBroadcast)
            m_bBroadcastSender = false;
    }
    if (leavingBroadcast)
        CVXMediaTransMng::instance()->DestroyBroadcastSender();
    return 0;
}

int CVXNetCfgMng::SetBroadcastMcs(int mcs)
{
    int mode = 0;
    GetTransMode(&mode);
    if (mode == 0 || mcs <= 0 || mcs >= 5) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set broadcast mcs(%d) failed, trans mode:%d", mcs, mode);
        return -1;
    }
    CVXMediaTransMng::instance()->SetBroadcastMcs(mcs);
    return 0;
}
