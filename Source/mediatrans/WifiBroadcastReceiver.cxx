#include "WifiBroadcastReceiver.h"

#include "ByteIO.h"
#include "WifiFrame.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_media_datagram.h"
#include "vx_mediatrans_reciever.h"

#include "vx_path.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kLogger = "root";

constexpr uint8_t kDataFragments = 8;
constexpr uint8_t kAllFragments = 20;
// The most sequences a jump may skip to count as loss: a larger jump went backwards.
constexpr uint32_t kMaxForwardJump = 2147483646u;
constexpr uint64_t kLossPeriodMs = 999;
// Skipped sequences a retransmission request by sequence lists at most.
constexpr uint32_t kMaxRetranSeqs = 50;

// Offsets of the fields read from the piece header.
constexpr size_t kSeqOffset = 2;
constexpr size_t kPieceIndexOffset = 6;
constexpr size_t kFrameCounterOffset = 8;
constexpr size_t kPieceCountOffset = 12;
constexpr size_t kTotalLengthOffset = 14;

uint32_t ReadLe32(const uint8_t* bytes)
{
    return ByteReader<uint32_t, 4>::ReadLittleEndian(bytes);
}

uint16_t ReadLe16(const uint8_t* bytes)
{
    return ByteReader<uint16_t, 2>::ReadLittleEndian(bytes);
}

uint64_t WallClockUs()
{
    struct timespec now = vx_clock_realtime();
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t MonotonicMs()
{
    struct timespec now = vx_clock_monotonic();
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// A cleared buffer of size bytes, owned as an array; empty when it cannot be made.
std::shared_ptr<uint8_t> ClearedBuffer(size_t size)
{
    uint8_t* bytes = new (std::nothrow) uint8_t[size]();
    if (bytes == nullptr)
        return nullptr;
    return std::shared_ptr<uint8_t>(bytes, std::default_delete<uint8_t[]>());
}

}  // namespace

int WifiBroadcastReceiver::RegisterDataCallback(DataCallback callback, void* user)
{
    if (m_data_callback.m_pCallback != nullptr || m_data_callback.m_pUser != nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Register WbcastData Callback error.");
        return 0;
    }
    m_data_callback.m_pCallback = callback;
    m_data_callback.m_pUser = user;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Register WbcastData Callback success.");
    return 1;
}

int WifiBroadcastReceiver::UnRegisterDataCallback(DataCallback callback, void* user)
{
    if (m_data_callback.m_pCallback != callback || m_data_callback.m_pUser != user) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Unregister WbcastData Callback error.");
        return 0;
    }
    m_data_callback.m_pCallback = nullptr;
    m_data_callback.m_pUser = nullptr;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Unregister WbcastData Callback success.");
    return 1;
}

int WifiBroadcastReceiver::OnRecvUdpBroadcast(int fd)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFramePieceBufferSize]);
    if (!buffer) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create fragment, no memory");
        return -1;
    }
    // MSG_TRUNC gives the datagram's own length, so that a cut one is seen and dropped.
    ssize_t received = recv(fd, buffer.get(), kFramePieceBufferSize, MSG_TRUNC);
    if (received < static_cast<ssize_t>(kWifiFragmentHeaderSize) ||
        static_cast<size_t>(received) > kFramePieceBufferSize)
        return -1;
    const size_t length = static_cast<size_t>(received);
    const uint64_t number = ByteReader<uint64_t, 8>::ReadBigEndian(buffer.get() + 1);
    const uint64_t blockIndex = number >> 8;
    const uint8_t fragIndex = static_cast<uint8_t>(number & 0xFF);
    if (fragIndex < kDataFragments)
        return _OnRecvPiece(buffer.get(), length, blockIndex, fragIndex);
    if (fragIndex < kAllFragments)
        return _OnRecvParity(buffer.get(), length, blockIndex, fragIndex);
    return -1;
}

int WifiBroadcastReceiver::_OnRecvPiece(const uint8_t* fragment, size_t length, uint64_t blockIndex,
                                        uint8_t fragIndex)
{
    const uint8_t* bytes = fragment + kWifiFragmentHeaderSize;
    const size_t pieceLength = length - kWifiFragmentHeaderSize;
    vx_sysnet_normal_t normal;
    if (vx_sysnet_read_normal(bytes, pieceLength, &normal) != VX_SYSNET_CHECK_OK)
        return -1;
    std::shared_ptr<FramePiece> piece(new (std::nothrow) FramePiece);
    if (!piece) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create piece");
        return -1;
    }
    piece->data = ClearedBuffer(kFramePieceBufferSize);
    if (!piece->data) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create piece_buffer");
        return -1;
    }
    std::memcpy(piece->data.get(), bytes, pieceLength);
    VX_LOG(kLogger, VX_LOG_DEBUG, "收到重传包, 绝对包序号: %u, time:%u", normal.stPiece.u32SeqAbs,
           static_cast<uint32_t>(WallClockUs()));
    piece->index = normal.stPiece.u16PackSeq;
    piece->len = static_cast<uint32_t>(pieceLength);
    piece->seq = normal.stPiece.u32SeqAbs;
    piece->block_index = blockIndex;
    piece->frag_index = fragIndex;
    piece->retransmitted = 1;
    OnRecvFramePiece(piece, piece->data.get(), true);
    return 0;
}

