/*
 * Converts the media link's headers between host records and fixed byte layouts, cuts frames into
 * datagrams for a sink, and checks and parses received datagrams. A cutter takes a slot from a
 * Batch for each piece, has a writer fill it, then lets the Batch decide whether to call the sink;
 * payload bytes are referenced in the caller's buffer. Sequence counters belong to the caller and
 * move forward by the numbers spent, also when a send fails. Readers clear the output, parse the
 * header, compare its fields with the datagram size and the cutting arithmetic, and set the data
 * pointer once the checks have passed. Writers and readers use the same byte offsets, so a layout
 * change has to be made on both sides.
 */
#include "vx_media_datagram.h"

#include "ByteIO.h"

#include <string.h>

// ---- writers ----

void vx_media_head_wl36(uint8_t out[VX_MEDIA_HEAD_APP_LEN], const media_head_s* head)
{
    // The nine fields fill 36 bytes without a gap, the 64-bit PTS taking bytes 16 to 23. The start
    // and end flags stay off the wire, so readMediaHead36() leaves them 0.
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 0, head->u32EncodeType);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 4, head->u32Len);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 8, head->u32FrameType);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 12, head->u32FrameRate);
    ByteWriter<uint64_t, 8>::WriteLittleEndian(out + 16, head->u64Pts);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 24, head->u32Gop);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 28, head->u32FrameSeqOfGop);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 32, head->u32IFrameCount);
}

// The caller provides 18 writable bytes. The 32-bit sequence sits at offset 2 and the total length
// at 14, which is not where a compiler would normally align them in the record, so the struct
// cannot be copied out as it is.
void vx_sysnet_prt_piece_wl(uint8_t out[VX_SYSNET_PIECE_HEAD_LEN],
                            const _vx_sysnet_prt_piece* piece)
{
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 0, piece->u16Kind);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 2, piece->u32SeqAbs);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 6, piece->u16PackSeq);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 8, piece->u16FrameCnt);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 10, piece->u16PackLen);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 12, piece->u16PackNum);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 14, piece->u32TotalLen);
}

void vx_sysnet_prt_frame_wl(uint8_t out[VX_SYSNET_FRAME_HEAD_LEN],
                            const _vx_sysnet_prt_frame* frame)
{
    // Only the low 4 bits carry the codec; the high 4 are sent as 0 and masked away again by
    // readFrame().
    out[0] = frame->u8EncodeType & 0x0F;
    out[1] = frame->u8FrameType;
    out[2] = frame->u8FrameRate;
    out[3] = frame->u8Gop;
    ByteWriter<uint64_t, 8>::WriteLittleEndian(out + 4, frame->u64Pts);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 12, frame->u16FrameSeqOfGop);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 14, frame->u16IFrameCount);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 16, frame->u32FrameNo);
    // Bytes 20 to 23 hold no field. The header slot is not cleared beforehand, so without this
    // write stale stack bytes would go out.
    ByteWriter<uint32_t, 4>::WriteLittleEndian(out + 20, 0);
}

// The one-byte mark, flags and kind push the three 16-bit fields to the odd offsets 3, 5 and 7.
// head->u16Len must already include these 9 bytes, because the reader compares it with the whole
// datagram.
void vx_sysnet_app_head_wl(uint8_t out[VX_SYSNET_APP_HEAD_LEN], const _vx_sysnet_app_head* head)
{
    out[0] = head->u8Mark;
    out[1] = head->u8Flags;
    out[2] = head->u8Kind;
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 3, head->u16Len);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 5, head->u16FrameCnt);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 7, head->u16PackSeq);
}

void vx_sysnet_slice_head_wl(uint8_t out[VX_SYSNET_SLICE_HEAD_LEN],
                             const _vx_sysnet_slice_head* head)
{
    // Neither form uses all 28 info bytes: audio ends after 18 and video after 24. Clearing first
    // makes the rest 0 whichever branch runs.
    memset(out, 0, VX_SYSNET_SLICE_HEAD_LEN);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 0, head->u16Kind);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 2, head->u16PayloadLen);
    uint8_t* info = out + 4;
    // The kind selects the union member, so it must agree with the member the caller filled. A
    // value other than audio is written with the video layout.
    if (head->u16Kind == VX_SYSNET_KIND_AUDIO) {
        const _vx_sysnet_slice_audioInfo& audio = head->stAudio;
        ByteWriter<uint32_t, 4>::WriteLittleEndian(info + 0, audio.u32SeqOfFrame);
        ByteWriter<uint32_t, 4>::WriteLittleEndian(info + 4, audio.u32Sequence);
        info[8] = audio.u8FrameStart;
        info[9] = audio.u8FrameEnd;
        ByteWriter<uint64_t, 8>::WriteLittleEndian(info + 10, audio.u64TimeStamp);
    } else {
        const _vx_sysnet_prt_media& video = head->stVideo;
        info[0] = video.u8Frametype;
        info[1] = video.u8FrameStart;
        info[2] = video.u8FrameEnd;
        ByteWriter<uint32_t, 4>::WriteLittleEndian(info + 3, video.u32Sequence);
        ByteWriter<uint16_t, 2>::WriteLittleEndian(info + 7, video.u16PayloadLen);
        ByteWriter<uint16_t, 2>::WriteLittleEndian(info + 9, video.u16HeadLen);
        ByteWriter<uint32_t, 4>::WriteLittleEndian(info + 11, video.u32SeqOfFrame);
        ByteWriter<uint64_t, 8>::WriteLittleEndian(info + 15, video.u64TimeStamp);
        // This is byte 27 of the header (4 + 23), the one VX_SYSNET_SLICE_RETRANS_OFFSET names. If
        // the fields before it move, that constant has to move too.
        info[23] = video.u8Retrans;
    }
}

