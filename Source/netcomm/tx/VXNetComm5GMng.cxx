#include "VXNetComm5GMng.h"

#include "VXMediaTransMng.h"
#include "vx_log.h"
#include "vx_path.h"

#include <arpa/inet.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace {
const char* const kLogger = "sys.netcomm5gmng";
const int kWeakSignal = -75;
const char* const kReceiversSetting = "/sim/unicast_receivers";
const uint16_t kMediaPort = 40005;

struct StreamRequest {
    std::string address;
    uint8_t streamType;
};

// The receivers of the setting; a line that is not an IPv4 address and a stream type of 0 or 1
// is logged and skipped.
std::vector<StreamRequest> requestedStreams()
{
    std::vector<StreamRequest> requests;
    std::ifstream in(vx_path(kReceiversSetting));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address;
        int type = -1;
        std::string rest;
        struct in_addr parsed;
        if (!(fields >> address))
            continue;  // an empty line
        if (!(fields >> type) || (fields >> rest) || (type != 0 && type != 1) ||
            inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
            VX_LOG(kLogger, VX_LOG_ERROR, "%s: line skipped, not <IPv4 address> <0|1>",
                   kReceiversSetting);
            continue;
        }
        requests.push_back({address, static_cast<uint8_t>(type)});
    }
    return requests;
}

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
    uint32_t devNo = 0;
    for (const StreamRequest& request : requestedStreams()) {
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
    for (const std::string& address : m_sinkAddrs)
        CVXMediaTransMng::instance()->DestroySenderV2(0, address.c_str(), kMediaPort);
    m_sinkAddrs.clear();
    m_u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetComm5GMng CleanUp OK");
    return 1;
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
