#ifndef VX_MEDIA_DATAGRAM_H
#define VX_MEDIA_DATAGRAM_H

// The byte layouts of the media link, shared by both programs.
//
// Every encoded frame is described by a media_head_s (codec, length, frame type, PTS, GOP
// position, start and end flags) and cut into datagrams of one of three layouts:
//
//   normal mode (sub-stream to receivers): the payload stream is a 24-byte frame header followed
//     by the frame's data, cut into pieces of 1454 bytes (the last holds the rest); each datagram
//     is an 18-byte piece header and one piece, at most 1472 bytes.
//   application mode (phone app): the payload stream is the first 36 bytes of media_head_s
//     followed by the data, cut into pieces of 1463 bytes; each datagram is a 9-byte header and
//     one piece, at most 1472 bytes. The last piece carries the last-piece bit.
//   slice mode (main stream to receivers; every broadcast piece): the data alone, cut into
//     payloads of at most 1454 bytes (1440 on the broadcast link); each piece is a 32-byte slice
//     header and one payload.
//
// A receiver answers on the unicast media socket with feedback messages: big-endian 32-bit
// words, the first one saying what the others are (retransmit, I-frame request, loss rate).
//
// Every other multi-byte field is little-endian. The records below hold the fields in host
// form; the *_wl writers and the readers convert them byte by byte, so no record is ever laid
// over unaligned memory and the bytes are the same on every CPU.
//
// Cutting never copies the frame: each datagram is its headers, written into storage of the
// cutter's own, and a piece of the frame referenced where it lies; the datagrams of a frame go
// to the sink in batches of up to VX_SYSNET_BATCH_MAX, so that a sender puts a batch on the
// wire with one system call. The frame's bytes are left as they are, so the same frame can be
// cut again for the next destination.
//
// Readers take one received datagram, check every length, index and count in it against its
// size and the cutting rules, and return VX_SYSNET_CHECK_OK or the reason for refusing it;
// vx_sysnet_check_text() names the reason for a log line.

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

enum {
    VX_SYSNET_PIECE_HEAD_LEN = 18,  // normal mode
    VX_SYSNET_FRAME_HEAD_LEN = 24,  // normal mode, piece 1
    VX_SYSNET_NORMAL_ROOM = VX_SYSNET_PIECE_HEAD_LEN + VX_SYSNET_FRAME_HEAD_LEN,  // 42
    VX_SYSNET_NORMAL_PIECE_MAX = 1454,
    VX_SYSNET_APP_HEAD_LEN = 9,  // also the room in front of an application-mode stream
    VX_SYSNET_APP_PIECE_MAX = 1463,
    VX_SYSNET_DATAGRAM_MAX = 1472,       // normal and application mode
    VX_MEDIA_HEAD_APP_LEN = 36,          // media_head_s bytes in front of an application-mode frame
    VX_SYSNET_SLICE_HEAD_LEN = 32,       // also the room in front of a slice-mode frame
    VX_SYSNET_SLICE_INFO_LEN = 28,       // the u16HeadLen every video slice header carries
    VX_SYSNET_SLICE_PAYLOAD_MAX = 1454,  // unicast main stream
    VX_SYSNET_SLICE_BROADCAST_PAYLOAD_MAX = 1440,  // broadcast link
    VX_SYSNET_SLICE_RETRANS_OFFSET = 27,  // retransmission flag byte of a video slice header
    VX_SYSNET_BATCH_MAX = 64,             // datagrams handed to a sink with one call
};

// Piece kind of the normal and slice layouts.
enum {
    VX_SYSNET_KIND_VIDEO = 0,
    VX_SYSNET_KIND_AUDIO = 1,
};

// Application-mode header: its first byte, the kinds, the bits of its flags byte.
enum {
    VX_SYSNET_APP_MARK = 1,
    VX_SYSNET_APP_KIND_VIDEO = 1,
    VX_SYSNET_APP_KIND_AUDIO = 2,
    VX_SYSNET_APP_FIRST = 0x80,
    VX_SYSNET_APP_LAST = 0x40,
};