int vx_media_feedback_wb(uint8_t* out, size_t size, const uint32_t* words, size_t count)
{
    // Dividing size instead of multiplying count keeps a huge count from wrapping around. With
    // size 10 the limit is 10 / 4 = 2 words. A null words pointer is accepted only for count 0,
    // and then the result is 0.
    if (out == nullptr || (words == nullptr && count > 0) || count > size / 4)
        return -1;
    for (size_t i = 0; i < count; ++i)
        ByteWriter<uint32_t, 4>::WriteBigEndian(out + 4 * i, words[i]);
    return int(count * 4);
}

// ---- cutting ----

namespace {

// Division rounded up: 3024 bytes in pieces of 1454 give (3024 + 1453) / 1454 = 3, and 0 bytes
// give 0. The sum is made in 64 bits, so a length close to the 32-bit limit does not wrap.
// pieceMax must not be 0.
uint32_t piecesOf(uint64_t bytes, uint32_t pieceMax)
{
    return uint32_t((bytes + pieceMax - 1) / pieceMax);
}

// The result never exceeds b, so narrowing a is lossless whenever a is chosen. This lets callers
// pass a 64-bit remainder.
uint32_t minOf(uint64_t a, uint32_t b)
{
    return a < b ? uint32_t(a) : b;
}

// pvUser is not checked: it is handed to the callback untouched, and null is a valid value for a
// callback that needs no context.
bool sinkUsable(const vx_sysnet_sink_t* sink)
{
    return sink != nullptr && sink->pfnSend != nullptr;
}

// An empty frame may come without a buffer. The normal cutter then still sends one datagram
// holding just the headers, while the slice cutters send none.
bool dataUsable(const uint8_t* data, uint32_t len)
{
    return data != nullptr || len == 0;
}

// The datagrams of one frame on their way to the sink: each one's headers in a slot of the
// batch, its payload referenced in the frame. A full batch, and the last datagram of a frame,
// go to the sink with one call.
class Batch {
public:
    // The sink is borrowed and must outlive the batch. While datagrams are pending, m_parts points
    // into m_heads of this same object, so a copied batch would still refer to the headers of the
    // original.
    explicit Batch(const vx_sysnet_sink_t* sink) : m_sink(sink) {}

    // The header slot of the next datagram, headLen bytes in front of the payload.
    uint8_t* add(uint32_t headLen, const uint8_t* payload, uint32_t payloadLen)
    {
        // The returned slot is uninitialised. The caller has to write all headLen bytes before the
        // next sendWhen(), since the part already points at them, and headLen may be at most 42.
        // There is no check for a full batch here: calling sendWhen() after each add() is what
        // keeps m_count below 64.
        uint8_t* head = m_heads[m_count];
        m_parts[2 * m_count] = {head, headLen};
        // iovec has no const form of its base pointer, hence the cast. The frame is meant to be
        // read only, because the same bytes may be cut again for another destination.
        m_parts[2 * m_count + 1] = {const_cast<uint8_t*>(payload), payloadLen};
        ++m_count;
        return head;
    }

    // Sends the batch when it is full or last is set. false once a datagram failed.
    bool sendWhen(bool last)
    {
        // A batch that is neither full nor last counts as success, so true does not mean that the
        // latest datagram has left. A failure can therefore show up many pieces after the one that
        // caused it.
        if (m_count == 0 || (!last && m_count < VX_SYSNET_BATCH_MAX))
            return true;
        const uint32_t sent = m_sink->pfnSend(m_parts, m_count, m_sink->pvUser);
        const bool complete = sent >= m_count;
        // The failed datagram counts as spent. If a first batch of 64 goes out and the second
        // stops after 10, used() is 64 + 11 = 75, and a sequence that began at 1000 goes on at
        // 1075.
        m_used += complete ? m_count : sent + 1;
        // The slots are free for reuse as soon as the sink returns, which is why the sink may not
        // keep the parts beyond the call.
        m_count = 0;
        return complete;
    }

