/*
 * Encoded frames are read from the AV buffer and sent as datagrams to a list of sinks, and lost
 * video pieces are sent again on request. Three _transThread loops each read one path, number the
 * frame and hand it to a packetiser for each matching sink; _resendThread polls the sinks' sockets
 * and answers their feedback. m_sinkMutex guards the sink list and retransmitMtx the history of
 * sent datagrams, which _keepHistory fills and _resend reads. Init must run before the controls
 * that need the transport instance, and CleanUp stops the threads but keeps that instance.
 */
#include "VXMediaTransMng.h"

#include "FileUtils.h"
#include "TimeMs.h"
#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "VXNetCfgMng.h"
#include "VXNetComm5GMng.h"
#include "VXNetCommMng.h"
#include "VXNetCommPhoneMng.h"
#include "vx_frame_info.h"
#include "vx_log.h"
#include "vx_mediatrans_utils.h"
#include "vx_socket.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char* const kLogger = "sys.mediatransmng";
const char* const kSendFailure = "media trans send data failure!!!!";
const uint32_t kMainBufSize = 3 << 20;
const uint32_t kAppBufSize = 2 << 20;
const int kSinkSocketBuf = 3145728;
// The transmit threads pass this wait to each buffer read, and they look at m_bRunning only
// between reads, so it also bears on how quickly they stop.
const unsigned kReadTimeoutMs = 10;
const int kIdleSleepMs = 10;
// The feedback thread polls a copy of the sink list, so a new sink may wait up to this long before
// its socket is watched, and a stop may take as long to be noticed.
const int kFeedbackWaitMs = 1000;
const uint16_t k2_4gPort = 40006;
const int64_t kNackLogWindowMs = 10000;

// Sequences count on past their 32-bit wrap in the history's keys: each sequence is placed
// next to the newest one kept. The first starts in the second round, so that sequences just
// before it still have a place.
uint64_t g_historyNewest = 0;
// These history variables belong to m_videoHistoryPacket and share its lock: they change with
// retransmitMtx held exclusively and are read with it held at least shared.
bool g_historyStarted = false;
// Entries evicted from the history, reused for the next ones: the main stream keeps its
// datagrams without an allocation for each.
std::vector<std::map<uint64_t, std::vector<uint8_t>>::node_type> g_historySpare;

// The signed 32-bit difference from the newest key picks the nearest round. With 8589934591
// newest, sequence 2 is 3 ahead and gets 8589934594; with 4294967301 newest, sequence 4294967295
// is 6 behind and gets 4294967295. The caller holds retransmitMtx.
uint64_t historyKey(uint32_t sequence)
{
    if (!g_historyStarted)
        return (uint64_t(1) << 32) + sequence;
    return g_historyNewest + uint64_t(int64_t(int32_t(sequence - uint32_t(g_historyNewest))));
}

// The statistic of the bytes retransmitted, logged every 10 s (only "ResendThread" uses it).
uint64_t g_nackBytes = 0;
int64_t g_nackWindowStartMs = 0;
bool g_nackWindowStarted = false;

// The window is tested only when a piece is resent, so it can last longer than 10 s; the rate is
// therefore taken over the time that really passed. 12500000 bytes in 10 s give 10 Mbps.
void countRetransmission(uint64_t bytes)
{
    g_nackBytes += bytes;
    const int64_t now = GetMonoTimeMs();
    if (!g_nackWindowStarted) {
        g_nackWindowStarted = true;
        g_nackWindowStartMs = now;
    }
    const int64_t elapsed = now - g_nackWindowStartMs;
    if (elapsed >= kNackLogWindowMs) {
        const float rate = float(g_nackBytes) * 8 / (float(elapsed) / 1000) / 1000000;
        VX_LOG(kLogger, VX_LOG_DEBUG, "nack send dataLen:%llu bitrate:%.2f Mbps",
               static_cast<unsigned long long>(g_nackBytes), double(rate));
        g_nackWindowStartMs = now;
        g_nackBytes = 0;
    }
}

// The later of two values of a counter that wraps.
uint32_t later(uint32_t a, uint32_t b)
{
    // The signed difference decides across the wrap: for 4294967295 and 2 it is 3, so 2 is the
    // later one.
    return int32_t(b - a) > 0 ? b : a;
}

