#ifndef WIFIBROADCASTRECEIVER_H
#define WIFIBROADCASTRECEIVER_H

// The receiving end of the raw 802.11 broadcast link (logger "root").
//
// The model: between Start and Stop the receive thread ("WifiRecv") runs an event loop over two
// descriptors: the capture of the transmitter's frames on wlan1 (kernel filter on the
// transmitter address, WifiCaptureFilter) and the UDP socket of the retransmission service
// (br0's address, port 10000). Each captured frame is parsed (radiotap header, 802.11 header,
// fragment; WifiFrame.h) and its fragment filed into the block it belongs to: 8 data fragments
// and 12 parity fragments per erasure-coded block, indexes 0 to 19. After every fragment filed,
// the block step decides the fate of the oldest block held:
//
//   - 8 fragments of any kind, or its timeout flag set: rebuild the missing data fragments from
//     parity (FecDecode) and hand its payloads in fragment order to the data callback
//     (OnRecvBlock), then forget the block;
//   - older than the current retransmission timeout: ask the transmitter again
//     (SendRetranPacketInfo: a 37-byte request, MessageHeader.h), at most 4 times; each request
//     lengthens the timeout by 30 ms for every block, each delivery puts it back to 50 ms; once
//     the requests are used up the block is flagged and delivered with what it holds;
//   - a list of 50 blocks or more: drop the oldest undelivered.
//
// Blocks that were skipped on the air (a fragment of block n + k after block n, k >= 2) are
// asked for at once as a whole (placeholder blocks: as many of the newest skipped ones as the
// list has room for below its bound). A fragment of a block far from the highest index seen
// (more than kFarBlocks before or after it) is held by a NewStreamGuard: when the fragments
// after it confirm a new stream (a restarted transmitter counts its blocks from 0 again, or
// one came back after a long outage) the block list and the retransmission list are emptied
// and the held fragments filed as the first of the new stream; when they do not, it was a
// stray, dropped and counted (stray_fragments). The
// fragments that the transmitter sends back by UDP wait in the retransmission list (at most 50
// blocks) until their block is the oldest one. Audio pieces (block 0, fragment 0, slice kind 1)
// bypass the blocks and go to the data callback at once. Time is the monotonic clock
// (vx_clock.h).
//
// Beside the capture the receiver has a UDP input (OnRecvUdpBroadcast) for a socket its caller
// owns: no socket of the receiver is attached to it. Its datagrams carry block-headed fragments
// (the same 12-byte block and packet header): a data fragment (index 0 to 7) holds one media
// piece in the unicast normal layout (vx_media_datagram.h), a parity fragment (8 to 19) joins the
// block of that index in the block list, when the block is there. Pieces are assembled into
// frames at once, keyed by their 16-bit frame counter, and delivered frame by frame to the data
// callback: the oldest frame held goes when the piece that came is of the frame after the last
// one delivered (or none was delivered yet) and the frame is complete, and at once, complete or
// not, when 10 frames are held. The packet sequence numbers of the delivered pieces feed the
// loss figure (CountLostRate), read by GetLostRate. Every datagram is checked before it is used:
// its length against the receive buffer and the fragment buffer, its fragment index against the
// block's 20 fragments, and a piece's header fields against the piece (the normal-layout
// reader); anything else is dropped.
//
// Threads and locks: the receive thread runs every handler of the capture and the
// retransmission socket, one at a time; callers' threads run Start, Stop, Clear, SetStreamType,
// GetRssi, GetLostRate and the UDP input. The block mutex guards the block list and is held
// through the block step, so the data callback runs with it held and must not call back into
// Clear. The retransmission mutex guards the retransmission list; lock order: block mutex, then
// retransmission mutex. The frame mutex guards the frames being assembled and is held while a
// frame is delivered; it is never held together with the block mutex. The loss mutex guards the
// loss figure.
//
// Must be owned by a std::shared_ptr to be started: the receive thread and its handlers hold weak
// references.
// Stop it before the last owner lets it go (the destructor stops a receiver still started).

#include "CallbackInfo.h"
#include "NewStreamGuard.h"

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EventPoller;
struct fec_t;

