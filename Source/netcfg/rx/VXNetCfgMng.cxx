/*
 * Polls the addresses of two network interfaces on a thread and opens or closes the matching
 * control sessions as the addresses appear and go. Init loads the transport mode and MAC text
 * before it starts the thread, and CleanUp stops the thread before it closes the sessions. In
 * broadcast mode the thread also tries to start broadcast reception until that succeeds. m_mutex
 * guards the addresses, the modes, the MAC text and the started flag, and is not held during calls
 * into the session and transport managers; m_waitMutex serves only the thread's sleep and its
 * stop.
 */
#include "VXNetCfgMng.h"

#include "VXMediaTransMng.h"
#include "VXNetComm5GMng.h"
#include "VXNetCommMng.h"
#include "vx_log.h"
#include "vx_netcfg_mode_result.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_socket.h"

#include <net/if.h>
#include <string.h>
#include <sys/prctl.h>

#include <chrono>

namespace {

const char* const kLogger = "sys.netcfgmng";
const auto kPeriod = std::chrono::milliseconds(100);
const int kRetryPasses = 10;  // a closed session is opened again once a second

const char* const k24GInterface = "br0";
const char* const k5GInterface = "wlan1";

// The interface's address text when it lies in the link's network, else empty. A link whose
// interface is not there (yet) has none, without a log line on every pass.
void readAddress(const char* interface, const char* network, char (&address)[16])
{
    char text[16] = {};
    if (if_nametoindex(interface) == 0 || vx_get_localipaddr(interface, text, sizeof(text)) != 0 ||
        strncmp(text, network, strlen(network)) != 0)
        text[0] = '\0';
    memcpy(address, text, sizeof(address));
}

// The caller holds m_mutex, because address refers to the member itself, which the thread rewrites
// on each pass. The length must be exactly 16; a larger buffer is refused too.
int copyAddress(const char (&address)[16], void* destination, uint32_t length)
{
    if (destination == nullptr || length != sizeof(address)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    memcpy(destination, address, sizeof(address));
    return 0;
}

// Opens the session while its link has an address (again when it stays closed), closes it
// when the address goes.
template <typename Session>
void followLink(bool hadAddress, bool hasAddress, bool retry)
{
    // An address that stays leads to Init only with retry, and one that stays absent does nothing,
    // so CleanUp is called once for each loss.
    Session* session = Session::instance();
    if (hasAddress && (!hadAddress || retry))
        session->Init();
    else if (!hasAddress && hadAddress)
        session->CleanUp();
}

}  // namespace

int CVXNetCfgMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    _vx_param_networkinfo network = {};
    // When the read fails the members keep their values, which on a first Init means mode 0 and an
    // empty MAC text.
    if (vx_param_get(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &network, sizeof(network)) ==
        0) {
        CMutexLocker lock(m_mutex);
        // Only 1 selects broadcast; any other stored value, such as 2, becomes 0.
        m_s32TransMode = network.transmode == 1 ? 1 : 0;
        memcpy(m_szBroadcastMac, network.broadcastmac, sizeof(m_szBroadcastMac) - 1);
        m_szBroadcastMac[sizeof(m_szBroadcastMac) - 1] = '\0';
    }
    // Must be true before the thread starts, since ThreadProc tests it first and would otherwise
    // return at once.
    m_bRunning = true;
    m_thread = std::thread(&CVXNetCfgMng::ThreadProc, this);
    m_u8Inited = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng Init OK");
    return 1;
}

int CVXNetCfgMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    {
        // The flag changes under the wait mutex so that the thread cannot find it still true, miss
        // the notification and then sleep out its period.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bRunning = false;
    }
    m_wake.notify_all();
    // Waits for a pass in progress, which could otherwise open a session again after it was closed
    // below.
    m_thread.join();
    CVXNetComm5GMng::instance()->CleanUp();
    CVXNetCommMng::instance()->CleanUp();
    {
        CMutexLocker lock(m_mutex);
        // With empty addresses, the first pass after another Init sees each address as new and
        // opens its session; the cleared flag lets broadcast reception start again.
        m_szLocalIp[0] = m_szLocalIpAddr[0] = '\0';
        m_bBroadcastStarted = false;
    }
    m_u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng CleanUp OK");
    return 1;
}

