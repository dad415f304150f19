#include "VXNetCommMng.h"

#include "VXNetCfgMng.h"
#include "vx_log.h"

#include <string.h>

namespace {
const char* const kLogger = "sys.netcommmng";
}

int CVXNetCommMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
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
    CMutexLocker lock(m_mutex);
    for (const Receiver& receiver : m_receivers)
        if (receiver.u32DevNo == u32DevNo)
            return receiver.u8SendBy2_4g;
    return 0;
}

int CVXNetCommMng::SetLossRate(void* pReport)
{
    if (pReport == nullptr)
        return 0;
    const vx_lossrate_report_t* report = static_cast<const vx_lossrate_report_t*>(pReport);
    const std::string address(report->szAddr, strnlen(report->szAddr, sizeof(report->szAddr)));
    CMutexLocker lock(m_mutex);
    for (Receiver& receiver : m_receivers)
        if (receiver.strAddr == address)
            receiver.u32LossRate = report->u32LossRate;
    return 0;
}

int CVXNetCommMng::SetMcs(uint32_t u32Mcs)
{
    if (u32Mcs == 0 || u32Mcs > 4)
        return -1;
    {
        CMutexLocker lock(m_mutex);
        m_u32Mcs = u32Mcs;
    }
    return CVXNetCfgMng::instance()->SetBroadcastMcs(int(u32Mcs));
}

void CVXNetCommMng::UpdateReceiver(const Receiver& receiver)
{
    CMutexLocker lock(m_mutex);
    for (Receiver& known : m_receivers)
        if (known.strAddr == receiver.strAddr) {
            known = receiver;
            return;
        }
    m_receivers.push_back(receiver);
}

void CVXNetCommMng::RemoveAllReceivers()
{
    CMutexLocker lock(m_mutex);
    m_receivers.clear();
}

bool CVXNetCommMng::GetReceiver(const char* address, Receiver* receiver)
{
    CMutexLocker lock(m_mutex);
    for (const Receiver& known : m_receivers)
        if (address != nullptr && known.strAddr == address) {
            *receiver = known;
            return true;
        }
    return false;
}