// One fragment: a data fragment (0 to 7) with its 12 header bytes as received, a parity
// fragment (8 to 19) without them, in a cleared buffer (kWifiFragmentBufferSize bytes as
// captured or received; a decoded one holds its own length).
struct WifiFragmentPacket {
    uint32_t frag_size = 0;  // meaningful bytes in data
    uint8_t frag_index = 0;  // 0 to 7 data, 8 to 19 parity
    uint64_t block_index = 0;
    std::shared_ptr<uint8_t> data;
};

// One erasure-coded block being gathered.
struct WifiBlockPacket {
    uint64_t block_id = 0;
    uint64_t time_us = 0;  // monotonic microseconds when the entry was made
    // A second fragment of an index already held is ignored.
    std::map<uint8_t, std::shared_ptr<WifiFragmentPacket>> fragments;
    uint8_t timeout = 0;        // 1: deliver at the next block step
    uint8_t retrans_count = 0;  // requests counted for this block
};

// One media piece of the UDP input.
struct FramePiece {
    uint32_t len = 0;               // bytes of the piece: its 18-byte piece header and media bytes
    uint32_t index = 0;             // piece index within its frame, from 1
    uint32_t seq = 0;               // absolute packet sequence
    std::shared_ptr<uint8_t> data;  // the piece in a cleared buffer of kFramePieceBufferSize
    uint64_t block_index = 0;
    uint8_t frag_index = 0;
    uint8_t retransmitted = 0;  // 1 for pieces of the UDP input
};

// One frame being assembled from the UDP input.
struct FrameBuffer {
    std::map<uint64_t, std::shared_ptr<FramePiece>> pieces;  // by piece index; first copy kept
    uint32_t piece_count = 0;                                // from the first piece header seen
    uint64_t frame_key = 0;
    uint32_t total_len = 0;  // the first piece header's length field
    uint32_t time_us = 0;    // wall-clock microseconds (32 bits) when the frame was started
    uint8_t forced = 0;      // 1: deliver even if incomplete
};

// Where the captured frames come from: libpcap on the box (WifiPcapCapture), a test's own
// frames in tests.
class WifiCapture {
public:
    virtual ~WifiCapture() = default;
    // Opens the capture on device with the address filter of the transmitter's MAC text (12 hex
    // digits). Returns a descriptor that is readable while a frame waits, or -1 (logged).
    virtual int Open(const char* device, const std::string& mac) = 0;
    // The next frame and its captured length; null when none waits.
    virtual const uint8_t* Next(size_t* length) = 0;
    // Why the last call failed.
    virtual std::string Error() = 0;
    // Closes what Open opened; harmless when nothing is open.
    virtual void Close() = 0;
};

// The capture through libpcap: snapshot length 4096, promiscuous, immediate mode, a 3 MiB
// buffer, non-blocking. The link type must be radiotap; Ethernet (a veth end of the simulated
// link, carrying the same bytes) is accepted only while the box root's setting
// "sim/wlan1_ethernet" exists.
std::unique_ptr<WifiCapture> WifiPcapCapture();

// The capture filter for the transmitter's MAC text: address 2 of the 802.11 header (bytes 10 to
// 15) equals it. radiotap false: the frames' link type is Ethernet, so the filter finds the
// 802.11 header behind the radiotap header itself (its length field, below 256). Empty when the
// text is not 12 hexadecimal digits.
std::string WifiCaptureFilter(const std::string& mac, bool radiotap);

// What the receiver did since it was made, for the link's status figures. In the simulated
// build the receive thread also logs them once a second (level 5, while blocks come):
// "broadcast stats: blocks N rebuilt N after_request N given_up N dropped N requests N
// fragments_asked N payloads N", the simulation's view of the link.
struct WifiBroadcastStats {
    uint64_t blocks_delivered = 0;      // complete, rebuilt or given up
    uint64_t blocks_rebuilt = 0;        // data fragments rebuilt from parity
    uint64_t blocks_after_request = 0;  // delivered whole after a retransmission request
    uint64_t blocks_given_up = 0;       // delivered without all their data fragments
    uint64_t blocks_dropped = 0;        // pushed out of the full list undelivered
    uint64_t requests = 0;              // retransmission requests sent
    uint64_t fragments_asked = 0;       // fragments those requests asked for
    uint64_t payloads = 0;              // payloads handed to the data callback
    uint64_t stray_fragments = 0;       // fragments of blocks far from the window, dropped
};

class WifiBroadcastReceiver : public std::enable_shared_from_this<WifiBroadcastReceiver> {
public:
    using DataCallback = int (*)(void* handle, const void* data, unsigned length, void* user);