// First words of the feedback messages.
enum {
    VX_MEDIA_FEEDBACK_RETRANSMIT = 10001,       // then the u32Sequence of each piece wanted
    VX_MEDIA_FEEDBACK_I_FRAME_REQUEST = 10002,  // nothing follows
    VX_MEDIA_FEEDBACK_LOSS_RATE = 10003,        // then the loss fraction times 10000
    VX_MEDIA_FEEDBACK_READ_MAX = 128,           // bytes of a message the transmitter reads
    VX_MEDIA_FEEDBACK_WORDS_MAX = VX_MEDIA_FEEDBACK_READ_MAX / 4 - 1,  // words after the first
};

// The description of one frame, filled by the transmit threads from its frame header. Encode
// and frame types take the values of the frame header (VX_FRAME_CODEC_*, VX_FRAME_TYPE_*).
// On the wire only its first 36 bytes appear, in application mode (vx_media_head_wl36).
struct media_head_s {
    uint32_t u32EncodeType;  // 0 H.264, 1 AAC, 2 H.265
    uint32_t u32Len;         // encoded bytes
    uint32_t u32FrameType;   // 1 I frame, 0 P frame, 2 audio
    uint32_t u32FrameRate;
    uint64_t u64Pts;            // microseconds
    uint32_t u32Gop;            // GOP length
    uint32_t u32FrameSeqOfGop;  // frames since the last I frame
    uint32_t u32IFrameCount;    // I frames so far
    uint8_t u8EndFlag;
    uint8_t u8StartFlag;
};

// Normal mode: the piece header of every datagram.
struct _vx_sysnet_prt_piece {
    uint16_t u16Kind;      // VX_SYSNET_KIND_*
    uint32_t u32SeqAbs;    // absolute sequence, one per datagram of the transmit thread
    uint16_t u16PackSeq;   // piece index, 1 to u16PackNum
    uint16_t u16FrameCnt;  // the thread's frame counter
    uint16_t u16PackLen;   // bytes after this header
    uint16_t u16PackNum;   // piece count
    uint32_t u32TotalLen;  // payload stream bytes: the frame's data plus the 24-byte frame header
};

// Normal mode: the frame header at the start of piece 1. Audio frames set only the PTS and the
// frame number; the other fields are 0 there.
struct _vx_sysnet_prt_frame {
    uint8_t u8EncodeType;  // 0 H.264, 2 H.265; 4 bits on the wire
    uint8_t u8FrameType;   // 1 I frame, 0 P frame
    uint8_t u8FrameRate;   // low 8 bits
    uint8_t u8Gop;         // low 8 bits
    uint64_t u64Pts;       // microseconds
    uint16_t u16FrameSeqOfGop;
    uint16_t u16IFrameCount;
    uint32_t u32FrameNo;  // the thread's count of video (audio) frames, the first being 0
};

// Application mode: the header of every datagram.
struct _vx_sysnet_app_head {
    uint8_t u8Mark;        // VX_SYSNET_APP_MARK
    uint8_t u8Flags;       // VX_SYSNET_APP_FIRST, VX_SYSNET_APP_LAST
    uint8_t u8Kind;        // VX_SYSNET_APP_KIND_*
    uint16_t u16Len;       // datagram bytes, this header included
    uint16_t u16FrameCnt;  // the destination's frame counter
    uint16_t u16PackSeq;   // piece index from 0
};

// Slice mode, video: the 28 bytes behind kind and payload length.
struct _vx_sysnet_prt_media {
    uint8_t u8Frametype;     // 1 I frame, 0 P frame
    uint8_t u8FrameStart;    // 1 on the first piece of a frame that starts here
    uint8_t u8FrameEnd;      // 1 on the last piece of a frame that ends here
    uint32_t u32Sequence;    // one number per video piece
    uint16_t u16PayloadLen;  // the slice header's payload length again
    uint16_t u16HeadLen;     // VX_SYSNET_SLICE_INFO_LEN
    uint32_t u32SeqOfFrame;  // frame sequence
    uint64_t u64TimeStamp;   // PTS in microseconds
    uint8_t u8Retrans;       // 0 when sent first, 1 in the copies kept for retransmission
};
// The receiver's name of the same bytes.
typedef _vx_sysnet_prt_media _vx_sysnet_slice_videoInfo;

// Slice mode, audio: the 28 bytes behind kind and payload length.
struct _vx_sysnet_slice_audioInfo {
    uint32_t u32SeqOfFrame;  // audio frame sequence
    uint32_t u32Sequence;    // one number per audio piece
    uint8_t u8FrameStart;    // 1
    uint8_t u8FrameEnd;      // 1
    uint64_t u64TimeStamp;   // PTS in microseconds
};