int WifiBroadcastReceiver::_OnRecvParity(const uint8_t* fragment, size_t length,
                                         uint64_t blockIndex, uint8_t fragIndex)
{
    const size_t size = length - kWifiFragmentHeaderSize;
    if (size > kWifiFragmentBufferSize)
        return -1;  // longer than an erasure-code symbol
    std::shared_ptr<WifiFragmentPacket> parity(new (std::nothrow) WifiFragmentPacket);
    if (parity)
        parity->data = ClearedBuffer(kWifiFragmentBufferSize);
    if (!parity || !parity->data) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to create fragment, no memory");
        return -1;
    }
    parity->frag_size = static_cast<uint32_t>(size);
    parity->frag_index = fragIndex;
    parity->block_index = blockIndex;
    std::memcpy(parity->data.get(), fragment + kWifiFragmentHeaderSize, size);

    std::lock_guard<std::mutex> guard(m_block_mutex);
    auto it = m_block_list.find(blockIndex);
    if (it == m_block_list.end())
        return 0;  // only blocks the capture is gathering take parity fragments
    if (!it->second)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "[收到2.4G广播] block:%llu, fragment:%u",
           static_cast<unsigned long long>(blockIndex), fragIndex);
    it->second->fragments.emplace(fragIndex, std::move(parity));
    return 0;
}

int WifiBroadcastReceiver::OnRecvFramePiece(const std::shared_ptr<FramePiece>& piece,
                                            const uint8_t* header, bool)
{
    std::lock_guard<std::mutex> guard(m_frame_mutex);
    // A counter below the last one whose distance forward is short has wrapped past 65535.
    const uint16_t counter = ReadLe16(header + kFrameCounterOffset);
    const uint16_t forward = static_cast<uint16_t>(counter - m_last_frame_counter);
    uint64_t key = counter;
    if (counter < m_last_frame_counter && static_cast<int16_t>(forward) >= 0)
        key = uint64_t(forward) + 65535u;
    m_last_frame_counter = counter;

    auto it = m_frame_list.find(key);
    if (it != m_frame_list.end()) {
        if (!it->second)
            return -1;
        it->second->pieces.emplace(piece->index, piece);
    } else {
        std::shared_ptr<FrameBuffer> frame(new (std::nothrow) FrameBuffer);
        if (!frame) {
            VX_LOG(kLogger, VX_LOG_ERROR, "Failed, no memory");
            return 0;
        }
        frame->time_us = static_cast<uint32_t>(WallClockUs());
        frame->frame_key = key;
        frame->total_len = ReadLe32(header + kTotalLengthOffset);
        frame->piece_count = ReadLe16(header + kPieceCountOffset);
        frame->pieces.emplace(piece->index, piece);
        m_frame_list.emplace(key, std::move(frame));
        if (m_frame_list.size() > kMaxFrames)
            m_frame_list.erase(m_frame_list.begin());
    }

    const bool full = m_frame_list.size() >= kMaxFrames;
    if (m_last_delivered_key != 0 && key != m_last_delivered_key + 1 && !full)
        return 0;
    auto oldest = m_frame_list.begin();
    if (oldest == m_frame_list.end() || !oldest->second)
        return 0;
    if (full)
        oldest->second->forced = 1;
    if (_DeliverFrame(*oldest->second) == 0) {
        m_last_delivered_key = oldest->second->frame_key;
        m_frame_list.erase(oldest);
        malloc_trim(0);
    }
    return 0;
}

int WifiBroadcastReceiver::_DeliverFrame(const FrameBuffer& frame)
{
    const bool complete = !frame.pieces.empty() && frame.pieces.size() == frame.piece_count &&
                          frame.pieces.begin()->first == 1 &&
                          frame.pieces.rbegin()->first == frame.piece_count;
    if (!complete && frame.forced == 0)
        return -1;
    if (!_CanPutData())
        return 0;  // counts as delivered: the frame is dropped
    for (const auto& entry : frame.pieces) {
        const FramePiece& piece = *entry.second;
        _PutData(piece.data.get(), piece.len);
        CountLostRate(ReadLe32(piece.data.get() + kSeqOffset));
    }
    return 0;
}

bool WifiBroadcastReceiver::_CanPutData()
{
    const auto* record = static_cast<const vx_mediatrans_reciever_t*>(m_data_callback.m_pUser);
    return record != nullptr && record->pstInst != nullptr &&
           record->pstInst->stCfg.pfnPutData != nullptr;
}