// A null source leaves the target as it was, which is an empty text for the callers that zero
// their structure first. Longer texts are cut at 15 characters to leave room for the terminator.
void copyText(char (&to)[16], const char* from)
{
    if (from == nullptr)
        return;
    size_t length = strnlen(from, sizeof(to) - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// The counters of a transmit thread, carried from frame to frame.
struct TransCounters {
    uint16_t u16FrameCnt = 0;
    uint32_t u32Seq = 0;
    uint32_t u32AudioSeq = 0;
    uint32_t u32FrameSeq = 0;
    uint32_t u32VideoFrameNo = 0;
    uint32_t u32AudioFrameNo = 0;
};

// Takes a packetiser's written-back counter: the first write replaces the thread's value, the
// others of the same frame keep the furthest, so that no number is used twice.
struct WriteBack {
    uint32_t* counter;
    bool written = false;
    // Suppose the thread handed over 100 and stands at 101. If the first sink writes back 105 and
    // the second 103, the counter becomes 105 and stays there. The first value replaces 101
    // without a comparison.
    void take(uint32_t value)
    {
        *counter = written ? later(*counter, value) : value;
        written = true;
    }
};

}  // namespace

std::map<uint64_t, std::vector<uint8_t>> CVXMediaTransMng::m_videoHistoryPacket;
std::shared_mutex CVXMediaTransMng::retransmitMtx;

// Copies of a sink share this object, so a descriptor that the feedback thread still polls is not
// closed, and its number not reused, when the sink leaves the list.
CSinkSocket::~CSinkSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Entry 4 is the destination that _createSender uses; entries 0 to 3 are the ones the receivers
// take by channel.
CVXMediaTransMng::CVXMediaTransMng()
{
    copyText(m_stEndpoints[4].szAddr, "192.168.218.20");
    m_stEndpoints[4].u16Port = 40004;
}

// The threads use the read buffers and the sink list, so they are joined before any member goes.
// After a CleanUp none is joinable and the loop does nothing.
CVXMediaTransMng::~CVXMediaTransMng()
{
    // A process that ends without CleanUp must not leave running threads behind the object.
    m_bRunning = false;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    // The transport instance lives as long as the manager.
    if (m_pstMediaTrans != nullptr)
        vx_mediatrans_deinit(m_pstMediaTrans);
}

// ---- lifecycle ----

int CVXMediaTransMng::Init()
{
    // A second Init reports success without starting threads again; assigning to a std::thread
    // that is still joinable would end the process.
    if (m_bInited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    const uint32_t sizes[kPathCount] = {kMainBufSize, kAppBufSize, kMainBufSize};
    for (int path = 0; path < kPathCount; ++path) {
        // Buffers from an earlier Init are kept. A failed allocation does not fail Init: the size
        // stays 0, and the thread of that path sees this and returns.
        if (m_pu8ReadBuf[path])
            continue;
        m_pu8ReadBuf[path].reset(new (std::nothrow) uint8_t[sizes[path]]());
        if (m_pu8ReadBuf[path])
            m_u32ReadBufSize[path] = sizes[path];
    }
    // The instance outlives CleanUp; a later Init goes on with it.
    if (m_pstMediaTrans == nullptr) {
        vx_mediatrans_cfg_t cfg = {};
        cfg.pfnOpenForRead = _openForRead;
        cfg.pfnOpenForWrite = _openForWrite;
        cfg.pfnClose = _close;
        cfg.pfnPutData = _putDataCb;
        cfg.pfnGetData = _getDataCb;
        // The library hands this pointer back as the user argument of the data callbacks, which is
        // how the static functions find the object.
        cfg.pvUser = this;
        cfg.pfnKnownRequester = _knownBroadcastRequester;
        void* instance = nullptr;
        // The method leaves before m_bInited is set, so a later Init can try again and finds the
        // buffers already there.
        if (vx_mediatrans_init(&instance, &cfg) != 0)
            return 0;
        m_pstMediaTrans = instance;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMediaTransMng Init OK");
    m_bInited = 1;
    // The flag must be up before the threads start, since each loop tests it first and would
    // otherwise end at once.
    m_bRunning = true;
    m_threads[0] = std::thread(&CVXMediaTransMng::_transThread, this, kSubStream);
    m_threads[1] = std::thread(&CVXMediaTransMng::_transThread, this, kAppStream);
    m_threads[2] = std::thread(&CVXMediaTransMng::_transThread, this, kMainStream);
    m_threads[3] = std::thread(&CVXMediaTransMng::_resendThread, this);
    return 1;
}

int CVXMediaTransMng::CleanUp()
{
    if (!m_bInited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMediaTransMng CleanUp OK");
    m_bInited = 0;
    // The flag goes down before the joins, because the loops end only when they see it. The
    // buffers and the transport instance stay for the next Init.
    m_bRunning = false;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    return 1;
}

// ---- data callbacks ----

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

// The library knows only plain functions, so the call is led back to the object through user; a
// null one is refused before the cast.
int CVXMediaTransMng::_putDataCb(void* handle, const void* data, unsigned int length, void* user)
{
    if (user == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    return static_cast<CVXMediaTransMng*>(user)->_putData(handle, data, length);
}

int CVXMediaTransMng::_getDataCb(void* handle, void* buffer, unsigned int maximum, void* user,
                                 media_head_s* head)
{
    if (user == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    return static_cast<CVXMediaTransMng*>(user)->_getData(handle, buffer, maximum, head);
}

int CVXMediaTransMng::_putData(void* handle, const void* data, unsigned int length)
{
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // iovec has no const form, hence the cast. The data goes in as a single part, so one call
    // makes one record.
    struct iovec part = {const_cast<void*>(data), length};
    return CVXAVBufMng::instance()->write(handle, &part, 1);
}

int CVXMediaTransMng::_getData(void* handle, void* buffer, unsigned int maximum, media_head_s* head)
{
    if (handle == nullptr || buffer == nullptr || head == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    _vx_frame_info info;
    memset(&info, 0, sizeof(info));
    // A record starts with its frame information and the payload follows. Reading into two parts
    // separates them in one call and puts the payload straight into the caller's buffer.
    struct iovec parts[2] = {{&info, sizeof(info)}, {buffer, maximum}};
    if (CVXAVBufMng::instance()->read(handle, parts, 2, kReadTimeoutMs) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "read av fifo fail");
        return -1;
    }
    head->u32FrameType = info.u8FrameType;
    head->u32FrameRate = info.u32FrameRate;
    head->u64Pts = info.u64Pts;
    head->u32Len = info.u32FrameLen;
    head->u32Gop = info.u32Gop;
    head->u32FrameSeqOfGop = info.u32FrameSeqOfGop;
    head->u32IFrameCount = info.u32IFrameCount;
    head->u8EndFlag = info.u8EndFlag;
    head->u8StartFlag = info.u8StartFlag;
    // The other fields of head are already filled here, but u32EncodeType is not. The result 0
    // makes _transThread skip the frame before it looks at the type.
    if (info.u32Codec != VX_FRAME_CODEC_H264 && info.u32Codec != VX_FRAME_CODEC_AAC &&
        info.u32Codec != VX_FRAME_CODEC_H265) {
        VX_LOG(kLogger, VX_LOG_WARN, "not support encode type!");
        return 0;
    }
    head->u32EncodeType = info.u32Codec;
    // The length comes from the frame information and not from the read, so it may exceed maximum,
    // and one above 2147483647 turns negative. The caller tests for both.
    return int(info.u32FrameLen);
}

// ---- sinks ----

void CVXMediaTransMng::_removeSinkLocked(const char* pszAddr)
{
    // Both creating methods call this before they add a sink, which keeps the addresses in the
    // list unique, so the search can stop at the first match. The caller holds m_sinkMutex and
    // passes a non-null address.
    for (auto it = m_streamSinkList.begin(); it != m_streamSinkList.end(); ++it)
        if (it->strAddr == pszAddr) {
            m_streamSinkList.erase(it);  // the socket closes with its last holder
            return;
        }
}

int CVXMediaTransMng::CreateSenderForH265(uint32_t u32Kind, const char* pszAddr, uint16_t u16Port,
                                          uint32_t u32DevNo, uint8_t u8StreamType, uint8_t u8Enable)
{
    if (pszAddr == nullptr)
        return 0;
    int mode = -1;
    // The mode is fetched anew with each sink made here. Any value but 0, including the -1 it
    // starts from, makes the transmit threads pass over all sinks.
    CVXNetCfgMng::instance()->GetTransMode(&mode);
    m_s32TransMode = mode;

    std::lock_guard<std::mutex> lock(m_sinkMutex);
    // The old sink goes before the new socket is made, so that its own socket need not still
    // occupy the port at the bind below. If no socket can be had, the address is left without a
    // sink.
    _removeSinkLocked(pszAddr);
    int fd = vx_socket(VX_SOCK_UDP);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create socket!");
        return 0;
    }
    vx_set_sockrcvbuf(fd, kSinkSocketBuf);
    vx_set_socksndbuf(fd, kSinkSocketBuf);
    StreamSink sink;
    sink.strAddr = pszAddr;
    sink.u16Port = u16Port;
    sink.u32Kind = u32Kind;
    // From here the shared object owns the descriptor and closes it, whichever way the sink goes.
    sink.pSocket = std::make_shared<CSinkSocket>(fd);
    sink.pBudget = std::make_shared<ResendBudget>();
    sink.u32DevNo = u32DevNo;
    sink.u8StreamType = u8StreamType;
    sink.u8Enable = u8Enable;
    m_streamSinkList.push_back(sink);
    if (u16Port != 0) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bind socket(%s) to port(%d)", pszAddr, int(u16Port));
        // The option has to be set before the bind to have an effect on it.
        vx_set_sockreuseaddr(fd, 1);
        // A failed bind leaves the sink in the list without a socket, and the method still returns
        // 1. The local sink shares the socket until the method returns, so it is closed only then.
        if (vx_bind(fd, VX_BIND_IPV4, nullptr, u16Port) != 0)
            m_streamSinkList.back().pSocket.reset();
    }
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "##### streamSinkList content CreateSenderForH265, now print rx list ...");
    for (const StreamSink& each : m_streamSinkList)
        VX_LOG(kLogger, VX_LOG_DEBUG, "##### rx %s:%u ,streamtype:%d, sockfd:%d",
               each.strAddr.c_str(), unsigned(each.u16Port), int(each.u8StreamType), each.sockfd());
    return 1;
}

// The parameters without a name are ignored. The sink gets no resend budget here, and
// _answerFeedback refuses retransmissions to a sink that has none. Stream type 0 puts it on the
// sub stream and keeps it off the main stream.
int CVXMediaTransMng::CreateSender(uint32_t u32Kind, const char* pszDstAddr, const char*,
                                   uint16_t u16Port, const char*, uint16_t, uint8_t, int (*)(int*),
                                   uint32_t u32DevNo)
{
    if (pszDstAddr == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    _removeSinkLocked(pszDstAddr);
    StreamSink sink;
    sink.strAddr = pszDstAddr;
    sink.u16Port = u16Port;
    sink.u32Kind = u32Kind;
    // A missing socket is no failure here: the sink is listed without one.
    int fd = vx_socket(VX_SOCK_UDP);
    if (fd >= 0)
        sink.pSocket = std::make_shared<CSinkSocket>(fd);
    sink.u32DevNo = u32DevNo;
    sink.u8StreamType = 0;
    sink.u8Enable = 1;
    m_streamSinkList.push_back(sink);
    VX_LOG(kLogger, VX_LOG_DEBUG,
           "##### streamSinkList content CreateSender, now print rx list ...");
    for (const StreamSink& each : m_streamSinkList)
        VX_LOG(kLogger, VX_LOG_DEBUG, "##### rx %s:%u", each.strAddr.c_str(),
               unsigned(each.u16Port));
    return 1;
}

int CVXMediaTransMng::DestroySenderV2(uint32_t, const char* pszAddr, uint16_t)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    // Only the address selects the sink. A null address or an unknown one removes nothing, and the
    // result is 1 all the same.
    for (auto it = m_streamSinkList.begin(); pszAddr != nullptr && it != m_streamSinkList.end();
         ++it) {
        if (it->strAddr != pszAddr)
            continue;
        // The message reads the entry, so it comes before the erase that makes the iterator
        // invalid.
        VX_LOG(kLogger, VX_LOG_DEBUG, "##### 删除 sender, dst_ip:%s, dst_port:%d",
               it->strAddr.c_str(), int(it->u16Port));
        m_streamSinkList.erase(it);
        break;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "##### streamSinkList content DestroySenderV2 ...");
    for (const StreamSink& each : m_streamSinkList)
        VX_LOG(kLogger, VX_LOG_DEBUG, "##### rx %s:%u ,streamtype:%d", each.strAddr.c_str(),
               unsigned(each.u16Port), int(each.u8StreamType));
    return 1;
}

// The copy lets the feedback thread wait and send without holding m_sinkMutex, which the transmit
// threads need for each frame. Sockets and budgets are shared with the list, not duplicated. The
// mutex is not recursive, so a caller must not hold it already.
std::list<StreamSink> CVXMediaTransMng::GetSinks()
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    return m_streamSinkList;
}

// ---- library senders and receivers ----

int CVXMediaTransMng::DestroySender(uint32_t u32Chn, const char* pszAddr, uint16_t u16Port)
{
    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = u32Chn;
    // Channels 0 to 3 have a local address in the table; for any other the source stays empty.
    if (u32Chn < 4)
        copyText(endpoint.szSrcAddr, m_stEndpoints[u32Chn].szAddr);
    copyText(endpoint.szDstAddr, pszAddr);
    endpoint.u16DstPort = u16Port;
    return vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_DESTROY_SENDER, &endpoint,
                              sizeof(endpoint)) >= 0
               ? 1
               : 0;
}

int CVXMediaTransMng::CreateReceiver(uint32_t u32Chn, const char* pszSrcAddr, uint16_t u16SrcPort)
{
    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = u32Chn;
    copyText(endpoint.szSrcAddr, pszSrcAddr);
    endpoint.u16SrcPort = u16SrcPort;
    // For a receiver the remote side is the source and the local table entry the destination, the
    // reverse of DestroySender.
    if (u32Chn < 4) {
        copyText(endpoint.szDstAddr, m_stEndpoints[u32Chn].szAddr);
        endpoint.u16DstPort = m_stEndpoints[u32Chn].u16Port;
    }
    return vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_CREATE_RECEIVER, &endpoint,
                              sizeof(endpoint)) >= 0
               ? 1
               : 0;
}

