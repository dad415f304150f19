#ifndef VX_RTSP_STREAM_RTP_H
#define VX_RTSP_STREAM_RTP_H

// What the packetisers of vx_rtsp_stream_video and vx_rtsp_stream_audio share: the room of a
// track's packets and the assembly of one packet in the track's buffer.

#include "vx_rtsp_stream.h"

#include <stddef.h>
#include <stdint.h>

extern const char* const kRtspStreamLogger;

// Bytes in front of the RTP header: 4 on an interleaved track, 0 over UDP.
size_t vx_rtp_prefix_length(const vx_rtsp_stream_t* track);

// Payload bytes that fit one packet of the track behind a payload header of headLength bytes.
size_t vx_rtp_payload_room(const vx_rtsp_stream_t* track, size_t headLength);

// Assembles one packet (prefix, RTP header with the next sequence number and the track's
// timestamp, the head bytes, the payload) in the track's buffer and sends it. The head and the
// payload fit vx_rtp_payload_room(). True when all of it went out.
bool vx_rtp_send_packet(vx_rtsp_stream_t* track, bool marker, uint8_t payloadType,
                        const uint8_t* head, size_t headLength, const uint8_t* payload,
                        size_t payloadLength);

// The timestamp of H.265 and G.711 frames: moved on by the PTS difference at the clock from the
// previous frame; 0 for a track's first frame and after a PTS that goes back.
uint32_t vx_rtp_following_timestamp(const vx_rtsp_stream_t* track, uint32_t clock, uint64_t pts);

#endif