    // The datagrams whose numbers are spent: those sent and the one that failed, which may
    // have reached the air.
    uint32_t used() const { return m_used; }

private:
    const vx_sysnet_sink_t* m_sink;
    // Each slot has room for the largest header set, the 18 + 24 bytes of a first normal-mode
    // piece; the 9-byte application and 32-byte slice headers use just its beginning.
    uint8_t m_heads[VX_SYSNET_BATCH_MAX][VX_SYSNET_NORMAL_ROOM];
    // Two entries for each datagram, headers at the even index and payload at the odd one. The
    // payload entry is present even when its length is 0, so the sink can rely on the pairing.
    struct iovec m_parts[2 * VX_SYSNET_BATCH_MAX];
    uint32_t m_count = 0;
    uint32_t m_used = 0;
};

}  // namespace

int vx_sysnet_cut_normal(const uint8_t* data, uint32_t len, uint16_t kind, const media_head_s* head,
                         uint16_t frameCnt, uint32_t frameNo, uint32_t* seq,
                         const vx_sysnet_sink_t* sink)
{
    if (!dataUsable(data, len) || head == nullptr || seq == nullptr || !sinkUsable(sink))
        return -1;
    // The sum is made in 64 bits: a len within 24 of the 32-bit limit would otherwise wrap to a
    // tiny total and pass the count check.
    const uint64_t total = uint64_t(len) + VX_SYSNET_FRAME_HEAD_LEN;
    const uint32_t count = piecesOf(total, VX_SYSNET_NORMAL_PIECE_MAX);
    // Piece numbers run from 1 to count in 16 bits, so 65535 pieces is the limit. That also bounds
    // total to 65535 * 1454 = 95287890 bytes, which makes the narrowing to u32TotalLen below
    // lossless.
    if (count > UINT16_MAX)
        return -1;

    _vx_sysnet_prt_frame frame = {};
    frame.u64Pts = head->u64Pts;
    frame.u32FrameNo = frameNo;
    // Audio leaves these fields at the zeros set above. For video the casts keep the low bits
    // only, so a GOP length of 300 is sent as 300 - 256 = 44.
    if (kind != VX_SYSNET_KIND_AUDIO) {
        frame.u8EncodeType = uint8_t(head->u32EncodeType);
        frame.u8FrameType = uint8_t(head->u32FrameType);
        frame.u8FrameRate = uint8_t(head->u32FrameRate);
        frame.u8Gop = uint8_t(head->u32Gop);
        frame.u16FrameSeqOfGop = uint16_t(head->u32FrameSeqOfGop);
        frame.u16IFrameCount = uint16_t(head->u32IFrameCount);
    }

    // The payload stream is the frame header and the data; piece i (from 0) holds its bytes
    // from i * 1454 on, so piece 0 carries the frame header in its headers and 1430 data bytes.
    _vx_sysnet_prt_piece piece = {};
    piece.u16Kind = kind;
    piece.u16FrameCnt = frameCnt;
    piece.u16PackNum = uint16_t(count);
    piece.u32TotalLen = uint32_t(total);
    Batch batch(sink);
    uint64_t remaining = total;
    for (uint32_t i = 0; i < count; ++i) {
        // Derived from the index rather than counted up in *seq, so pieces prepared but never sent
        // cost no numbers. The sum wraps around to 0 after the highest 32-bit value.
        piece.u32SeqAbs = *seq + i;
        piece.u16PackSeq = uint16_t(i + 1);
        // For 3000 data bytes the total is 3024, and the three pieces are 1454, 1454 and 116 bytes
        // long.
        piece.u16PackLen = uint16_t(minOf(remaining, VX_SYSNET_NORMAL_PIECE_MAX));
        uint8_t* headers;
        if (i == 0) {
            // total is at least 24, so this subtraction cannot go below 0. u16PackLen still counts
            // the frame header, although those 24 bytes travel in the header part and not in the
            // payload part.
            headers = batch.add(VX_SYSNET_NORMAL_ROOM, data,
                                piece.u16PackLen - uint32_t(VX_SYSNET_FRAME_HEAD_LEN));
            vx_sysnet_prt_frame_wl(headers + VX_SYSNET_PIECE_HEAD_LEN, &frame);
        } else {
            // The frame header took 24 bytes of the stream, so data positions lag stream positions
            // by 24: piece index 1 starts at data byte 1430 and index 2 at 2884.
            const size_t offset = size_t(i) * VX_SYSNET_NORMAL_PIECE_MAX - VX_SYSNET_FRAME_HEAD_LEN;
            headers = batch.add(VX_SYSNET_PIECE_HEAD_LEN, data + offset, piece.u16PackLen);
        }
        vx_sysnet_prt_piece_wl(headers, &piece);
        // Both headers must be complete by now, as this call may hand the batch to the sink. On
        // failure *seq advances by the spent numbers only, not by the whole count.
        if (!batch.sendWhen(i + 1 == count)) {
            *seq += batch.used();
            return -1;
        }
        remaining -= piece.u16PackLen;
    }
    *seq += count;
    return 0;
}

