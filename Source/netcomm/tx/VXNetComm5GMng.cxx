#include "VXNetComm5GMng.h"

namespace {
const int kWeakSignal = -75;
}

int CVXNetComm5GMng::isSendStream(const char* address)
{
    int send = 1;
    if (address != nullptr)
        m_receivers.First([&](const Receiver& r) { return r.strAddr == address; },
                          [&](const Receiver& r) {
                              const bool relay = r.cProductType == '2' || r.cProductType == '3';
                              send = r.s32WifiSignal5 < kWeakSignal && !relay ? 0 : 1;
                          });
    return send;
}

int CVXNetComm5GMng::SetLossRate(void* pReport)
{
    return m_receivers.StoreLossReport(pReport);
}

void CVXNetComm5GMng::UpdateReceiver(const Receiver& receiver)
{
    m_receivers.Update(receiver);
}

void CVXNetComm5GMng::RemoveAllReceivers()
{
    m_receivers.Clear();
}

bool CVXNetComm5GMng::GetReceiver(const char* address, Receiver* receiver)
{
    return m_receivers.Get(address, receiver);
}