int CVXMediaTransMng::DestroyReceiver(uint32_t u32Chn, const char* pszSrcAddr, uint16_t u16SrcPort)
{
    if (pszSrcAddr == nullptr || u16SrcPort == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "src ip is null or src port is 0");
        return 0;
    }
    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = u32Chn;
    copyText(endpoint.szSrcAddr, pszSrcAddr);
    endpoint.u16SrcPort = u16SrcPort;
    return vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_DESTROY_RECEIVER, &endpoint,
                              sizeof(endpoint)) >= 0
               ? 1
               : 0;
}

int CVXMediaTransMng::_createReciever()
{
    // The first failure ends the loop, and receivers made for lower channels stay in place.
    for (uint32_t chn = 0; chn < 4; ++chn)
        if (CreateReceiver(chn, m_stEndpoints[chn].szAddr, m_stEndpoints[chn].u16Port) == 0)
            return 0;
    return 1;
}

int CVXMediaTransMng::_createSender()
{
    vx_mediatrans_endpoint_t endpoint = {};
    copyText(endpoint.szDstAddr, m_stEndpoints[4].szAddr);
    endpoint.u16DstPort = m_stEndpoints[4].u16Port;
    return vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_CREATE_SENDER, &endpoint,
                              sizeof(endpoint)) >= 0
               ? 1
               : 0;
}