int vx_sysnet_cut_app(const uint8_t* stream, uint32_t streamLen, uint8_t kind, uint16_t frameCnt,
                      const vx_sysnet_sink_t* sink)
{
    // A stream of at least 36 bytes puts the whole media description into the first piece, where
    // vx_sysnet_read_app() expects it. It also means that count is never 0.
    if (stream == nullptr || !sinkUsable(sink) || streamLen < VX_MEDIA_HEAD_APP_LEN)
        return -1;
    const uint32_t count = piecesOf(streamLen, VX_SYSNET_APP_PIECE_MAX);
    // The index starts at 0 here, so 65536 pieces still fit, the last one having index 65535. That
    // is one more than normal mode allows with its numbering from 1.
    if (count > uint32_t(UINT16_MAX) + 1)
        return -1;

    _vx_sysnet_app_head head = {};
    head.u8Mark = VX_SYSNET_APP_MARK;
    head.u8Kind = kind;
    head.u16FrameCnt = frameCnt;
    Batch batch(sink);
    uint32_t remaining = streamLen;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t pieceLen = minOf(remaining, VX_SYSNET_APP_PIECE_MAX);
        // The record is reused for each piece, so the flags start from 0 every time. A stream that
        // fits in one piece gets both bits, 0x80 | 0x40 = 0xC0.
        head.u8Flags = 0;
        if (i == 0)
            head.u8Flags |= VX_SYSNET_APP_FIRST;
        if (i + 1 == count)
            head.u8Flags |= VX_SYSNET_APP_LAST;
        // At most 9 + 1463 = 1472, which equals VX_SYSNET_DATAGRAM_MAX, the longest datagram the
        // reader accepts.
        head.u16Len = uint16_t(VX_SYSNET_APP_HEAD_LEN + pieceLen);
        head.u16PackSeq = uint16_t(i);
        vx_sysnet_app_head_wl(batch.add(VX_SYSNET_APP_HEAD_LEN,
                                        stream + size_t(i) * VX_SYSNET_APP_PIECE_MAX, pieceLen),
                              &head);
        // No counter is written back on failure. The pieces are identified by frame counter and
        // index alone, and the frame counter is the caller's to advance.
        if (!batch.sendWhen(i + 1 == count))
            return -1;
        remaining -= pieceLen;
    }
    return 0;
}

namespace {

// The pieces of a slice-mode frame; fill() sets the info of each piece in the header. The
// datagrams whose numbers are spent go into *used.
template <typename Fill>
int cutSlices(const uint8_t* data, uint32_t len, uint16_t payloadMax, uint16_t kind,
              const vx_sysnet_sink_t* sink, uint32_t* used, Fill fill)
{
    // A frame of no bytes gives count 0: the loop does not run, fill() is never called, *used
    // stays 0 and the result is success.
    const uint32_t count = piecesOf(len, payloadMax);
    _vx_sysnet_slice_head head = {};
    head.u16Kind = kind;
    Batch batch(sink);
    uint32_t remaining = len;
    *used = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Set before fill() runs, because the video callback copies this value into its own
        // payload length field.
        head.u16PayloadLen = uint16_t(minOf(remaining, payloadMax));
        // fill() is called once for each piece in ascending order, but ahead of the send, so it
        // may have run for pieces that a failed batch never delivers. State it changes must remain
        // right in that case.
        fill(&head, i, count);
        vx_sysnet_slice_head_wl(
            batch.add(VX_SYSNET_SLICE_HEAD_LEN, data + size_t(i) * payloadMax, head.u16PayloadLen),
            &head);
        if (!batch.sendWhen(i + 1 == count)) {
            *used = batch.used();
            return -1;
        }
        remaining -= head.u16PayloadLen;
    }
    return 0;
}

bool sliceArgumentsUsable(const uint8_t* data, uint32_t len, uint16_t payloadMax,
                          const media_head_s* head, const uint32_t* seq,
                          const vx_sysnet_sink_t* sink)
{
    // payloadMax is the divisor in piecesOf(), so 0 has to be refused here. The upper limit is the
    // same one vx_sysnet_read_slice() applies, so a piece cut here is not rejected as too long.
    return dataUsable(data, len) && head != nullptr && seq != nullptr && sinkUsable(sink) &&
           payloadMax > 0 && payloadMax <= VX_SYSNET_SLICE_PAYLOAD_MAX;
}

}  // namespace

