#ifndef VXMEDIATRANSMNG_H
#define VXMEDIATRANSMNG_H

// The transmitter's media transport manager ("sys.mediatransmng"): it moves every encoded frame
// from the AV buffer channels to the unicast destinations that the control sessions register,
// keeps the resend history of the main stream and answers the receivers' feedback, and hands
// the broadcast sender's controls through to the transport library.
//
// Destinations are StreamSinks in one list, guarded by the sink-list mutex. Three transmit
// threads each read one channel and send every frame to the sinks of their kind:
//   "TransThread1"  channel 1 ("TX_SD") in normal mode to receiver sinks of stream type 0;
//   "TransThread2"  channel 1 in application mode to phone sinks;
//   main stream     channel 0 ("TX_HD") in slice mode to receiver sinks of another stream type,
//                   the datagrams sent to the first of them kept for retransmission.
// A transmit thread holds the sink-list mutex for a whole frame, link checks included (they
// take the session managers' locks: the sink-list mutex comes first). All sinks of one frame
// get the same sequence numbers. No sink is served unless the transport mode, refreshed with
// every receiver sink created, is 0 (unicast).
//
// "ResendThread" waits on the sinks' sockets for feedback from the sinks' own addresses:
// I-frame requests go to the codec manager, loss reports to the session managers, and
// retransmission requests are answered from the history, each request only when it comes from
// the address of the sink whose socket it reached and within that sink's resend budget
// (ResendBudget.h, over the bytes of the stream sent to it); the rest are dropped and counted
// (GetResendCounts). The history holds the newest 3000
// main-stream datagrams by sequence, in the order of the sequence as it counts on across its
// 32-bit wrap; it lives as long as the process.
//
// Each sink's socket is shared by the list and every copy of it: it is closed when the last
// holder lets it go, so a sink removed while the resend thread waits on its socket never has
// its descriptor reused under it.

#include "ResendBudget.h"
#include "Singleton.h"
#include "VXMediaTransSend.h"
#include "vx_mediatrans.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// A socket descriptor that closes with its last owner.
class CSinkSocket {
public:
    explicit CSinkSocket(int fd) : m_fd(fd) {}
    ~CSinkSocket();
    CSinkSocket(const CSinkSocket&) = delete;
    CSinkSocket& operator=(const CSinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One unicast destination.
struct StreamSink {
    std::string strAddr;   // IPv4 address text
    uint16_t u16Port = 0;  // destination port; also the local port the socket is bound to
    uint32_t u32Kind = 0;  // 0 receiver, 1 phone app
    std::shared_ptr<CSinkSocket> pSocket;   // empty for none
    std::shared_ptr<ResendBudget> pBudget;  // receiver sinks: what may be resent to it
    uint16_t u16FrameCnt = 0;  // application mode: raised for every frame sent to the sink
    uint32_t u32DevNo = 0;
    uint8_t u8StreamType = 0;  // 0 sub-stream sink, else main-stream sink
    uint8_t u8Enable = 0;      // served only while non-zero

    // The socket's descriptor, or -1.
    int sockfd() const { return pSocket ? pSocket->fd() : -1; }
};

enum {
    VX_SINK_KIND_RECEIVER = 0,
    VX_SINK_KIND_PHONE = 1,
    VX_MEDIATRANS_READ_ROOM = 45,  // read buffer bytes in front of a frame
    VX_MEDIATRANS_HISTORY_MAX = 3000,
    VX_MEDIATRANS_HISTORY_EVICT = 10,
};

class CVXMediaTransMng : public CVXSingleton<CVXMediaTransMng> {
public:
    // 1 when initialised (also when it already was), 0 when the transport instance cannot be
    // made. Starts "TransThread1", "TransThread2", the main-stream thread and "ResendThread".
    int Init();
    // Stops and joins the four threads; the sinks and the instance stay. Always 1.
    int CleanUp();

    // A receiver's sink: replaces the sink of the same address, with a socket bound to the port
    // on any address (descriptor -1 when the bind fails). 1, or 0 for a null address or when no
    // socket can be made. Refreshes the transport mode.
    int CreateSenderForH265(uint32_t u32Kind, const char* pszAddr, uint16_t u16Port,
                            uint32_t u32DevNo, uint8_t u8StreamType, uint8_t u8Enable);
    // A phone app's sink (only destination, port, kind and device number are used), enabled,
    // stream type 0, an unbound socket. 1, or 0 for a null destination.
    int CreateSender(uint32_t u32Kind, const char* pszDstAddr, const char* pszSrcAddr,
                     uint16_t u16Port, const char* pszSrcAddr2, uint16_t u16Port2, uint8_t u8Flag,
                     int (*pfnConnectStatus)(int*), uint32_t u32DevNo);
    // Removes the first sink of exactly the address (device number and port do not take part).
    // Always 1.
    int DestroySenderV2(uint32_t u32DevNo, const char* pszAddr, uint16_t u16Port);
    // Destroys the library sender of the channel and destination (the sinks stay): 1 when the
    // library's result is 0 or more, else 0.
    int DestroySender(uint32_t u32Chn, const char* pszAddr, uint16_t u16Port);
    // Library receivers and the library sender towards the default destination.
    int CreateReceiver(uint32_t u32Chn, const char* pszSrcAddr, uint16_t u16SrcPort);
    int DestroyReceiver(uint32_t u32Chn, const char* pszSrcAddr, uint16_t u16SrcPort);
    int _createReciever();
    int _createSender();

    // Broadcast sender controls, through the transport library: 1 on success, else 0.
    int CreateBroadcastSender(int (*pfnConnectStatus)(int*));
    int DestroyBroadcastSender();
    int SetBroadcastMcs(int s32Mcs);
    // Drops what the broadcast sender holds queued.
    int BroacastSenderClear();

    // A copy of the sink list, in order.
    std::list<StreamSink> GetSinks();
    // What the resend thread resent and refused: the budgets of the sinks listed now, and the
    // requests from addresses that are no sink of the socket they reached.
    struct ResendCounts {
        ResendBudget::Counts stBudget;
        uint64_t u64Strangers = 0;
    };
    ResendCounts GetResendCounts();
    // The last loss rate a receiver reported, in percent.
    double GetLossRate() const { return m_dLossRate.load(); }

    // Slice mode on the unicast main-stream path, as the packetisers of VXMediaTransSend.h:
    // pieces of at most 1454 bytes. Video starts from the piece info's sequence and frame
    // sequence and writes both back through seq and frameSeq, keeping the datagrams sent in
    // the history when the piece info says so; audio pieces carry the audio frame number + 1
    // and the sequence of the piece info's audio packet start, written back through audioSeq.
    // 0, or -1 when a send failed.
    static int _sendUdpVideoFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq,
                                  uint32_t* frameSeq);
    static int _sendUdpAudioFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* audioSeq);