// ---- broadcast sender controls ----

int CVXMediaTransMng::CreateBroadcastSender(int (*pfnConnectStatus)(int*))
{
    vx_mediatrans_endpoint_t endpoint = {};
    vx_mediatrans_getparam(endpoint.szMcs, sizeof(endpoint.szMcs));
    // The text read from the parameters serves twice: as a number for the network manager and,
    // inside endpoint, for the library. atoi turns a text without leading digits into 0.
    CVXNetCommMng::instance()->SetMcs(uint32_t(atoi(endpoint.szMcs)));
    // The status callback is put into the instance before the control call, so it is in place when
    // the sender is created.
    if (m_pstMediaTrans != nullptr)
        static_cast<vx_mediatrans_inst_t*>(m_pstMediaTrans.load())->stCfg.pfnConnectStatus =
            pfnConnectStatus;
    // The broadcast controls that pass an endpoint take only 0 as success, while the unicast ones
    // accept any result that is not negative.
    if (vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_CREATE_BROADCAST_SENDER, &endpoint,
                           sizeof(endpoint)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create broadcast sender");
        return 0;
    }
    return 1;
}

int CVXMediaTransMng::DestroyBroadcastSender()
{
    vx_mediatrans_endpoint_t endpoint = {};
    if (vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_DESTROY_BROADCAST_SENDER, &endpoint,
                           sizeof(endpoint)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to destroy broadcast sender");
        return 0;
    }
    return 1;
}

