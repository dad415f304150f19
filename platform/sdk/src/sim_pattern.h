#ifndef SS_SIM_PATTERN_H
#define SS_SIM_PATTERN_H

#include "ss_mpi_common.h"
#include "ss_sim.h"

#include <cstdint>
#include <vector>

namespace sssim {

// The test pattern of one capture channel, drawn into semi-planar pictures of one size: colour
// bars, a block that moves with the frame number, the stamp at the top and, over the bottom
// share of the picture (detail_share), a band of camera-like detail: a texture that pans with
// the frame number under grain that changes from picture to picture. The grain costs the
// encoder bits as a camera's noise does; pan and grain follow the frame number, so a picture is
// repeatable.
class Pattern {
public:
    Pattern(uint32_t width, uint32_t height, int32_t pixel_format, uint32_t detail_percent);
    // Draws the picture of that stamp (frame of the pattern's size and format).
    void draw(const ss_video_frame& frame, const Stamp& stamp) const;

private:
    uint32_t m_width;
    uint32_t m_height;
    int32_t m_format;
    uint32_t m_band_y0;  // first row of the detail band (m_height: no band)
    // The texture's luma under each layer of grain, one after the other, each of its period's
    // width and the band's rows and tilt range.
    std::vector<uint8_t> m_layers;
    size_t m_layer_size = 0;
    std::vector<uint8_t> m_texture_chroma;  // interleaved chroma pairs, one row per luma row
    std::vector<uint8_t> m_bar_luma, m_bar_chroma;
};

}  // namespace sssim

#endif