int vx_sysnet_cut_slice_video(const uint8_t* data, uint32_t len, uint16_t payloadMax,
                              const media_head_s* head, uint32_t* seq, uint32_t* seqOfFrame,
                              const vx_sysnet_sink_t* sink)
{
    if (!sliceArgumentsUsable(data, len, payloadMax, head, seq, sink) || seqOfFrame == nullptr)
        return -1;
    // The callback numbers pieces from this fixed start, and *seq is written once after the cut,
    // when the count of spent numbers is known.
    const uint32_t first = *seq;
    uint32_t frameSequence = *seqOfFrame;
    uint32_t used = 0;
    int result = cutSlices(data, len, payloadMax, VX_SYSNET_KIND_VIDEO, sink, &used,
                           [&](_vx_sysnet_slice_head* slice, uint32_t i, uint32_t count) {
                               _vx_sysnet_prt_media& video = slice->stVideo;
                               video.u8Frametype = uint8_t(head->u32FrameType);
                               // A caller may pass one frame in several calls, with the start flag
                               // on the first and the end flag on the last. The calls between them
                               // mark no piece as start or end.
                               video.u8FrameStart = (i == 0 && head->u8StartFlag == 1) ? 1 : 0;
                               video.u8FrameEnd = (i + 1 == count && head->u8EndFlag == 1) ? 1 : 0;
                               // Raised before it is stored, so the first piece already carries
                               // the new number. With *seqOfFrame at 5, a call with the start flag
                               // puts 6 into its pieces, and one without it goes on using 5.
                               if (video.u8FrameStart == 1)
                                   ++frameSequence;
                               video.u32Sequence = first + i;
                               video.u16PayloadLen = slice->u16PayloadLen;
                               // The reader refuses a video piece whose value here is not 28.
                               video.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
                               video.u32SeqOfFrame = frameSequence;
                               video.u64TimeStamp = head->u64Pts;
                               video.u8Retrans = 0;
                           });
    // Also after a failed send: the numbers given so far are used up. The frame sequence is
    // raised with the first piece, which is always spent.
    *seq = first + used;
    *seqOfFrame = frameSequence;
    return result;
}

int vx_sysnet_cut_slice_audio(const uint8_t* data, uint32_t len, uint16_t payloadMax,
                              const media_head_s* head, uint32_t seqOfFrame, uint32_t* seq,
                              const vx_sysnet_sink_t* sink)
{
    if (!sliceArgumentsUsable(data, len, payloadMax, head, seq, sink))
        return -1;
    const uint32_t first = *seq;
    uint32_t used = 0;
    // Every piece is marked as a complete frame, so a frame longer than payloadMax becomes several
    // pieces with the same seqOfFrame and timestamp that differ only in u32Sequence. The flags in
    // head are not consulted.
    int result = cutSlices(data, len, payloadMax, VX_SYSNET_KIND_AUDIO, sink, &used,
                           [&](_vx_sysnet_slice_head* slice, uint32_t i, uint32_t) {
                               _vx_sysnet_slice_audioInfo& audio = slice->stAudio;
                               audio.u32SeqOfFrame = seqOfFrame;
                               audio.u32Sequence = first + i;
                               audio.u8FrameStart = 1;
                               audio.u8FrameEnd = 1;
                               audio.u64TimeStamp = head->u64Pts;
                           });
    *seq = first + used;
    return result;
}

// ---- readers ----

const char* vx_sysnet_check_text(VX_SYSNET_CHECK_E check)
{
    // There is no default case, so a compiler with switch warnings can report an enumerator that
    // is missing here. Values outside the enum reach the return after the switch. The texts are
    // string literals, and the caller must not free them.
    switch (check) {
        case VX_SYSNET_CHECK_OK:
            return "ok";
        case VX_SYSNET_CHECK_SHORT:
            return "shorter than its header";
        case VX_SYSNET_CHECK_LENGTH:
            return "length field differs from the bytes received";
        case VX_SYSNET_CHECK_LONG:
            return "longer than its layout allows";
        case VX_SYSNET_CHECK_EMPTY:
            return "no payload";
        case VX_SYSNET_CHECK_TOTAL:
            return "total length shorter than the frame header";
        case VX_SYSNET_CHECK_COUNT:
            return "piece count does not match the total length";
        case VX_SYSNET_CHECK_INDEX:
            return "piece index outside the piece count";
        case VX_SYSNET_CHECK_PIECE:
            return "piece size differs from the one of its index";
        case VX_SYSNET_CHECK_KIND:
            return "unknown kind";
        case VX_SYSNET_CHECK_MARK:
            return "not an application-mode header";
        case VX_SYSNET_CHECK_FLAGS:
            return "first-piece bit and piece index disagree";
        case VX_SYSNET_CHECK_HEAD_LEN:
            return "media info length is not 28";
        case VX_SYSNET_CHECK_NO_WORD:
            return "no whole word";
        case VX_SYSNET_CHECK_NO_RATE:
            return "loss report without its rate";
        case VX_SYSNET_CHECK_UNKNOWN:
            return "unknown message";
    }
    return "unknown reason";
}

