/*
 * Opens a media sender for each receiver of a setting and decides from stored records whether a
 * receiver gets the stream. Init remembers the addresses whose sender was created, and CleanUp
 * destroys those. The records are separate: Init does not fill them and CleanUp does not clear
 * them, so isSendStream depends on what UpdateReceiver stored.
 */
#include "VXNetComm5GMng.h"

#include "StreamRequests.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcomm5gmng";
const int kWeakSignal = -75;
const char* const kReceiversSetting = "/sim/unicast_receivers";
const uint16_t kMediaPort = 40005;
}  // namespace

int CVXNetComm5GMng::GetConnetStatus(int* status)
{
    if (status == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    *status = 0;  // no 5 GHz session is connected until the sessions are built
    return 0;
}

int CVXNetComm5GMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    // Advances for each valid line, even when its sender fails: if the second of three fails, the
    // third still gets number 2.
    uint32_t devNo = 0;
    for (const StreamRequest& request : RequestedStreams(kReceiversSetting, kLogger)) {
        if (CVXMediaTransMng::instance()->CreateSenderForH265(
                0, request.address.c_str(), kMediaPort, devNo++, request.streamType, 1) != 1)
            continue;
        VX_LOG(kLogger, VX_LOG_DEBUG, "stream to %s:%u, stream type %d", request.address.c_str(),
               unsigned(kMediaPort), int(request.streamType));
        m_sinkAddrs.push_back(request.address);
    }
    m_u8Inited = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetComm5GMng Init OK");
    return 1;
}

int CVXNetComm5GMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    // First argument and port must match those given at creation in Init.
    for (const std::string& address : m_sinkAddrs)
        CVXMediaTransMng::instance()->DestroySenderV2(0, address.c_str(), kMediaPort);
    m_sinkAddrs.clear();
    m_u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetComm5GMng CleanUp OK");
    return 1;
}

int CVXNetComm5GMng::isSendStream(const char* address)
{
    // The default is to send, so a null or unknown address gives 1.
    int send = 1;
    if (address != nullptr)
        m_receivers.First([&](const Receiver& r) { return r.strAddr == address; },
                          [&](const Receiver& r) {
                              const bool relay = r.cProductType == '2' || r.cProductType == '3';
                              // The limit itself still sends: -75 gives 1, -76 gives 0 unless the
                              // product type is '2' or '3'.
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