    // The history: count datagrams of two parts each (slice header, payload) as sent; each is
    // kept with its retransmission flag set, unless its sequence is already held.
    static void _keepHistory(const struct iovec* parts, uint32_t count);
    // The kept datagram of the sequence (false when none is held).
    static bool _findHistory(uint32_t u32Sequence, std::vector<uint8_t>* datagram);
    static size_t _historySize();
    // Empties the history (tests start from an empty one).
    static void _clearHistory();

private:
    friend class CVXSingleton<CVXMediaTransMng>;
    CVXMediaTransMng();
    ~CVXMediaTransMng();

    enum TransPath { kSubStream = 0, kAppStream = 1, kMainStream = 2, kPathCount = 3 };
    struct Endpoint {
        char szAddr[16];
        uint16_t u16Port;
    };

    static void* _openForRead(unsigned int chn);
    static void* _openForWrite(unsigned int chn);
    static int _close(void* handle);
    static int _putDataCb(void* handle, const void* data, unsigned int length, void* user);
    static int _getDataCb(void* handle, void* buffer, unsigned int maximum, void* user,
                          media_head_s* head);
    int _putData(void* handle, const void* data, unsigned int length);
    int _getData(void* handle, void* buffer, unsigned int maximum, media_head_s* head);

    int _enableSendStream(uint8_t u8Who, const char* pszAddr);
    // Whether a broadcast retransmission request comes from a receiver the 2.4 GHz sessions
    // know (the transport library's requester check).
    static int _knownBroadcastRequester(const char* pszAddr);
    int _enableSendStreamBy2_4g(uint32_t u32DevNo);
    bool _linkAllows(const StreamSink& sink);
    void _removeSinkLocked(const char* pszAddr);
    void _transThread(TransPath path);
    void _resendThread();
    void _answerFeedback(const StreamSink& sink);
    void _resend(const StreamSink& sink, const uint32_t* sequences, uint32_t count,
                 const char* address, uint16_t port);

    // Made by Init on the main thread; the Wi-Fi manager's thread creates the broadcast sender.
    std::atomic<void*> m_pstMediaTrans{nullptr};
    Endpoint m_stEndpoints[5] = {};
    uint8_t m_bInited = 0;
    std::atomic<bool> m_bRunning{true};
    std::unique_ptr<uint8_t[]> m_pu8ReadBuf[kPathCount];
    uint32_t m_u32ReadBufSize[kPathCount] = {};
    std::list<StreamSink> m_streamSinkList;
    std::mutex m_sinkMutex;
    std::thread m_threads[4];
    std::atomic<double> m_dLossRate{0};
    std::atomic<int> m_s32TransMode{-1};
    std::atomic<uint64_t> m_u64Strangers{0};

    static std::map<uint64_t, std::vector<uint8_t>> m_videoHistoryPacket;
    static std::shared_mutex retransmitMtx;
};

#endif