bool WifiBroadcastReceiver::_PutData(const void* data, unsigned length)
{
    if (!_CanPutData())
        return false;
    const auto* record = static_cast<const vx_mediatrans_reciever_t*>(m_data_callback.m_pUser);
    const vx_mediatrans_cfg_t& cfg = record->pstInst->stCfg;
    cfg.pfnPutData(record->pvHandle, data, length, cfg.pvUser);
    return true;
}

void WifiBroadcastReceiver::CountLostRate(uint32_t seq)
{
    const uint64_t now = MonotonicMs();
    if (!m_lost_time_taken) {
        m_lost_time_ms = now;
        m_lost_time_taken = true;
    }
    if (m_lost_prev_seq == 0)
        m_lost_prev_seq = seq;
    ++m_lost_calls;
    if (now - m_lost_time_ms > kLossPeriodMs) {
        const uint32_t jump = seq - m_lost_prev_seq;
        std::lock_guard<std::mutex> guard(m_lost_mutex);
        if (jump > 1 && jump <= kMaxForwardJump && jump < m_lost_calls) {
            m_lost_time_ms = now;
            m_lost_rate = double(jump) / double(m_lost_calls) * 10000.0 / 1000.0 * 1000.0;
            m_lost_calls = 0;
        } else {
            m_lost_rate = 0;
        }
    }
    m_lost_prev_seq = seq;
}

double WifiBroadcastReceiver::GetLostRate()
{
    std::lock_guard<std::mutex> guard(m_lost_mutex);
    return m_lost_rate;
}

void WifiBroadcastReceiver::LostPacketProcess(uint32_t seq)
{
    m_lost_seqs.clear();
    if (m_last_video_sequence != 0 && seq < m_last_video_sequence)
        return;
    if (m_last_video_sequence != 0 && seq - m_last_video_sequence > 1) {
        const uint32_t lost = seq - m_last_video_sequence - 1;
        VX_LOG(kLogger, VX_LOG_DEBUG, "lost:%d, m_last_video_sequence:%u, current_seq:%u",
               static_cast<int>(lost), m_last_video_sequence, seq);
        if (lost <= kMaxRetranSeqs) {
            for (uint32_t skipped = m_last_video_sequence + 1; skipped != seq; ++skipped)
                m_lost_seqs.push_back(skipped);
            SendRetranPacketSeq(m_lost_seqs);
        } else {
            VX_LOG(kLogger, VX_LOG_DEBUG, "lost:%d 丢失包过多，不重传", static_cast<int>(lost));
        }
    }
    m_last_video_sequence = seq;
}

int WifiBroadcastReceiver::SendRetranPacketSeq(const std::vector<uint32_t>& seqs)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "SendRetranPacketSeq");
    if (seqs.empty())
        return 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "======= Send retran NACK, Serial =======");
    for (uint32_t seq : seqs)
        VX_LOG(kLogger, VX_LOG_DEBUG, "丢失视频帧分片 %u, time:%u", seq,
               static_cast<uint32_t>(WallClockUs()));
    return 0;
}

int WifiBroadcastReceiver::SendRetranPacketSeqByUdpBroadcast(const std::vector<uint32_t>&)
{
    return 0;
}

void DumpVideo(const uint8_t* piece, int length)
{
    static uint32_t s_prevSeq = 0;
    static uint32_t s_pieces = 0;
    static uint64_t s_figureMs = MonotonicMs();
    if (piece == nullptr || length < VX_SYSNET_PIECE_HEAD_LEN)
        return;
    const uint32_t seq = ReadLe32(piece + kSeqOffset);
    ++s_pieces;
    const uint64_t now = MonotonicMs();
    const uint32_t jump = seq - s_prevSeq;
    if (s_prevSeq != 0 && jump > 1 && now - s_figureMs > kLossPeriodMs) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "丢包率 %.2f/10000 (每秒)",
               double(jump) / s_pieces * 10000.0);
        s_figureMs = now;
        s_pieces = 0;
    }
    s_prevSeq = seq;
    if (access(vx_path("/tmp/dump_video").c_str(), F_OK) != 0)
        return;
    const uint16_t index = ReadLe16(piece + kPieceIndexOffset);
    const size_t skip = VX_SYSNET_PIECE_HEAD_LEN + (index == 1 ? VX_SYSNET_FRAME_HEAD_LEN : 0);
    if (static_cast<size_t>(length) < skip)
        return;
    if (index == 1)
        VX_LOG(kLogger, VX_LOG_DEBUG, "dump frame:%u, seq:%u, pieces:%u, length:%u",
               ReadLe16(piece + kFrameCounterOffset), seq, ReadLe16(piece + kPieceCountOffset),
               ReadLe32(piece + kTotalLengthOffset));
    FILE* file = fopen(vx_path("/tmp/dump.h264").c_str(), "ab");
    if (file == nullptr)
        return;
    fwrite(piece + skip, 1, static_cast<size_t>(length) - skip, file);
    fclose(file);
}