void CVXNetCfgMng::ThreadProc()
{
    prctl(PR_SET_NAME, "CVXNetCfgMng", 0, 0, 0);
    int pass = 0;
    std::unique_lock<std::mutex> lock(m_waitMutex);
    while (m_bRunning) {
        // Released during the pass, so that CleanUp can clear the flag without waiting for the
        // session calls to finish.
        lock.unlock();
        // True on passes 0, 10, 20 and so on: the first pass may retry at once, later ones after
        // ten waits of 100 ms.
        followAddresses(pass == 0);
        pass = (pass + 1) % kRetryPasses;
        lock.lock();
        // A stop that came during the pass already satisfies the predicate, so the wait returns
        // without sleeping.
        m_wake.wait_for(lock, kPeriod, [this] { return !m_bRunning; });
    }
}

void CVXNetCfgMng::followAddresses(bool retry)
{
    char ip24G[16];
    char ip5G[16];
    const bool broadcast = GetLocalTransMode() == 1;
    readAddress(k24GInterface, "192.168.219.", ip24G);
    // In broadcast mode wlan1 monitors the air: no 5 GHz station, no session.
    if (broadcast)
        ip5G[0] = '\0';
    else
        readAddress(k5GInterface, "192.168.218.", ip5G);
    bool had24G;
    bool had5G;
    {
        // The old state is read and the new one stored in a single locked step; after it, only
        // had24G and had5G still tell whether an address has just appeared or gone.
        CMutexLocker lock(m_mutex);
        had24G = m_szLocalIp[0] != '\0';
        had5G = m_szLocalIpAddr[0] != '\0';
        memcpy(m_szLocalIp, ip24G, sizeof(ip24G));
        memcpy(m_szLocalIpAddr, ip5G, sizeof(ip5G));
    }
    // A session that is up reports itself connected; one that is not is tried again. The
    // reception takes the transport mode before the session asks for the stream.
    _vx_tx_info info = {};
    CVXNetComm5GMng::instance()->GetTXInfo(&info);
    // True in exactly the cases in which followLink below calls Init, because the reception mode
    // has to be set ahead of that call.
    const bool open5G = ip5G[0] != '\0' && (!had5G || (retry && info.bConnectStatus == 0));
    if (open5G)
        CVXMediaTransMng::instance()->SetReceiverMode(GetLocalTransMode());
    // After a change to broadcast mode ip5G is empty while had5G is still true, so this pass
    // closes the 5 GHz session before followBroadcast runs.
    followLink<CVXNetComm5GMng>(had5G, ip5G[0] != '\0', retry && info.bConnectStatus == 0);
    _vx_tx_info info24G = {};
    CVXNetCommMng::instance()->GetTXInfo(&info24G);
    followLink<CVXNetCommMng>(had24G, ip24G[0] != '\0', retry && info24G.bConnectStatus == 0);
    if (broadcast)
        followBroadcast(retry);
}

void CVXNetCfgMng::followBroadcast(bool retry)
{
    if (!retry)
        return;
    {
        CMutexLocker lock(m_mutex);
        if (m_bBroadcastStarted)
            return;
    }
    // Reception takes the stream type of the 2.4 GHz session's answers when it starts.
    _vx_tx_info info = {};
    CVXNetCommMng::instance()->GetTXInfo(&info);
    // Neither case is an error: the started flag stays false and the next retry pass looks again.
    if (info.bConnectStatus == 0 || if_nametoindex(k5GInterface) == 0)
        return;
    const int mode = 1;
    // The handler records the outcome in m_bBroadcastStarted, so its return value is not needed
    // here.
    _handleSetModeResult(&mode, sizeof(mode));
}

int CVXNetCfgMng::_handleSetModeResult(const void* result, uint32_t size)
{
    int mode = 0;
    if (!vx_netcfg_read_mode_result(result, size, &mode, kLogger))
        return 0;
    // Mode 0 needs no broadcast reception and succeeds without touching the reception mode or the
    // started flag.
    if (mode == 0)
        return 1;
    char mac[sizeof(m_szBroadcastMac)];
    {
        // Works on a copy, so that the getters are not blocked on m_mutex while reception starts.
        CMutexLocker lock(m_mutex);
        memcpy(mac, m_szBroadcastMac, sizeof(mac));
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "mac:%s", mac);
    const bool started = CVXMediaTransMng::instance()->StartBroadcastReciever(mac) == 1;
    // Set whether or not the start succeeded; only the flag and the return value depend on that.
    CVXMediaTransMng::instance()->SetReceiverMode(mode);
    CMutexLocker lock(m_mutex);
    m_bBroadcastStarted = started;
    return started ? 1 : 0;
}

