/*
 * Holds the state of the 2.4 GHz side: senders opened from a setting, receiver records, the video
 * input state and the broadcast MCS. m_mutex guards the input state, the MCS and the sink
 * addresses, while the receiver table has its own lock. Neither is held while another manager is
 * called. Init and CleanUp leave the records alone.
 */
#include "VXNetCommMng.h"

#include "StreamRequests.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcommmng";
const char* const kReceiversSetting = "/sim/receivers_24g";
const uint16_t kSessionPort = 40006;
}  // namespace

int CVXNetCommMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    uint32_t devNo = 0;
    for (const StreamRequest& request : RequestedStreams(kReceiversSetting, kLogger)) {
        if (CVXMediaTransMng::instance()->CreateSenderForH265(
                0, request.address.c_str(), kSessionPort, devNo++, request.streamType, 1) == 1) {
            // Taken only after the sender exists, so the media manager is not called under this
            // lock.
            CMutexLocker lock(m_mutex);
            m_sinkAddrs.push_back(request.address);
        }
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXNetCommMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    std::vector<std::string> addresses;
    {
        CMutexLocker lock(m_mutex);
        // Emptying the list in one step lets the senders be destroyed without the lock. From here
        // KnowsReceiver no longer matches these addresses through the list.
        addresses.swap(m_sinkAddrs);
    }
    for (const std::string& address : addresses)
        CVXMediaTransMng::instance()->DestroySenderV2(0, address.c_str(), kSessionPort);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

int CVXNetCommMng::GetInputInfo(uint32_t* pu32VidSrcStatus, uint32_t* pu32ViMode)
{
    if (pu32VidSrcStatus == nullptr || pu32ViMode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param.");
        return -1;
    }
    // Both values are copied under one lock, so a status is not paired with the mode of another
    // SetInputInfo call.
    CMutexLocker lock(m_mutex);
    *pu32VidSrcStatus = m_u32VidSrcStatus;
    *pu32ViMode = m_u32ViMode;
    return 0;
}

void CVXNetCommMng::SetInputInfo(uint32_t u32VidSrcStatus, uint32_t u32ViMode)
{
    CMutexLocker lock(m_mutex);
    m_u32VidSrcStatus = u32VidSrcStatus;
    m_u32ViMode = u32ViMode;
    VX_LOG(kLogger, VX_LOG_DEBUG, "u32VidSrcStatus:%d u32ViMode:%d", u32VidSrcStatus, u32ViMode);
}

int CVXNetCommMng::_enableSendStreamBy2_4g(uint32_t u32DevNo)
{
    // An unknown device number is not sent to, unlike an unknown address in the 5 GHz manager's
    // isSendStream.
    int send = 0;
    m_receivers.First([&](const Receiver& r) { return r.u32DevNo == u32DevNo; },
                      [&](const Receiver& r) { send = r.u8SendBy2_4g; });
    return send;
}

int CVXNetCommMng::SetLossRate(void* pReport)
{
    return m_receivers.StoreLossReport(pReport);
}

int CVXNetCommMng::SetMcs(uint32_t u32Mcs)
{
    if (u32Mcs == 0 || u32Mcs > 4)
        return -1;
    {
        // The block ends the lock before the configuration manager is called. The value stays
        // stored even if that call reports a failure.
        CMutexLocker lock(m_mutex);
        m_u32Mcs = u32Mcs;
    }
    return CVXNetCfgMng::instance()->SetBroadcastMcs(int(u32Mcs));
}

void CVXNetCommMng::UpdateReceiver(const Receiver& receiver)
{
    m_receivers.Update(receiver);
}

void CVXNetCommMng::RemoveAllReceivers()
{
    m_receivers.Clear();
}

bool CVXNetCommMng::GetReceiver(const char* address, Receiver* receiver)
{
    return m_receivers.Get(address, receiver);
}

bool CVXNetCommMng::KnowsReceiver(const char* address)
{
    if (address == nullptr)
        return false;
    Receiver receiver;
    // Get has released the table's lock when it returns, so it is not held together with m_mutex
    // below.
    if (m_receivers.Get(address, &receiver))
        return true;
    CMutexLocker lock(m_mutex);
    for (const std::string& known : m_sinkAddrs)
        if (known == address)
            return true;
    return false;
}
