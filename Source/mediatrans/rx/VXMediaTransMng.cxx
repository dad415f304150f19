/*
 * Connects the transport library to the AV buffer channels. Init hands the library static
 * callbacks with this object as their user pointer; receivers are then created, destroyed and
 * switched through ctrl, while their data comes back through _putDataCb and _catchFrameCb. For
 * each delivery the stream type is tested first, then the unicast flag, which selects the jitter
 * buffer, the reorder stage or a direct channel write. Init has to run before unicast receivers
 * are created, and CleanUp takes the instance down before the writer and frame buffer its
 * callbacks use.
 */
#include "VXMediaTransMng.h"

#include "ByteIO.h"
#include "FileUtils.h"
#include "JitterBuffer.h"
#include "TimeMs.h"
#include "VXAVBufMng.h"
#include "VXNetCfgMng.h"
#include "vx_frame_info.h"
#include "vx_log.h"
#include "vx_mediatrans.h"

#include <string.h>
#include <sys/uio.h>

#include <mutex>
#include <new>

// Read afresh for each delivered datagram, so a change applies from the next one. Until
// SetStreamType is called the value is 0, which takes the pass-through paths.
std::atomic<int> CVXMediaTransMng::m_streamType{0};

namespace {

const char* const kLogger = "sys.mediatransmng";
const char* const kTransmitter24G = "192.168.219.10";
const int kStreamTypeH265 = 1;
// Compared with >, so two checks lie at least 500 ms apart.
const uint64_t kLossCheckMs = 499;
const double kChannelChangeLoss = 0.005;
const unsigned kReadWaitMs = 10;

// Keeps at most 15 characters and always terminates; null gives an empty string. Bytes behind the
// terminator stay as they were.
void copyText(char (&to)[16], const char* from)
{
    size_t length = from == nullptr ? 0 : strnlen(from, sizeof(to) - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// One of the station's addresses (GetLocalIp or GetLocalIpAddr); empty while it has none.
template <typename Getter>
void stationAddress(Getter getter, char (&address)[16])
{
    if ((CVXNetCfgMng::instance()->*getter)(address, sizeof(address)) != 0)
        address[0] = '\0';
    // Ends the text even if the getter filled all 16 bytes.
    address[sizeof(address) - 1] = '\0';
}

}  // namespace

// Loads the instance for each call; before Init and after CleanUp that is null. Callers here take
// a negative result as failure.
int CVXMediaTransMng::ctrl(unsigned int operation, void* argument, int length)
{
    return vx_mediatrans_ctrl(m_pstMediaTrans.load(), operation, argument, length);
}

// Each step is skipped if an earlier call already completed it, and m_bInited is set only at the
// very end, so a call after a failure resumes where the last one stopped.
int CVXMediaTransMng::Init()
{
    if (m_bInited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    // Slots not assigned below stay null, among them the connect-status slot, which createUnicast
    // fills later.
    vx_mediatrans_cfg_t cfg = {};
    cfg.pfnOpenForRead = _openForRead;
    cfg.pfnOpenForWrite = _openForWrite;
    cfg.pfnClose = _close;
    cfg.pfnPutData = _putDataCb;
    cfg.pfnGetData = _getDataCb;
    cfg.pfnCatchFrame = _catchFrameCb;
    cfg.pvUser = this;

    if (!m_pu8FrameBuf) {
        // A failed allocation does not end Init: the buffer stays null and its size 0, so the two
        // always agree.
        m_pu8FrameBuf.reset(new (std::nothrow) uint8_t[kFrameBufSize]());
        m_u32FrameBufSize = m_pu8FrameBuf ? kFrameBufSize : 0;
    }
    if (m_hAvBufWrite == nullptr) {
        // Failure is only logged. Without this writer _putH265Data refuses every slice, while the
        // other stream types still pass, as they use the handle the library supplies.
        m_hAvBufWrite = CVXAVBufMng::instance()->open(0, VX_AVBUF_MODE_WRITE);
        if (m_hAvBufWrite == nullptr)
            VX_LOG(kLogger, VX_LOG_ERROR, "open avbuf error");
    }
    // An instance left from a call that failed at the broadcast receiver is kept, so a retry does
    // not create a second one.
    if (m_pstMediaTrans.load() == nullptr) {
        void* instance = nullptr;
        if (vx_mediatrans_init(&instance, &cfg) != 0)
            return 0;
        m_pstMediaTrans.store(instance);
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "===== createBroadcastReciever =====");
    if (ctrl(VX_MEDIATRANS_CREATE_BROADCAST_RECEIVER, nullptr, 0) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Fail to clear sender data.");
        return 0;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMediaTransMng Init OK");
    m_bInited = 1;
    return 1;
}

int CVXMediaTransMng::CleanUp()
{
    // Tests what exists rather than m_bInited, so the remains of a half-failed Init are released
    // too.
    if (m_pstMediaTrans.load() == nullptr && m_hAvBufWrite == nullptr && !m_pu8FrameBuf) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    int result = 1;
    if (void* instance = m_pstMediaTrans.load()) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "===== destroyBroadcastSender =====");
        vx_mediatrans_endpoint_t endpoint = {};
        // A refusal is remembered in the result, but the release goes on.
        if (ctrl(VX_MEDIATRANS_DESTROY_BROADCAST_RECEIVER, &endpoint, sizeof(endpoint)) < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Fail to clear sender data.");
            result = 0;
        }
        // Every unicast receiver goes with the instance; their threads are joined.
        if (vx_mediatrans_deinit(instance) != 0)
            result = 0;
        m_pstMediaTrans.store(nullptr);
    }
    // Comes after the instance is gone, because the receivers' callbacks write through this handle
    // and into the frame buffer.
    if (m_hAvBufWrite != nullptr) {
        CVXAVBufMng::instance()->close(m_hAvBufWrite);
        m_hAvBufWrite = nullptr;
    }
    m_pu8FrameBuf.reset();
    m_u32FrameBufSize = 0;
    m_reorder.clear();
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng CleanUp OK");
    m_bInited = 0;
    return result;
}

int CVXMediaTransMng::createUnicast(uint32_t chn, const char* txAddr, uint16_t txPort,
                                    uint16_t secondPort, ConnectStatusFn status, bool link24G)
{
    char local5G[16];
    char local24G[16];
    stationAddress(&CVXNetCfgMng::GetLocalIpAddr, local5G);
    stationAddress(&CVXNetCfgMng::GetLocalIp, local24G);
    // The 2.4 GHz path is chosen by the entry point or by the transmitter's address. If
    // CreateReceiver gets the 2.4 GHz transmitter's address, from24G is true although link24G is
    // false: the endpoint then uses the 2.4 GHz station address and secondPort instead of txPort.
    const bool from24G = link24G || (txAddr != nullptr && strcmp(txAddr, kTransmitter24G) == 0);

    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = chn;
    copyText(endpoint.szSrcAddr, from24G ? kTransmitter24G : txAddr);
    // The second address pair describes the 2.4 GHz path whichever link is first.
    copyText(endpoint.szSrcAddr2, kTransmitter24G);
    copyText(endpoint.szDstAddr, from24G ? local24G : local5G);
    endpoint.u16DstPort = from24G ? secondPort : txPort;
    copyText(endpoint.szDstAddr2, local24G);
    endpoint.u16DstPort2 = secondPort;
    if (link24G)
        VX_LOG(kLogger, VX_LOG_ERROR, "CreateReceiver_24G:: stSrcAddr[%s:%u], stDstAddr[%s:%u]\r\n",
               endpoint.szSrcAddr, endpoint.u16SrcPort, endpoint.szDstAddr, endpoint.u16DstPort);
    // Without its station address the link has nowhere to receive: binding to every address
    // would take datagrams meant for another link.
    void* instance = m_pstMediaTrans.load();
    // Only the chosen link's address is required; a missing address on the other link does not
    // prevent the receiver.
    if (endpoint.szDstAddr[0] == '\0' || instance == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "no %s station address or transport, no receiver",
               from24G ? "2.4G" : "5G");
        return 0;
    }
    // The connect-status slot of the instance's copy of the configuration; no operation calls
    // it.
    static_cast<vx_mediatrans_inst_t*>(instance)->stCfg.pfnConnectStatus = status;
    // Destroying looks the receiver up by what it is bound to.
    LocalAddr& bound = link24G ? m_st24GLocalAddr : m_st5GLocalAddr;
    copyText(bound.szAddr, endpoint.szDstAddr);
    bound.u16Port = endpoint.u16DstPort;
    return ctrl(VX_MEDIATRANS_CREATE_RECEIVER, &endpoint, sizeof(endpoint)) >= 0 ? 1 : 0;
}

int CVXMediaTransMng::CreateReceiver(uint32_t chn, const char* txAddr, uint16_t txPort,
                                     uint16_t secondPort, ConnectStatusFn status)
{
    return createUnicast(chn, txAddr, txPort, secondPort, status, false);
}

int CVXMediaTransMng::CreateReceiver_24G(uint32_t chn, const char* txAddr, uint16_t txPort,
                                         uint16_t secondPort, ConnectStatusFn status)
{
    return createUnicast(chn, txAddr, txPort, secondPort, status, true);
}

int CVXMediaTransMng::destroyUnicast(uint32_t chn, const char* txAddr, uint16_t txPort,
                                     bool link24G)
{
    // The local side comes from the slot the matching create filled; callers pass just the
    // transmitter's side.
    const LocalAddr& bound = link24G ? m_st24GLocalAddr : m_st5GLocalAddr;
    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = chn;
    copyText(endpoint.szSrcAddr, txAddr);
    endpoint.u16SrcPort = txPort;
    copyText(endpoint.szDstAddr, bound.szAddr);
    endpoint.u16DstPort = bound.u16Port;
    VX_LOG(kLogger, VX_LOG_ERROR,
           link24G ? "DestroyReceiver_24G:: stSrcAddr[%s:%u], stDstAddr[%s:%u]\r\n"
                   : "DestroyReceiver:: stSrcAddr[%s:%u], stDstAddr[%s:%u]\r\n",
           endpoint.szSrcAddr, endpoint.u16SrcPort, endpoint.szDstAddr, endpoint.u16DstPort);
    if (ctrl(VX_MEDIATRANS_DESTROY_RECEIVER, &endpoint, sizeof(endpoint)) < 0)
        return 0;
    // Both links share one m_reorder, so destroying either receiver restarts the order for both.
    // After a failed destroy the order is kept.
    ClearUnicastMediaPacketMap();
    return 1;
}

int CVXMediaTransMng::DestroyReceiver(uint32_t chn, const char* txAddr, uint16_t txPort)
{
    return destroyUnicast(chn, txAddr, txPort, false);
}

int CVXMediaTransMng::DestroyReceiver_24G(uint32_t chn, const char* txAddr, uint16_t txPort)
{
    return destroyUnicast(chn, txAddr, txPort, true);
}

int CVXMediaTransMng::StartBroadcastReciever(const char* txMac)
{
    vx_mediatrans_endpoint_t endpoint = {};
    copyText(endpoint.szText, txMac);
    // The stream type is taken at this moment; a later SetStreamType changes how this class routes
    // data but not this request.
    endpoint.u32StreamType = static_cast<unsigned int>(m_streamType.load());
    if (ctrl(VX_MEDIATRANS_START_BROADCAST_RECEIVER, &endpoint, sizeof(endpoint)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Fail to start reciver.");
        return 0;
    }
    return 1;
}

int CVXMediaTransMng::StopBroadcastReciever(const char* txMac)
{
    vx_mediatrans_endpoint_t endpoint = {};
    copyText(endpoint.szText, txMac);
    if (ctrl(VX_MEDIATRANS_STOP_BROADCAST_RECEIVER, &endpoint, sizeof(endpoint)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Fail to stop reciver fail.");
        return 0;
    }
    return 1;
}

int CVXMediaTransMng::BroacastRecieverClear()
{
    if (ctrl(VX_MEDIATRANS_RESTART_BROADCAST_RECEIVER, nullptr, 0) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Fail to clear sender data.");
        return 0;
    }
    return 1;
}

int CVXMediaTransMng::GetRadiotapSignal(int8_t* signal)
{
    return ctrl(VX_MEDIATRANS_BROADCAST_SIGNAL, signal, 1) < 0 ? 0 : 1;
}

int CVXMediaTransMng::GetBroadcastRecvLostRate(double* rate)
{
    return ctrl(VX_MEDIATRANS_BROADCAST_LOSS_RATE, rate, 1) < 0 ? 0 : 1;
}

void CVXMediaTransMng::SetStreamType(uint8_t type)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "m_streamType:%u", type);
    m_streamType.store(type);
}

int CVXMediaTransMng::SetReceiverMode(int mode)
{
    VX_LOG(kLogger, VX_LOG_ERROR, "##### Mode:: mode[%d]\r\n", mode);
    // Inverts the argument: mode 0 gives flag 1 (unicast), any other value gives 0 (broadcast).
    unsigned char unicast = mode == 0 ? 1 : 0;
    // Set before the library is switched, so data delivered after the switch already takes the new
    // path.
    m_bUnicast.store(unicast);
    JitterBuffer::getInstance().SendResetResult();
    return ctrl(VX_MEDIATRANS_SET_UNICAST, &unicast, 1);
}

void CVXMediaTransMng::ClearUnicastMediaPacketMap()
{
    m_reorder.clear();
}

void* CVXMediaTransMng::_openForRead(unsigned int chn)
{
    return CVXAVBufMng::instance()->open(chn, VX_AVBUF_MODE_READ);
}

void* CVXMediaTransMng::_openForWrite(unsigned int chn)
{
    return CVXAVBufMng::instance()->open(chn, VX_AVBUF_MODE_WRITE);
}

int CVXMediaTransMng::_close(void* handle)
{
    return CVXAVBufMng::instance()->close(handle);
}

int CVXMediaTransMng::_putData(void* handle, const void* data, unsigned int length)
{
    if (handle == nullptr || data == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // iovec has no const base pointer, hence the cast.
    struct iovec part = {const_cast<void*>(data), length};
    return CVXAVBufMng::instance()->write(handle, &part, 1);
}

int CVXMediaTransMng::_putDataCb(void* handle, const void* data, unsigned int length, void* user)
{
    if (user == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "##### bad param");
        return -1;
    }
    // The user pointer is the manager that Init stored in pvUser.
    return static_cast<CVXMediaTransMng*>(user)->_putDataCbv2(handle, data, length);
}

int CVXMediaTransMng::_putDataCbv2(void* handle, const void* data, unsigned int length)
{
    // Tested before the transport mode, so H.265 takes this way in unicast and broadcast alike. It
    // ignores the library's handle and writes to the channel opened by Init.
    if (m_streamType.load() == kStreamTypeH265)
        return _putH265Data(m_hAvBufWrite, static_cast<const uint8_t*>(data), length) < 0 ? -1 : 0;
    if (m_bUnicast.load()) {
        // m_reorder writes through _putData, which it was constructed with. The result here is 0
        // as soon as the datagram is handed over.
        m_reorder.put(handle, static_cast<const uint8_t*>(data), length);
        return 0;
    }
    // Creating this file turns the log on in a running process; its existence is tested for each
    // piece on this path.
    if (XFilePathExists("/tmp/debug_putData1") == 1)
        VX_LOG(kLogger, VX_LOG_DEBUG, "##### putData to fifo, u32DataLen:%d", int(length));
    return _putData(handle, data, length) < 0 ? -1 : 0;
}

int CVXMediaTransMng::_putH265Data(void* handle, const uint8_t* data, uint32_t length)
{
    // The length check must precede the read of the kind, which takes the first two bytes of the
    // slice head.
    if (handle == nullptr || data == nullptr || length < VX_SYSNET_SLICE_HEAD_LEN) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param,u32DataLen = %d", int(length));
        return -1;
    }
    _vx_frame_info header = {};
    JitterBuffer& jitter = JitterBuffer::getInstance();
    // Held until the channel write is done: the finished frame lies in the shared m_pu8FrameBuf,
    // and another thread's slice could overwrite it before it is written.
    std::lock_guard<std::mutex> lock(jitter.mtx);
    int result = 0;
    // Low byte first: the bytes 01 00 read as 1.
    switch (ByteReader<uint16_t, 2>::ReadLittleEndian(data)) {
        case VX_SYSNET_KIND_VIDEO:
            result = jitter.getVideoFrame(data, length, m_pu8FrameBuf.get(), m_u32FrameBufSize,
                                          header.u8FrameType);
            header.u32Codec = VX_FRAME_CODEC_H265;
            break;
        case VX_SYSNET_KIND_AUDIO:
            result = jitter.getAudioFrame(data, length, m_pu8FrameBuf.get(), m_u32FrameBufSize,
                                          header.u8FrameType);
            header.u32Codec = VX_FRAME_CODEC_AAC;
            break;
        // An unknown kind leaves result at 0, so the slice is dropped without an error.
        default:
            break;
    }
    // A positive result is the length of a finished frame. Anything else means there is nothing to
    // write for this slice, which still counts as accepted.
    if (result <= 0)
        return 0;