namespace {

// The caller must have made sure that 36 bytes are present, since nothing is checked here; the
// same holds for the three readers below.
void readMediaHead36(const uint8_t* in, media_head_s* head)
{
    *head = media_head_s{};
    head->u32EncodeType = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 0);
    head->u32Len = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 4);
    head->u32FrameType = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 8);
    head->u32FrameRate = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 12);
    head->u64Pts = ByteReader<uint64_t, 8>::ReadLittleEndian(in + 16);
    head->u32Gop = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 24);
    head->u32FrameSeqOfGop = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 28);
    head->u32IFrameCount = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 32);
}

void readPiece(const uint8_t* in, _vx_sysnet_prt_piece* piece)
{
    piece->u16Kind = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 0);
    piece->u32SeqAbs = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 2);
    piece->u16PackSeq = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 6);
    piece->u16FrameCnt = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 8);
    piece->u16PackLen = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 10);
    piece->u16PackNum = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 12);
    piece->u32TotalLen = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 14);
}

void readFrame(const uint8_t* in, _vx_sysnet_prt_frame* frame)
{
    frame->u8EncodeType = in[0] & 0x0F;
    frame->u8FrameType = in[1];
    frame->u8FrameRate = in[2];
    frame->u8Gop = in[3];
    frame->u64Pts = ByteReader<uint64_t, 8>::ReadLittleEndian(in + 4);
    frame->u16FrameSeqOfGop = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 12);
    frame->u16IFrameCount = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 14);
    frame->u32FrameNo = ByteReader<uint32_t, 4>::ReadLittleEndian(in + 16);
}

void readAppHead(const uint8_t* in, _vx_sysnet_app_head* head)
{
    head->u8Mark = in[0];
    head->u8Flags = in[1];
    head->u8Kind = in[2];
    head->u16Len = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 3);
    head->u16FrameCnt = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 5);
    head->u16PackSeq = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 7);
}

}  // namespace

void vx_sysnet_slice_head_rl(const uint8_t in[VX_SYSNET_SLICE_HEAD_LEN],
                             _vx_sysnet_slice_head* head)
{
    head->u16Kind = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 0);
    head->u16PayloadLen = ByteReader<uint16_t, 2>::ReadLittleEndian(in + 2);
    const uint8_t* info = in + 4;
    // The kind is not validated here: an unknown one is decoded with the video layout.
    // vx_sysnet_read_slice() rejects it afterwards, and a direct caller has to look at u16Kind
    // itself.
    if (head->u16Kind == VX_SYSNET_KIND_AUDIO) {
        _vx_sysnet_slice_audioInfo& audio = head->stAudio;
        audio.u32SeqOfFrame = ByteReader<uint32_t, 4>::ReadLittleEndian(info + 0);
        audio.u32Sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(info + 4);
        audio.u8FrameStart = info[8];
        audio.u8FrameEnd = info[9];
        audio.u64TimeStamp = ByteReader<uint64_t, 8>::ReadLittleEndian(info + 10);
    } else {
        _vx_sysnet_prt_media& video = head->stVideo;
        video.u8Frametype = info[0];
        video.u8FrameStart = info[1];
        video.u8FrameEnd = info[2];
        video.u32Sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(info + 3);
        video.u16PayloadLen = ByteReader<uint16_t, 2>::ReadLittleEndian(info + 7);
        video.u16HeadLen = ByteReader<uint16_t, 2>::ReadLittleEndian(info + 9);
        video.u32SeqOfFrame = ByteReader<uint32_t, 4>::ReadLittleEndian(info + 11);
        video.u64TimeStamp = ByteReader<uint64_t, 8>::ReadLittleEndian(info + 15);
        video.u8Retrans = info[23];
    }
}

namespace {

// Fits normal and slice mode only. Application mode numbers its kinds differently: 1 is audio here
// but video there.
bool isPieceKind(uint16_t kind)
{
    return kind == VX_SYSNET_KIND_VIDEO || kind == VX_SYSNET_KIND_AUDIO;
}

}  // namespace