    static constexpr const char* kDevice = "wlan1";
    static constexpr size_t kWifiFragmentBufferSize = 2312;  // the erasure code's symbol size
    static constexpr size_t kMaxPayload = 2200;
    static constexpr size_t kFramePieceBufferSize = 3072;  // also the longest datagram read
    static constexpr size_t kMaxFrames = 10;               // frames of the UDP input held at most
    static constexpr size_t kMaxBlocks = 50;               // block list and retransmission list
    // A block index further than this from the highest one seen, either way, lies far outside
    // the window (a fragment of a block held never does).
    static constexpr uint64_t kFarBlocks = kMaxBlocks;
    // How far each fragment of a run confirming a new stream may lie from the one before it.
    static constexpr uint64_t kRunSpan = 4;
    static constexpr int kRetranTimeoutUs = 50000;
    static constexpr int kRetranTimeoutStepUs = 30000;
    static constexpr const char* kTransmitterAddress = "192.168.219.10";
    static constexpr const char* kBridge = "br0";

    // capture: where frames come from (libpcap when none is given).
    explicit WifiBroadcastReceiver(std::unique_ptr<WifiCapture> capture = nullptr);
    virtual ~WifiBroadcastReceiver();
    WifiBroadcastReceiver(const WifiBroadcastReceiver&) = delete;
    WifiBroadcastReceiver& operator=(const WifiBroadcastReceiver&) = delete;

    // Makes the event poller and the erasure code (k 8, n 20): 0, or -1 (logged).
    int Init();
    // Stops the poller and releases it; only destruction follows.
    void UnInit();

    // Registers the data callback and its user pointer, the transport library's per-receiver
    // record (vx_mediatrans_reciever_t): 1, or 0 when one is registered already.
    int RegisterDataCallback(DataCallback callback, void* user);
    // Removes the registered pair: 1, or 0 when the pair given is not the registered one.
    int UnRegisterDataCallback(DataCallback callback, void* user);

    // Opens the capture with the filter on the transmitter's MAC text (12 hex digits) and starts
    // the receive thread: 0, or -1 (logged) when already started, the text is empty or not 12 hex
    // digits, or the capture cannot be opened.
    int Start(const std::string& broadcast_mac_addr);
    // Stops the thread, closes the capture and the retransmission socket: 0, -1 when not started.
    // The blocks held stay (Clear empties them).
    int Stop();
    // Forgets every block held and returns free heap to the system.
    void Clear();

    // Stores the stream type of the link (logged). Audio pieces bypass the blocks in every type.
    void SetStreamType(int type);
    // The last radiotap antenna signal, dBm; 0 before the first frame.
    int8_t GetRssi();
    // The loss figure of the UDP input: the size of the latest jump in the delivered sequences
    // per piece seen since the figure before, in units of 1/10000; 0 after construction.
    double GetLostRate();
    WifiBroadcastStats GetStats();

    // The UDP input: reads one datagram from the readable socket: 0 when it was taken in (or a
    // parity fragment of a block not held was dropped), -1 when it was refused or could not be
    // read.
    int OnRecvUdpBroadcast(int fd);
    // Files a piece into its frame and delivers what the delivery rule allows. header points to
    // the piece's 18-byte piece header. 0, or -1 when the frame's entry is empty.
    int OnRecvFramePiece(const std::shared_ptr<FramePiece>& piece, const uint8_t* header,
                         bool retransmitted);
    // Counts a delivered packet sequence towards the loss figure.
    void CountLostRate(uint32_t seq);

    // Not used by the receive path: the loss bookkeeping of a retransmission request by
    // sequence. Lists the sequences skipped between the last one and seq (at most 50, logged
    // and passed to SendRetranPacketSeq; more are only logged) and keeps seq; a sequence
    // behind the kept one changes nothing.
    void LostPacketProcess(uint32_t seq);
    // Logs the listed sequences; no request goes out. 0.
    int SendRetranPacketSeq(const std::vector<uint32_t>& seqs);
    // Does nothing. 0.
    int SendRetranPacketSeqByUdpBroadcast(const std::vector<uint32_t>& seqs);

private:
    friend class WifiBroadcastReceiverPeer;  // the tests' view of the blocks and frames held