int CVXMediaTransMng::SetBroadcastMcs(int s32Mcs)
{
    // This control takes a bare int instead of an endpoint, so the size passed with it must be
    // that of the int.
    return vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_SET_BROADCAST_MCS, &s32Mcs,
                              sizeof(s32Mcs)) >= 0
               ? 1
               : 0;
}

int CVXMediaTransMng::BroacastSenderClear()
{
    // Clearing is done by restarting the broadcast sender; the endpoint is passed zeroed.
    vx_mediatrans_endpoint_t endpoint = {};
    if (vx_mediatrans_ctrl(m_pstMediaTrans, VX_MEDIATRANS_RESTART_BROADCAST_SENDER, &endpoint,
                           sizeof(endpoint)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Fail to clear sender data.");
        return 0;
    }
    return 1;
}

// ---- transmit threads ----

int CVXMediaTransMng::_enableSendStream(uint8_t u8Who, const char* pszAddr)
{
    if (u8Who == 0)
        return CVXNetComm5GMng::instance()->isSendStream(pszAddr);
    return CVXNetCommPhoneMng::instance()->isSendStream(pszAddr);
}

int CVXMediaTransMng::_enableSendStreamBy2_4g(uint32_t u32DevNo)
{
    return CVXNetCommMng::instance()->_enableSendStreamBy2_4g(u32DevNo);
}

int CVXMediaTransMng::_knownBroadcastRequester(const char* pszAddr)
{
    // The library calls this without a user pointer, so it asks the network manager's single
    // instance and turns the answer into 0 or 1.
    return CVXNetCommMng::instance()->KnowsReceiver(pszAddr) ? 1 : 0;
}

// The address text decides which link is asked: a match with the first network asks the 5G
// manager, one with the second the 2.4G check by device number. A sink that matches neither is let
// through.
bool CVXMediaTransMng::_linkAllows(const StreamSink& sink)
{
    if (sink.strAddr.find("192.168.218") != std::string::npos &&
        _enableSendStream(0, sink.strAddr.c_str()) == 0)
        return false;
    if (sink.strAddr.find("192.168.219") != std::string::npos &&
        _enableSendStreamBy2_4g(sink.u32DevNo) == 0)
        return false;
    return true;
}

void CVXMediaTransMng::_transThread(TransPath path)
{
    static const char* const kNames[kPathCount] = {"TransThread1", "TransThread2", "TransThread1"};
    // The sub and app paths both read channel 1 and the main path channel 0. Each thread opens its
    // own handle.
    static const unsigned kChannels[kPathCount] = {1, 1, 0};
    prctl(PR_SET_NAME, kNames[path]);
    const unsigned chn = kChannels[path];
    void* handle = _openForRead(chn);
    if (handle == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to open chn %u", chn);
        return;
    }
    // The test comes before the subtraction below, which would wrap around for a smaller size. It
    // also catches the size 0 left by a failed allocation.
    if (m_u32ReadBufSize[path] <= VX_MEDIATRANS_READ_ROOM) {
        VX_LOG(kLogger, VX_LOG_ERROR, "no read buffer for chn %u", chn);
        _close(handle);
        return;
    }
    // The frame is read behind a reserved space, so a header can later be written directly in
    // front of it without moving the payload.
    uint8_t* data = m_pu8ReadBuf[path].get() + VX_MEDIATRANS_READ_ROOM;
    const uint32_t maximum = m_u32ReadBufSize[path] - VX_MEDIATRANS_READ_ROOM;
    const uint32_t sinkKind = path == kAppStream ? VX_SINK_KIND_PHONE : VX_SINK_KIND_RECEIVER;
    TransCounters counters;
    // The structure lives across frames, so a field that a path does not set keeps its earlier
    // value.
    vx_pieceinfo_t info;
    while (m_bRunning) {
        media_head_s head = {};
        int length = _getData(handle, data, maximum, &head);
        // Failed reads, unsupported codecs and frames larger than the buffer all end here, and the
        // loop tests m_bRunning again.
        if (length <= 0 || uint32_t(length) > maximum)
            continue;
        const bool audio = head.u32EncodeType == VX_FRAME_CODEC_AAC;
        const int8_t kind = audio ? VX_PIECE_KIND_AUDIO : VX_PIECE_KIND_VIDEO;
        info.u8Kind = uint8_t(kind);
        info.pu8Data = data;
        info.u32Len = uint32_t(length);
        info.bKeepHistory = false;
        // Each counter is handed over and then raised by one; the packetisers write back the
        // numbers they used.
        if (path == kAppStream) {
            // The application header fills the bytes just before the frame. Moving the pointer
            // back and adding its length makes header and frame one continuous block.
            vx_media_head_wl36(data - VX_MEDIA_HEAD_APP_LEN, &head);
            info.pu8Data = data - VX_MEDIA_HEAD_APP_LEN;
            info.u32Len += VX_MEDIA_HEAD_APP_LEN;
        } else {
            info.u16FrameCnt = counters.u16FrameCnt++;
            // On the sub stream audio and video draw from the same sequence. On the main stream
            // audio counts on u32AudioSeq, so it leaves no gaps in the video sequence that
            // retransmission requests refer to.
            if (path == kSubStream || !audio) {
                info.u32SeqStart = counters.u32Seq++;
            }
            if (path == kMainStream && !audio)
                info.u32FrameSeq = counters.u32FrameSeq++;
            if (path == kMainStream && audio)
                info.u32AudioSeqStart = counters.u32AudioSeq++;
            if (audio)
                info.u32AudioFrameNo = counters.u32AudioFrameNo++;
            else
                info.u32VideoFrameNo = counters.u32VideoFrameNo++;
        }
        // These are made anew for each frame, so the first sink's value replaces the counter and
        // only later sinks are compared with it.
        WriteBack seq{&counters.u32Seq};
        WriteBack frameSeq{&counters.u32FrameSeq};
        WriteBack audioSeq{&counters.u32AudioSeq};
        bool historyTaken = false;
        // The file is looked up once for the frame and before the lock, not for each sink.
        const bool debugApp = path == kAppStream && XFilePathExists("/tmp/debug_send_to_app") == 1;

        // The lock is held until the frame has gone to all its sinks, so none can be removed
        // halfway, and creating or destroying a sink waits that long. It is released before the
        // next read.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        uint32_t index = 0;
        for (StreamSink& sink : m_streamSinkList) {
            if (sink.u32Kind != sinkKind || sink.u8Enable == 0 || m_s32TransMode != 0)
                continue;
            if (path != kAppStream && !_linkAllows(sink))
                continue;
            info.strDstAddr = sink.strAddr;
            info.u16DstPort = sink.u16Port;
            info.s32Sock = sink.sockfd();
            // Only sinks that passed the tests above are numbered. With three sinks and the second
            // disabled, the first gets 0 and the third gets 1.
            info.u32SinkIndex = index++;
            uint32_t out = 0;
            uint32_t outFrame = 0;
            switch (path) {
                case kSubStream:
                    // This break leaves only the switch: sinks of another stream type are served
                    // by the main path, which in turn passes over type 0.
                    if (sink.u8StreamType != 0)
                        break;
                    _sendUdpPkgV2(kind, &info, &head, &out);
                    seq.take(out);
                    break;
                case kMainStream:
                    if (sink.u8StreamType == 0 || sink.sockfd() <= 0)
                        break;
                    // The bytes of the stream are reported to the same budget object that _resend
                    // later asks for admission.
                    if (sink.pBudget)
                        sink.pBudget->CountStream(info.u32Len);
                    if (audio) {
                        _sendUdpAudioFrame(&info, &head, &out);
                        audioSeq.take(out);
                        break;
                    }
                    // The first main-stream sink of the frame, wherever it stands in the
                    // list, fills the history.
                    info.bKeepHistory = !historyTaken;
                    // Later sinks of this frame then send without storing, so the history takes
                    // its pieces from one sink only.
                    historyTaken = true;
                    _sendUdpVideoFrame(&info, &head, &out, &outFrame);
                    info.bKeepHistory = false;
                    seq.take(out);
                    frameSeq.take(outFrame);
                    break;
                case kAppStream:
                    // The application path counts frames for each sink separately, so a sink that
                    // joins late starts its own count. The reference into the list is what makes
                    // the increment last.
                    info.u16FrameCnt = sink.u16FrameCnt++;
                    if (debugApp)
                        VX_LOG(kLogger, VX_LOG_DEBUG, "##### 通道号:%d, 帧序号:%u", 1,
                               unsigned(info.u16FrameCnt));
                    _sendAppUdpPkgV2(kind, &info, &head, &out);
                    break;
                default:
                    break;
            }
        }
    }
    _close(handle);
}

// ---- history ----

void CVXMediaTransMng::_keepHistory(const struct iovec* parts, uint32_t count)
{
    if (parts == nullptr || count == 0)
        return;
    // One exclusive lock covers the whole batch, so a lookup sees either none or all of its
    // pieces.
    std::unique_lock<std::shared_mutex> lock(retransmitMtx);
    for (uint32_t i = 0; i < count; ++i) {
        // The parts come in pairs, header then payload, so parts must hold twice count entries.
        const struct iovec& header = parts[2 * i];
        const struct iovec& payload = parts[2 * i + 1];
        // The parser below expects exactly this header layout; a piece with any other header
        // length is not kept.
        if (header.iov_len != VX_SYSNET_SLICE_HEAD_LEN)
            continue;
        _vx_sysnet_slice_head slice;
        vx_sysnet_slice_head_rl(static_cast<const uint8_t*>(header.iov_base), &slice);
        const uint64_t key = historyKey(slice.stVideo.u32Sequence);
        // A sequence already kept stays as it was first stored.
        if (m_videoHistoryPacket.find(key) != m_videoHistoryPacket.end())
            continue;
        std::map<uint64_t, std::vector<uint8_t>>::node_type node;
        if (!g_historySpare.empty()) {
            // A node outside a map lets its key be changed, and its vector keeps the memory it
            // had. The assign below replaces the old bytes, mostly without a new allocation.
            node = std::move(g_historySpare.back());
            g_historySpare.pop_back();
            node.key() = key;
        } else {
            // A node cannot be built directly, so a map of one entry is made and its node taken
            // out.
            node = std::map<uint64_t, std::vector<uint8_t>>{{key, {}}}.extract(key);
        }
        std::vector<uint8_t>& datagram = node.mapped();
        const uint8_t* head = static_cast<const uint8_t*>(header.iov_base);
        const uint8_t* body = static_cast<const uint8_t*>(payload.iov_base);
        datagram.assign(head, head + header.iov_len);
        datagram.insert(datagram.end(), body, body + payload.iov_len);
        // The mark is set in the stored copy only, so resent pieces carry it while the caller's
        // own buffers stay unchanged.
        datagram[VX_SYSNET_SLICE_RETRANS_OFFSET] = 1;
        m_videoHistoryPacket.insert(std::move(node));
        // A piece that arrives late must not pull the newest key back, since later sequences are
        // placed relative to it.
        if (!g_historyStarted || key > g_historyNewest)
            g_historyNewest = key;
        g_historyStarted = true;
        // Eviction takes a batch from the smallest keys, which are the oldest sequences. The nodes
        // go to the spares, and the next insertions use those up before a new node is made.
        if (m_videoHistoryPacket.size() > VX_MEDIATRANS_HISTORY_MAX)
            for (int k = 0; k < VX_MEDIATRANS_HISTORY_EVICT && !m_videoHistoryPacket.empty(); ++k)
                g_historySpare.push_back(
                    m_videoHistoryPacket.extract(m_videoHistoryPacket.begin()));
    }
}

bool CVXMediaTransMng::_findHistory(uint32_t u32Sequence, std::vector<uint8_t>* datagram)
{
    std::shared_lock<std::shared_mutex> lock(retransmitMtx);
    auto found = m_videoHistoryPacket.find(historyKey(u32Sequence));
    if (found == m_videoHistoryPacket.end())
        return false;
    // The bytes are copied while the lock is held, because the entry may be evicted afterwards. A
    // null pointer asks only whether the sequence is kept.
    if (datagram != nullptr)
        *datagram = found->second;
    return true;
}

size_t CVXMediaTransMng::_historySize()
{
    std::shared_lock<std::shared_mutex> lock(retransmitMtx);
    return m_videoHistoryPacket.size();
}

void CVXMediaTransMng::_clearHistory()
{
    std::unique_lock<std::shared_mutex> lock(retransmitMtx);
    // Entries, spares and the numbering state go together, so the next sequence starts again in
    // the second round.
    m_videoHistoryPacket.clear();
    g_historySpare.clear();
    g_historyStarted = false;
    g_historyNewest = 0;
}

// ---- feedback ----

void CVXMediaTransMng::_resendThread()
{
    prctl(PR_SET_NAME, "ResendThread");
    std::vector<struct pollfd> waits;
    while (m_bRunning) {
        std::list<StreamSink> sinks = GetSinks();
        // Without sinks there is nothing to poll, and the short sleep lets the first sink be
        // noticed sooner than a full poll wait would.
        if (sinks.empty()) {
            usleep(kIdleSleepMs * 1000);
            continue;
        }
        waits.clear();
        // Each sink gets an entry, with or without a usable socket, so that positions match the
        // list below. poll ignores negative descriptors.
        for (const StreamSink& sink : sinks)
            waits.push_back({sink.sockfd(), POLLIN, 0});
        int ready = poll(waits.data(), waits.size(), kFeedbackWaitMs);
        if (ready < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "select error!");
            continue;
        }
        size_t i = 0;
        for (const StreamSink& sink : sinks) {
            // The index moves on for each sink before any test, or the events would be matched
            // with the wrong socket.
            const short events = waits[i++].revents;
            if (ready > 0 && sink.sockfd() >= 0 && (events & POLLIN) != 0)
                _answerFeedback(sink);
        }
    }
}

