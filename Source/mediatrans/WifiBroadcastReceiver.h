#ifndef WIFIBROADCASTRECEIVER_H
#define WIFIBROADCASTRECEIVER_H

// The receiving end of the raw 802.11 broadcast link (logger "root").
//
// This build holds its UDP input and the loss figure. The UDP input (OnRecvUdpBroadcast) reads
// datagrams that carry block-headed fragments (the 12-byte block and packet header of the
// on-air fragment, WifiFrame.h): a data fragment (index 0 to 7) holds one media piece in the
// unicast normal layout (vx_media_datagram.h), a parity fragment (8 to 19) joins the block of
// that index in the block list, when the block is there. Pieces are assembled into frames at
// once, keyed by their 16-bit frame counter, and delivered frame by frame to the data callback:
// the oldest frame held goes when the piece that came is of the frame after the last one
// delivered (or none was delivered yet) and the frame is complete, and at once, complete or
// not, when 10 frames are held. The packet sequence numbers of the delivered pieces feed the
// loss figure (CountLostRate), read by GetLostRate. No socket of the system is attached to the
// UDP input: its caller owns the socket.
//
// Every datagram is checked before it is used: its length against the receive buffer and the
// fragment buffer, its fragment index against the block's 20 fragments, and a piece's header
// fields against the piece (the normal-layout reader); anything else is dropped.
//
// Must be owned by a std::shared_ptr. The frame mutex guards the frames being assembled and is
// held while a frame is delivered, so the data callback runs with it held; the block mutex
// guards the block list; the loss mutex the loss figure.

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "CallbackInfo.h"

// One fragment of an erasure-coded block: a data fragment with its 12 header bytes, a parity
// fragment without them, in a cleared buffer of kWifiFragmentBufferSize bytes.
struct WifiFragmentPacket {
    uint32_t frag_size = 0;  // meaningful bytes in data
    uint8_t frag_index = 0;  // 0 to 7 data, 8 to 19 parity
    uint64_t block_index = 0;
    std::shared_ptr<uint8_t> data;
};

// One erasure-coded block being gathered.
struct WifiBlockPacket {
    uint64_t block_id = 0;
    uint64_t time_us = 0;  // wall clock when the entry was made
    // A second fragment of an index already held is ignored.
    std::map<uint8_t, std::shared_ptr<WifiFragmentPacket>> fragments;
    uint8_t timeout = 0;
    uint8_t retrans_count = 0;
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

// One frame being assembled.
struct FrameBuffer {
    std::map<uint64_t, std::shared_ptr<FramePiece>> pieces;  // by piece index; first copy kept
    uint32_t piece_count = 0;                                // from the first piece header seen
    uint64_t frame_key = 0;
    uint32_t total_len = 0;  // the first piece header's length field
    uint32_t time_us = 0;    // wall-clock microseconds (32 bits) when the frame was started
    uint8_t forced = 0;      // 1: deliver even if incomplete
};

class WifiBroadcastReceiver : public std::enable_shared_from_this<WifiBroadcastReceiver> {
public:
    using DataCallback = int (*)(void* handle, const void* data, unsigned length, void* user);

    static constexpr size_t kFramePieceBufferSize = 3072;    // also the longest datagram read
    static constexpr size_t kWifiFragmentBufferSize = 2312;  // the erasure code's symbol size
    static constexpr size_t kMaxFrames = 10;                 // frames held at most

    WifiBroadcastReceiver() = default;
    virtual ~WifiBroadcastReceiver() = default;
    WifiBroadcastReceiver(const WifiBroadcastReceiver&) = delete;
    WifiBroadcastReceiver& operator=(const WifiBroadcastReceiver&) = delete;

    // Registers the data callback and its user pointer, the transport library's per-receiver
    // record (vx_mediatrans_reciever_t): 1, or 0 when one is registered already.
    int RegisterDataCallback(DataCallback callback, void* user);
    // Removes the registered pair: 1, or 0 when the pair given is not the registered one.
    int UnRegisterDataCallback(DataCallback callback, void* user);

    // Reads one datagram from the readable socket: 0 when it was taken in (or a parity fragment
    // of a block not held was dropped), -1 when it was refused or could not be read.
    int OnRecvUdpBroadcast(int fd);
    // Files a piece into its frame and delivers what the delivery rule allows. header points to
    // the piece's 18-byte piece header. 0, or -1 when the frame's entry is empty.
    int OnRecvFramePiece(const std::shared_ptr<FramePiece>& piece, const uint8_t* header,
                         bool retransmitted);
    // Counts a delivered packet sequence towards the loss figure.
    void CountLostRate(uint32_t seq);
    // The loss figure: the size of the latest jump in the delivered sequences per piece seen
    // since the figure before, in units of 1/10000; 0 after construction.
    double GetLostRate();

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
    friend class WifiBroadcastReceiverPeer;  // the tests' view of the block list

    int _OnRecvPiece(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                     uint8_t fragIndex);
    int _OnRecvParity(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                      uint8_t fragIndex);
    // Delivers a complete or forced frame: 0 when it counts as delivered, -1 when it stays.
    int _DeliverFrame(const FrameBuffer& frame);
    // Hands a payload to the put-data function of the registered record's configuration: false
    // when the record, its configuration or the function is missing.
    bool _PutData(const void* data, unsigned length);
    bool _CanPutData();

    uint32_t m_last_video_sequence = 0;  // 0: none yet
    std::vector<uint32_t> m_lost_seqs;
    CCallbackInfo<DataCallback> m_data_callback;

    std::mutex m_frame_mutex;
    std::map<uint64_t, std::shared_ptr<FrameBuffer>> m_frame_list;
    uint16_t m_last_frame_counter = 0;
    uint64_t m_last_delivered_key = 0;  // 0: none yet

    std::map<uint64_t, std::shared_ptr<WifiBlockPacket>> m_block_list;
    std::mutex m_block_mutex;

    std::mutex m_lost_mutex;
    double m_lost_rate = 0;
    bool m_lost_time_taken = false;
    uint64_t m_lost_time_ms = 0;  // monotonic: when the last figure was taken
    uint32_t m_lost_prev_seq = 0;
    uint32_t m_lost_calls = 0;  // since the last figure
};

// A debugging aid for pieces of the unicast normal layout (length bytes with their piece
// header): logs the loss figure of the pieces it sees once a second, when their sequence jumps;
// while "/tmp/dump_video" exists it appends their media bytes (without the piece header and,
// in piece 1, the frame header) to "/tmp/dump.h264". A piece shorter than its piece header is
// ignored; a first piece without its whole frame header is counted, not dumped.
void DumpVideo(const uint8_t* piece, int length);

#endif