    void ReceiveThread(std::weak_ptr<WifiBroadcastReceiver> weak);
    int Recv();
    void ParseFrame(const uint8_t* frame, size_t length);
    void ProcessPacket(const uint8_t* data, size_t len);
    // The fragment of a block-headed frame body (parity fragments lose their 12 header bytes),
    // with its block index; null when it is none or is an audio piece, handed on at once.
    std::shared_ptr<WifiFragmentPacket> ReadFragment(const uint8_t* data, size_t len,
                                                     uint64_t* block_index);
    // Whether the fragment of that block (its frame body given) goes on to FileFragment: its
    // block is in the window, or it confirms a restarted transmitter, whose earlier fragments
    // are then filed after the blocks are forgotten. False: held or dropped. Block mutex held.
    bool ScreenBlock(uint64_t block_index, const uint8_t* data, size_t len);
    // Takes the guard's stray count into the figures. Block mutex held.
    void CountStrays();
    // Files the fragment into its block and runs the block step. Block mutex held.
    void FileFragment(std::shared_ptr<WifiFragmentPacket> fragment);
    void RequestSkippedBlocks(uint64_t block_index, uint64_t now);
    void BlockStep();
    void LogStats(uint64_t now_us);
    int FecDecode(uint64_t block_index);
    int OnRecvBlock(uint64_t block_index);
    int SendRetranPacketInfo(uint64_t block_index);
    // Hands a payload to the put-data function of the registered record's configuration: false
    // when the record, its configuration or the function is missing.
    bool PutData(const void* data, unsigned length);
    bool CanPutData() const;

    int StartRetranService(std::weak_ptr<WifiBroadcastReceiver> weak);
    int CreateNackSockfd();
    void CloseNackSockfd();
    int OnRecvUdpUnicast(int fd);

    int _OnRecvPiece(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                     uint8_t fragIndex);
    int _OnRecvParity(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                      uint8_t fragIndex);
    // Delivers a complete or forced frame: 0 when it counts as delivered, -1 when it stays.
    int _DeliverFrame(const FrameBuffer& frame);

    std::unique_ptr<WifiCapture> m_capture;
    fec_t* m_fec = nullptr;
    std::atomic<int> m_pcap_fd{-1};
    uint16_t m_nack_seq = 0;
    CCallbackInfo<DataCallback> m_data_callback;

    std::map<uint64_t, std::shared_ptr<WifiBlockPacket>> m_block_list;
    uint64_t m_block_last_index = 0;         // highest block index seen since start; 0: none
    NewStreamGuard m_block_guard{kRunSpan};  // fragments of far blocks, until confirmed
    std::mutex m_block_mutex;
    std::map<uint64_t, std::shared_ptr<WifiBlockPacket>> m_retran_block_list;
    std::mutex m_retran_mutex;
    // Current retransmission timeout of the block step, touched by the receive thread only.
    int m_retran_timeout_us = kRetranTimeoutUs;

    std::atomic<int8_t> m_rssi{0};
    std::mutex m_stats_mutex;
    WifiBroadcastStats m_stats;
    uint64_t m_stats_logged_us = 0;  // receive thread: when the figures were last logged
    std::mutex m_frame_mutex;
    std::map<uint64_t, std::shared_ptr<FrameBuffer>> m_frame_list;
    uint16_t m_last_frame_counter = 0;
    uint64_t m_last_delivered_key = 0;  // 0: none yet

    std::mutex m_lost_mutex;
    double m_lost_rate = 0;
    bool m_lost_time_taken = false;
    uint64_t m_lost_time_ms = 0;  // monotonic: when the last figure was taken
    uint32_t m_lost_prev_seq = 0;
    uint32_t m_lost_calls = 0;           // since the last figure
    uint32_t m_last_video_sequence = 0;  // 0: none yet
    std::vector<uint32_t> m_lost_seqs;

    std::shared_ptr<EventPoller> m_poller;
    std::thread m_thread;
    uint8_t m_started = 0;
    int m_nack_sockfd = -1;
    std::string m_local_ip;
    std::atomic<int> m_stream_type{0};
};

// A debugging aid for pieces of the unicast normal layout (length bytes with their piece
// header): logs the loss figure of the pieces it sees once a second, when their sequence jumps;
// while "/tmp/dump_video" exists it appends their media bytes (without the piece header and,
// in piece 1, the frame header) to "/tmp/dump.h264". A piece shorter than its piece header is
// ignored; a first piece without its whole frame header is counted, not dumped.
void DumpVideo(const uint8_t* piece, int length);

#endif