    const uint64_t now = GetWallTimeMs();
    // Reached only when a frame is complete. With the last check at 10000, a frame at 10499 skips
    // it and one at 10500 runs it. The stored time starts at 0, so the first frame checks at once;
    // if the wall clock steps back, the unsigned difference wraps to a huge value and the check
    // runs too.
    if (now - m_u64LastLossCheckMs > kLossCheckMs) {
        double rate = jitter.GetLostRate();
        if (XFilePathExists("/tmp/lostrate") == 1)
            VX_LOG(kLogger, VX_LOG_DEBUG, "lostrate:%.2f", rate);
        if (rate > kChannelChangeLoss)
            CVXNetCfgMng::instance()->AutoChangeChannel();
        // Updated whether or not a channel change was requested, so at most one request is made
        // per interval.
        m_u64LastLossCheckMs = now;
    }
    header.u32FrameLen = static_cast<uint32_t>(result);
    // Header and frame go out in a single write and form one record, without first being copied
    // together.
    struct iovec parts[2] = {{&header, sizeof(header)},
                             {m_pu8FrameBuf.get(), static_cast<size_t>(result)}};
    return CVXAVBufMng::instance()->write(handle, parts, 2);
}

int CVXMediaTransMng::_getDataCb(void* handle, void* buffer, unsigned int maximum, void* user,
                                 media_head_s*)
{
    if (user == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // Caps the read at kFrameBufSize even if the caller offers more room.
    struct iovec part = {buffer, maximum < kFrameBufSize ? maximum : kFrameBufSize};
    int length = CVXAVBufMng::instance()->read(handle, &part, 1, kReadWaitMs);
    // Only a negative length is logged; 0 is the normal outcome of a wait without data.
    if (length < 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "read av fifo fail");
    return length;
}

// ---- catch history ----

int CVXMediaTransMng::_catchFrameCb(const void* data, unsigned int length, void* user)
{
    if (user == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    return static_cast<CVXMediaTransMng*>(user)->_catchFrame(static_cast<const uint8_t*>(data),
                                                             length);
}

int CVXMediaTransMng::_catchFrame(const uint8_t* data, uint32_t length)
{
    // Rejects pieces shorter than kMinLength before m_catch sees them.
    if (data == nullptr || length < CVXPieceCatch::kMinLength) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed, parameter error, pData:%p, pu32DataLen:%u",
               static_cast<const void*>(data), length);
        return -1;
    }
    // H.265 pieces are turned away without a log line, since this is an expected case rather than
    // a caller's error.
    if (m_streamType.load() == kStreamTypeH265)
        return -1;
    return m_catch.put(data, length);
}

std::shared_ptr<FramePieceData> CVXMediaTransMng::GetFramePieceFromCatch(uint64_t sequence)
{
    // The shared pointer keeps the piece alive for the caller even if the history lets go of it
    // meanwhile.
    return m_catch.find(sequence);
}
