#include "VXNetComm5GMng.h"

#include "VXNetCommMng.h"

#include <string.h>

namespace {
const int kWeakSignal = -75;
}

int CVXNetComm5GMng::isSendStream(const char* address)
{
    if (address == nullptr)
        return 1;
    CMutexLocker lock(m_mutex);
    for (const Receiver& receiver : m_receivers) {
        if (receiver.strAddr != address)
            continue;
        const bool relay = receiver.cProductType == '2' || receiver.cProductType == '3';
        return receiver.s32WifiSignal5 < kWeakSignal && !relay ? 0 : 1;
    }
    return 1;
}

int CVXNetComm5GMng::SetLossRate(void* pReport)
{
    if (pReport == nullptr)
        return 0;
    const vx_lossrate_report_t* report = static_cast<const vx_lossrate_report_t*>(pReport);
    const std::string address(report->szAddr, strnlen(report->szAddr, sizeof(report->szAddr)));
    // Under the lock: the keepalive handlers read the figures on the session threads.
    CMutexLocker lock(m_mutex);
    for (Receiver& receiver : m_receivers)
        if (receiver.strAddr == address)
            receiver.u32LossRate = report->u32LossRate;
    return 0;
}

void CVXNetComm5GMng::UpdateReceiver(const Receiver& receiver)
{
    CMutexLocker lock(m_mutex);
    for (Receiver& known : m_receivers)
        if (known.strAddr == receiver.strAddr) {
            known = receiver;
            return;
        }
    m_receivers.push_back(receiver);
}

void CVXNetComm5GMng::RemoveAllReceivers()
{
    CMutexLocker lock(m_mutex);
    m_receivers.clear();
}

bool CVXNetComm5GMng::GetReceiver(const char* address, Receiver* receiver)
{
    CMutexLocker lock(m_mutex);
    for (const Receiver& known : m_receivers)
        if (address != nullptr && known.strAddr == address) {
            *receiver = known;
            return true;
        }
    return false;
}