// Slice mode: the header of every piece.
struct _vx_sysnet_slice_head {
    uint16_t u16Kind;        // VX_SYSNET_KIND_*: which member of the union is meant
    uint16_t u16PayloadLen;  // bytes after this header
    union {
        _vx_sysnet_prt_media stVideo;
        _vx_sysnet_slice_audioInfo stAudio;
    };
};

// ---- writers: the fields given, reserved bytes 0 ----

void vx_media_head_wl36(uint8_t out[VX_MEDIA_HEAD_APP_LEN], const media_head_s* head);
void vx_sysnet_prt_piece_wl(uint8_t out[VX_SYSNET_PIECE_HEAD_LEN],
                            const _vx_sysnet_prt_piece* piece);
void vx_sysnet_prt_frame_wl(uint8_t out[VX_SYSNET_FRAME_HEAD_LEN],
                            const _vx_sysnet_prt_frame* frame);
void vx_sysnet_app_head_wl(uint8_t out[VX_SYSNET_APP_HEAD_LEN], const _vx_sysnet_app_head* head);
// Writes the video or the audio member by the kind (audio for VX_SYSNET_KIND_AUDIO).
void vx_sysnet_slice_head_wl(uint8_t out[VX_SYSNET_SLICE_HEAD_LEN],
                             const _vx_sysnet_slice_head* head);

// Writes count words big-endian: count * 4 bytes, or -1 when they do not fit in size bytes.
int vx_media_feedback_wb(uint8_t* out, size_t size, const uint32_t* words, size_t count);

// Reads the header of a slice-mode piece (the video or the audio member by its kind).
void vx_sysnet_slice_head_rl(const uint8_t in[VX_SYSNET_SLICE_HEAD_LEN],
                             _vx_sysnet_slice_head* head);

// ---- cutting ----

// Where the datagrams of a frame go. send gets count datagrams (1 to VX_SYSNET_BATCH_MAX), in
// order, datagram i made of parts[2 * i] (its headers) and parts[2 * i + 1] (its payload, maybe
// empty), valid only during the call. It returns the datagrams sent before the first failure,
// count when all went; after a failure the cutter abandons the rest of the frame.
struct vx_sysnet_sink_t {
    uint32_t (*pfnSend)(const struct iovec* parts, uint32_t count, void* user);
    void* pvUser;
};

// Normal mode: the frame's len data bytes. kind is VX_SYSNET_KIND_*; frameCnt goes into every
// piece header, frameNo (the video or audio frame number) into the frame header, with the video
// fields from head. The pieces carry the sequences *seq, *seq + 1, ...; *seq is raised by the
// pieces sent and the one that failed, so that no number is sent twice. 0, or -1 when a send
// failed, an argument is missing or the frame is too long for a 16-bit piece count (*seq
// unchanged).
int vx_sysnet_cut_normal(const uint8_t* data, uint32_t len, uint16_t kind, const media_head_s* head,
                         uint16_t frameCnt, uint32_t frameNo, uint32_t* seq,
                         const vx_sysnet_sink_t* sink);

// Application mode: the payload stream, streamLen bytes: the 36 bytes of vx_media_head_wl36()
// and the frame's data. kind is VX_SYSNET_APP_KIND_*, frameCnt the destination's frame counter.
// 0, or -1 when a send failed, an argument is missing, the stream has no room for the media
// description or it is too long for a 16-bit piece index.
int vx_sysnet_cut_app(const uint8_t* stream, uint32_t streamLen, uint8_t kind, uint16_t frameCnt,
                      const vx_sysnet_sink_t* sink);

// Slice mode, video: the frame's len data bytes, cut into payloads of at most payloadMax bytes
// (a frame of no bytes sends nothing). The first piece starts the frame when head's start flag
// is 1, raising *seqOfFrame first; the last one ends it when the end flag is 1. Each piece takes
// the next number of *seq. Both counters are written back up to the last piece sent or failed,
// so that no number is sent twice. 0, or -1 when a send failed, an argument is missing or
// payloadMax is 0 or above VX_SYSNET_SLICE_PAYLOAD_MAX.
int vx_sysnet_cut_slice_video(const uint8_t* data, uint32_t len, uint16_t payloadMax,
                              const media_head_s* head, uint32_t* seq, uint32_t* seqOfFrame,
                              const vx_sysnet_sink_t* sink);

