#ifndef SIM_VENC_OUT_H
#define SIM_VENC_OUT_H

// What leaves the simulated encoder channels: per-channel counts of frames, bytes and dropped
// pictures, the times of each frame (capture, stream available, stream released), published
// once a second in the box root's "sim/venc_stats", and the debug tap that, while the box root
// holds "sim/venc_tap", appends each channel's stream to "sim/venc<chn>.h264" or ".h265".

#include "ss_sim.h"

#include <cstddef>
#include <cstdint>

namespace sssim {

// One encoded frame as it leaves its channel.
struct VencFrame {
    int32_t chn;
    bool h265;
    uint32_t rate_kbps;     // the channel's configured (maximum) bit rate
    uint32_t seq;           // the frame's stream sequence number
    Stamp capture;          // the stamp of the picture it was made from
    uint64_t available_us;  // CLOCK_MONOTONIC when its stream became available
};

// A frame whose stream of `size` bytes has become available: its counts and times. Called under
// the channel's lock, before a reader can take the frame (and give it back).
void venc_available(const VencFrame& frame, size_t size);
// The stream of an available frame (an access unit in Annex-B form) for the debug tap; the
// figures are published when due. File work: called without the channel's lock.
void venc_output(const VencFrame& frame, const uint8_t* data, size_t size);
// A picture that the channel could not encode in time, or whose stream found no room.
void venc_dropped(int32_t chn);
// The firmware gave a frame's stream back (it has written the frame's record by then).
void venc_released(int32_t chn, uint32_t seq, uint64_t released_us);

}  // namespace sssim

#endif