int CVXNetCfgMng::HandleBrocastSta(const _vx_network_5G_info* info)
{
    if (info == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param.");
        return -1;
    }
    char mac[sizeof(m_szBroadcastMac)];
    static_assert(sizeof(mac) <= sizeof(info->szMac), "the kept text is at most the field");
    // The search stops after 15 characters, so a field without a terminator is not overrun; a text
    // of 20 characters keeps its first 15.
    const size_t length = strnlen(info->szMac, sizeof(mac) - 1);
    memcpy(mac, info->szMac, length);
    mac[length] = '\0';
    VX_LOG(kLogger, VX_LOG_ERROR, "mac:%s", mac);
    const bool started = CVXMediaTransMng::instance()->StartBroadcastReciever(mac) == 1;
    CMutexLocker lock(m_mutex);
    // Kept even after a failed start, because followBroadcast reads this text when it tries again.
    memcpy(m_szBroadcastMac, mac, sizeof(mac));
    // A failed start also clears a flag set earlier, which is what lets followBroadcast retry in
    // broadcast mode.
    m_bBroadcastStarted = started;
    return 0;
}

int CVXNetCfgMng::GetLocalIp(void* destination, uint32_t length)
{
    CMutexLocker lock(m_mutex);
    return copyAddress(m_szLocalIp, destination, length);
}

int CVXNetCfgMng::GetLocalIpAddr(void* destination, uint32_t length)
{
    CMutexLocker lock(m_mutex);
    return copyAddress(m_szLocalIpAddr, destination, length);
}

int CVXNetCfgMng::GetTransMode(int* mode)
{
    if (mode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    *mode = GetTransMode();
    return 0;
}

int CVXNetCfgMng::GetTransMode()
{
    CMutexLocker lock(m_mutex);
    return m_s32TransMode;
}

int CVXNetCfgMng::GetLocalTransMode()
{
    CMutexLocker lock(m_mutex);
    return m_s32TransMode;
}

int CVXNetCfgMng::SetTransMode(int mode)
{
    if (mode != 0 && mode != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    {
        // The lock ends before the transport manager is called. The thread sees the new mode on
        // its next pass and adjusts the 5 GHz session to it.
        CMutexLocker lock(m_mutex);
        m_s32TransMode = mode;
    }
    CVXMediaTransMng::instance()->SetReceiverMode(mode);
    return 0;
}

int CVXNetCfgMng::GetChannel(uint32_t* channel)
{
    if (channel == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    _vx_param_networkinfo network = {};
    *channel = 0;
    // The channel is already 0 here, so a failed read returns 0 with channel 0, just as an empty
    // list does.
    if (vx_param_get(VX_PARAM_GROUP_FACTORY, EM_FACTORY_FILE_PARAM, &network, sizeof(network)) != 0)
        return 0;
    // Broadcast mode uses entry 1 and unicast entry 2; a list that begins 149, 153 gives channel
    // 149.
    const _vx_chnlist_info& list = network.chnlist[GetLocalTransMode() == 1 ? 1 : 2];
    if (list.chnum > 0)
        *channel = uint32_t(list.chnlist[0]);
    return 0;
}

int CVXNetCfgMng::GetRssi(int* rssi)
{
    if (rssi == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // The station measures nothing yet: no value was read.
    VX_LOG(kLogger, VX_LOG_ERROR, "Get rssi error.");
    return -1;
}

int CVXNetCfgMng::GetRssi2(signed char* rssi)
{
    if (rssi == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    if (GetLocalTransMode() == 1) {
        // Starts at 0 so that the result is defined even if the call stores nothing.
        int8_t signal = 0;
        CVXMediaTransMng::instance()->GetRadiotapSignal(&signal);
        *rssi = signal;
    } else {
        *rssi = 0;
    }
    return 0;
}

int CVXNetCfgMng::GetChanLoad(unsigned char* load)
{
    if (load != nullptr)
        *load = 0;
    return 0;
}

int CVXNetCfgMng::GetLostRate(double* rate)
{
    if (rate == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // The caller should give the rate a value beforehand, since unicast mode also returns 0 but
    // leaves it as it was.
    if (GetLocalTransMode() == 1)
        CVXMediaTransMng::instance()->GetBroadcastRecvLostRate(rate);
    return 0;
}

int CVXNetCfgMng::GetRxMcs(uint32_t* mcs)
{
    if (mcs != nullptr)
        *mcs = 0;
    return 0;
}

int CVXNetCfgMng::GetChangeChnStatus()
{
    CMutexLocker lock(m_mutex);
    return m_s32ChangeChnStatus;
}

int CVXNetCfgMng::AutoChangeChannel()
{
    int status = GetChangeChnStatus();
    if (status != 1)
        VX_LOG(kLogger, VX_LOG_ERROR, "changechnstatus:%d, enToggleStatus:%d, Scanning:%d", status,
               0, 0);
    return 0;
}