// Slice mode, audio: as for video, but every piece starts and ends a frame and carries the
// given seqOfFrame; only *seq is counted and written back.
int vx_sysnet_cut_slice_audio(const uint8_t* data, uint32_t len, uint16_t payloadMax,
                              const media_head_s* head, uint32_t seqOfFrame, uint32_t* seq,
                              const vx_sysnet_sink_t* sink);

// ---- readers ----

typedef enum {
    VX_SYSNET_CHECK_OK = 0,
    VX_SYSNET_CHECK_SHORT,     // shorter than its header
    VX_SYSNET_CHECK_LENGTH,    // a length field differs from the bytes the datagram holds
    VX_SYSNET_CHECK_LONG,      // longer than its layout allows
    VX_SYSNET_CHECK_EMPTY,     // no payload
    VX_SYSNET_CHECK_TOTAL,     // total length shorter than the frame header
    VX_SYSNET_CHECK_COUNT,     // piece count does not match the total length
    VX_SYSNET_CHECK_INDEX,     // piece index outside the piece count
    VX_SYSNET_CHECK_PIECE,     // piece size is not the one the cutting gives its index
    VX_SYSNET_CHECK_KIND,      // unknown kind
    VX_SYSNET_CHECK_MARK,      // not an application-mode header
    VX_SYSNET_CHECK_FLAGS,     // first-piece bit and piece index disagree
    VX_SYSNET_CHECK_HEAD_LEN,  // media info length other than 28
    VX_SYSNET_CHECK_NO_WORD,   // feedback without one whole word
    VX_SYSNET_CHECK_NO_RATE,   // loss report without its rate
    VX_SYSNET_CHECK_UNKNOWN,   // feedback with an unknown first word
} VX_SYSNET_CHECK_E;

// A short text of the reason, for log lines.
const char* vx_sysnet_check_text(VX_SYSNET_CHECK_E check);

// One normal-mode datagram.
struct vx_sysnet_normal_t {
    _vx_sysnet_prt_piece stPiece;
    _vx_sysnet_prt_frame stFrame;  // piece 1 only, else zero
    const uint8_t* pu8Data;        // the frame's data bytes in this datagram (behind the frame
    uint32_t u32DataLen;           // header in piece 1)
};
VX_SYSNET_CHECK_E vx_sysnet_read_normal(const uint8_t* datagram, size_t length,
                                        vx_sysnet_normal_t* out);

// One application-mode datagram.
struct vx_sysnet_app_t {
    _vx_sysnet_app_head stHead;
    media_head_s stMedia;    // first piece only (its flags 0), else zero
    const uint8_t* pu8Data;  // the frame's data bytes in this datagram (behind the media
    uint32_t u32DataLen;     // description in the first piece)
};
VX_SYSNET_CHECK_E vx_sysnet_read_app(const uint8_t* datagram, size_t length, vx_sysnet_app_t* out);

// One slice-mode piece (payload at most VX_SYSNET_SLICE_PAYLOAD_MAX bytes). The payload can be
// empty: the broadcast cutting gives empty pieces to a frame whose rest after its full blocks is
// shorter than a block's 8 pieces.
struct vx_sysnet_slice_t {
    _vx_sysnet_slice_head stHead;
    const uint8_t* pu8Payload;  // stHead.u16PayloadLen bytes
};
VX_SYSNET_CHECK_E vx_sysnet_read_slice(const uint8_t* datagram, size_t length,
                                       vx_sysnet_slice_t* out);

// One feedback message: its first VX_MEDIA_FEEDBACK_READ_MAX bytes, taken as whole big-endian
// words. The first word goes into u32Type (also for VX_SYSNET_CHECK_UNKNOWN, to be logged), the
// others into au32Words. A loss report needs its rate word.
struct vx_media_feedback_t {
    uint32_t u32Type;   // VX_MEDIA_FEEDBACK_*
    uint32_t u32Count;  // words in au32Words
    uint32_t au32Words[VX_MEDIA_FEEDBACK_WORDS_MAX];
};
VX_SYSNET_CHECK_E vx_media_feedback_read(const uint8_t* datagram, size_t length,
                                         vx_media_feedback_t* out);

#endif