// The checks build on each other, so their order matters: the header size comes before parsing,
// and the total and count are settled before the index is used in arithmetic. On a refusal the
// parsed piece header stays in out, while pu8Data is null.
VX_SYSNET_CHECK_E vx_sysnet_read_normal(const uint8_t* datagram, size_t length,
                                        vx_sysnet_normal_t* out)
{
    if (out == nullptr)
        return VX_SYSNET_CHECK_SHORT;
    *out = vx_sysnet_normal_t{};
    if (datagram == nullptr || length < VX_SYSNET_PIECE_HEAD_LEN)
        return VX_SYSNET_CHECK_SHORT;
    _vx_sysnet_prt_piece& piece = out->stPiece;
    readPiece(datagram, &piece);
    if (!isPieceKind(piece.u16Kind))
        return VX_SYSNET_CHECK_KIND;
    if (size_t(piece.u16PackLen) != length - VX_SYSNET_PIECE_HEAD_LEN)
        return VX_SYSNET_CHECK_LENGTH;
    if (piece.u32TotalLen < VX_SYSNET_FRAME_HEAD_LEN)
        return VX_SYSNET_CHECK_TOTAL;
    // The sender's count is recomputed from the total length. A total that needs more than 65535
    // pieces can never match the 16-bit field, so it is refused here as well.
    if (uint32_t(piece.u16PackNum) != piecesOf(piece.u32TotalLen, VX_SYSNET_NORMAL_PIECE_MAX))
        return VX_SYSNET_CHECK_COUNT;
    if (piece.u16PackSeq == 0 || piece.u16PackSeq > piece.u16PackNum)
        return VX_SYSNET_CHECK_INDEX;
    // The index lies between 1 and the verified count, so before is smaller than the total and the
    // subtraction below cannot wrap. For a total of 3024, piece 3 has before = 2908 and must hold
    // exactly 116 bytes.
    const uint64_t before = uint64_t(piece.u16PackSeq - 1) * VX_SYSNET_NORMAL_PIECE_MAX;
    if (uint32_t(piece.u16PackLen) != minOf(piece.u32TotalLen - before, VX_SYSNET_NORMAL_PIECE_MAX))
        return VX_SYSNET_CHECK_PIECE;

    // A piece 1 holds at least the frame header: the stream is never shorter than it and piece 1
    // is the whole stream or a full piece.
    out->pu8Data = datagram + VX_SYSNET_PIECE_HEAD_LEN;
    // pu8Data points into the datagram, so the result is valid only as long as the receive buffer
    // is left unchanged.
    out->u32DataLen = piece.u16PackLen;
    if (piece.u16PackSeq == 1) {
        readFrame(out->pu8Data, &out->stFrame);
        // The 24 header bytes are taken off pointer and length together. For an empty frame this
        // leaves u32DataLen at 0.
        out->pu8Data += VX_SYSNET_FRAME_HEAD_LEN;
        out->u32DataLen -= VX_SYSNET_FRAME_HEAD_LEN;
    }
    return VX_SYSNET_CHECK_OK;
}

VX_SYSNET_CHECK_E vx_sysnet_read_app(const uint8_t* datagram, size_t length, vx_sysnet_app_t* out)
{
    if (out == nullptr)
        return VX_SYSNET_CHECK_SHORT;
    *out = vx_sysnet_app_t{};
    if (datagram == nullptr || length < VX_SYSNET_APP_HEAD_LEN)
        return VX_SYSNET_CHECK_SHORT;
    _vx_sysnet_app_head& head = out->stHead;
    readAppHead(datagram, &head);
    if (head.u8Mark != VX_SYSNET_APP_MARK)
        return VX_SYSNET_CHECK_MARK;
    if (head.u8Kind != VX_SYSNET_APP_KIND_VIDEO && head.u8Kind != VX_SYSNET_APP_KIND_AUDIO)
        return VX_SYSNET_CHECK_KIND;
    // This also bounds length to 16 bits, so the later narrowing to 32 bits loses nothing.
    if (size_t(head.u16Len) != length)
        return VX_SYSNET_CHECK_LENGTH;
    if (length > VX_SYSNET_DATAGRAM_MAX)
        return VX_SYSNET_CHECK_LONG;
    if (length == VX_SYSNET_APP_HEAD_LEN)
        return VX_SYSNET_CHECK_EMPTY;
    const bool first = (head.u8Flags & VX_SYSNET_APP_FIRST) != 0;
    // The bit and index 0 must occur together. Otherwise a first piece could be taken for plain
    // data, or data bytes be parsed as a media description.
    if (first != (head.u16PackSeq == 0))
        return VX_SYSNET_CHECK_FLAGS;
    const uint32_t pieceLen = uint32_t(length - VX_SYSNET_APP_HEAD_LEN);
    // Every piece but the last is full; the first holds at least the media description.
    if ((head.u8Flags & VX_SYSNET_APP_LAST) == 0 && pieceLen != VX_SYSNET_APP_PIECE_MAX)
        return VX_SYSNET_CHECK_PIECE;
    // Only a piece that is both first and last can get here with fewer than 36 bytes, because the
    // check above has already required any other first piece to be full. Exactly 36 is accepted
    // and means a frame without data.
    if (first && pieceLen < VX_MEDIA_HEAD_APP_LEN)
        return VX_SYSNET_CHECK_PIECE;

    out->pu8Data = datagram + VX_SYSNET_APP_HEAD_LEN;
    out->u32DataLen = pieceLen;
    if (first) {
        readMediaHead36(out->pu8Data, &out->stMedia);
        out->pu8Data += VX_MEDIA_HEAD_APP_LEN;
        out->u32DataLen -= VX_MEDIA_HEAD_APP_LEN;
    }
    return VX_SYSNET_CHECK_OK;
}