void CVXMediaTransMng::_answerFeedback(const StreamSink& sink)
{
    uint8_t message[VX_MEDIA_FEEDBACK_READ_MAX];
    char address[16] = {};
    unsigned short port = 0;
    int length =
        vx_udp_recv(sink.sockfd(), message, sizeof(message), address, sizeof(address), &port, 0);
    if (length < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_udp_recv error!");
        return;
    }
    // Only the sinks themselves may ask for pieces, I frames or a bit rate.
    bool fromSink = false;
    // The list is fetched again, so a sink removed since the poll no longer counts. Any sink's
    // address is accepted at this point; retransmission is checked more narrowly below.
    for (const StreamSink& each : GetSinks())
        fromSink = fromSink || each.strAddr == address;
    if (!fromSink) {
        ++m_u64Strangers;
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN, "feedback from %s:%d, not a sink, ignored", address,
                       int(port));
        return;
    }
    vx_media_feedback_t feedback;
    VX_SYSNET_CHECK_E check = vx_media_feedback_read(message, size_t(length), &feedback);
    // An unknown type is logged with its number, while a message that fails the check in another
    // way is dropped without a word.
    if (check == VX_SYSNET_CHECK_UNKNOWN) {
        VX_LOG_LIMITED(kLogger, VX_LOG_DEBUG, "received error : %d", int(feedback.u32Type));
        return;
    }
    if (check != VX_SYSNET_CHECK_OK)
        return;
    switch (feedback.u32Type) {
        case VX_MEDIA_FEEDBACK_I_FRAME_REQUEST:
            VX_LOG_LIMITED(kLogger, VX_LOG_DEBUG, "received I_FRAME_REQUEST from %s:%d", address,
                           int(port));
            CVXCodecMng::instance()->RequestIdrFrame();
            break;
        case VX_MEDIA_FEEDBACK_LOSS_RATE: {
            const uint32_t rate = feedback.au32Words[0];
            // A word of 2500 is stored as 25.0 and logged as 0.25; the reports carry it unchanged.
            m_dLossRate = rate / 100.0;
            vx_lossrate_report_t report = {};
            report.u32LossRate = rate;
            copyText(report.szAddr, address);
            // Both network managers get the same report, with the sender's address in it.
            CVXNetComm5GMng::instance()->SetLossRate(&report);
            CVXNetCommMng::instance()->SetLossRate(&report);
            if (rate != 0)
                VX_LOG_LIMITED(kLogger, VX_LOG_DEBUG, "received loss rate:%.2f from %s:%d",
                               rate / 10000.0, address, int(port));
            break;
        }
        case VX_MEDIA_FEEDBACK_RETRANSMIT:
            // Sinks on this port get no resent pieces, whoever asks.
            if (sink.u16Port == k2_4gPort)
                break;
            // Pieces go only to the receiver of the stream on this socket.
            if (sink.strAddr != address || !sink.pBudget) {
                ++m_u64Strangers;
                VX_LOG_LIMITED(kLogger, VX_LOG_WARN,
                               "retransmission request from %s:%d, not the sink %s, ignored",
                               address, int(port), sink.strAddr.c_str());
                break;
            }
            _resend(sink, feedback.au32Words, feedback.u32Count, address, port);
            break;
        default:
            break;
    }
}

