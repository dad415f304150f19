#ifndef SIM_VENC_OUT_H
#define SIM_VENC_OUT_H

// What leaves the simulated encoder channels: per-channel counts of frames and bytes, published
// once a second in the box root's "sim/venc_stats", and the debug tap that, while the box root
// holds "sim/venc_tap", appends each channel's stream to "sim/venc<chn>.h264" or ".h265".

#include <cstddef>
#include <cstdint>

namespace sssim {

// One encoded frame of a channel (an access unit in Annex-B form).
void venc_output(int32_t chn, const uint8_t* data, size_t size, bool h265);

}  // namespace sssim

#endif