VX_SYSNET_CHECK_E vx_sysnet_read_slice(const uint8_t* datagram, size_t length,
                                       vx_sysnet_slice_t* out)
{
    if (out == nullptr)
        return VX_SYSNET_CHECK_SHORT;
    *out = vx_sysnet_slice_t{};
    if (datagram == nullptr || length < VX_SYSNET_SLICE_HEAD_LEN)
        return VX_SYSNET_CHECK_SHORT;
    _vx_sysnet_slice_head& head = out->stHead;
    vx_sysnet_slice_head_rl(datagram, &head);
    if (!isPieceKind(head.u16Kind))
        return VX_SYSNET_CHECK_KIND;
    // A header without payload passes, with both sides 0, whereas vx_sysnet_read_app() refuses
    // that case as empty.
    if (size_t(head.u16PayloadLen) != length - VX_SYSNET_SLICE_HEAD_LEN)
        return VX_SYSNET_CHECK_LENGTH;
    if (head.u16PayloadLen > VX_SYSNET_SLICE_PAYLOAD_MAX)
        return VX_SYSNET_CHECK_LONG;
    // Only the video form repeats the payload length and carries an info length; the audio form
    // has no such fields to compare.
    if (head.u16Kind == VX_SYSNET_KIND_VIDEO) {
        if (head.stVideo.u16HeadLen != VX_SYSNET_SLICE_INFO_LEN)
            return VX_SYSNET_CHECK_HEAD_LEN;
        if (head.stVideo.u16PayloadLen != head.u16PayloadLen)
            return VX_SYSNET_CHECK_LENGTH;
    }
    out->pu8Payload = datagram + VX_SYSNET_SLICE_HEAD_LEN;
    return VX_SYSNET_CHECK_OK;
}

VX_SYSNET_CHECK_E vx_media_feedback_read(const uint8_t* datagram, size_t length,
                                         vx_media_feedback_t* out)
{
    if (out == nullptr)
        return VX_SYSNET_CHECK_NO_WORD;
    *out = vx_media_feedback_t{};
    if (datagram == nullptr)
        return VX_SYSNET_CHECK_NO_WORD;
    // Longer messages are cut, not refused. 128 bytes make 32 words, the type and at most 31
    // others, which is exactly the size of au32Words.
    if (length > VX_MEDIA_FEEDBACK_READ_MAX)
        length = VX_MEDIA_FEEDBACK_READ_MAX;
    // Up to three trailing bytes are ignored: a message of 14 bytes gives 3 words, so the type and
    // u32Count = 2.
    const size_t words = length / 4;
    if (words == 0)
        return VX_SYSNET_CHECK_NO_WORD;
    out->u32Type = ByteReader<uint32_t, 4>::ReadBigEndian(datagram);
    out->u32Count = uint32_t(words - 1);
    for (uint32_t i = 0; i < out->u32Count; ++i)
        out->au32Words[i] = ByteReader<uint32_t, 4>::ReadBigEndian(datagram + 4 * (i + 1));
    // Type and words are already stored, so they can be read even when the result is a refusal.
    // Surplus words do not invalidate a known type, and a retransmit request that lists no
    // sequence is accepted with u32Count 0.
    switch (out->u32Type) {
        case VX_MEDIA_FEEDBACK_RETRANSMIT:
        case VX_MEDIA_FEEDBACK_I_FRAME_REQUEST:
            return VX_SYSNET_CHECK_OK;
        case VX_MEDIA_FEEDBACK_LOSS_RATE:
            return out->u32Count >= 1 ? VX_SYSNET_CHECK_OK : VX_SYSNET_CHECK_NO_RATE;
        default:
            return VX_SYSNET_CHECK_UNKNOWN;
    }
}