void CVXMediaTransMng::_resend(const StreamSink& sink, const uint32_t* sequences, uint32_t count,
                               const char* address, uint16_t port)
{
    uint32_t refused = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The shared lock is taken anew for each piece, so the main stream can store new ones in
        // between. It is held through the send, because the datagram is sent straight from the
        // history and must not be evicted meanwhile.
        std::shared_lock<std::shared_mutex> lock(retransmitMtx);
        auto found = m_videoHistoryPacket.find(historyKey(sequences[i]));
        // A sequence no longer kept is passed over silently and does not count as refused.
        if (found == m_videoHistoryPacket.end())
            continue;
        std::vector<uint8_t>& datagram = found->second;
        // The budget is asked only after the piece was found, since it needs the size, and so
        // missing pieces use none of it.
        if (sink.pBudget->Admit(sequences[i], datagram.size()) != ResendBudget::kAdmitted) {
            ++refused;
            continue;
        }
        struct iovec part = {datagram.data(), datagram.size()};
        // The piece leaves through the sink's own socket to the address and port the request came
        // from. A failed send is left out of the statistic, and the remaining pieces are still
        // tried.
        if (vx_udp_send_batch(sink.sockfd(), &part, 1, 1, address, port,
                              VX_MEDIATRANS_SEND_WAIT_MS) != 1) {
            VX_LOG(kLogger, VX_LOG_ERROR, "%s", kSendFailure);
            continue;
        }
        countRetransmission(datagram.size());
    }
    // One message sums up the whole request, so a spent budget does not fill the log piece by
    // piece.
    if (refused != 0)
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN, "resend budget of %s spent: %u pieces not resent",
                       address, unsigned(refused));
}

CVXMediaTransMng::ResendCounts CVXMediaTransMng::GetResendCounts()
{
    ResendCounts counts;
    // Only sinks now in the list are summed, so the totals can fall when one is removed or made
    // anew with a fresh budget. The count of strangers belongs to the manager and is not affected.
    for (const StreamSink& sink : GetSinks()) {
        if (!sink.pBudget)
            continue;
        const ResendBudget::Counts each = sink.pBudget->GetCounts();
        counts.stBudget.u64Admitted += each.u64Admitted;
        counts.stBudget.u64AdmittedBytes += each.u64AdmittedBytes;
        counts.stBudget.u64OverRate += each.u64OverRate;
        counts.stBudget.u64OverRepeats += each.u64OverRepeats;
    }
    counts.u64Strangers = m_u64Strangers;
    return counts;
}
