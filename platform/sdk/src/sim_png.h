#ifndef SS_SIM_PNG_H
#define SS_SIM_PNG_H

#include <cstdint>
#include <string>

namespace sssim {

// Writes an 8-bit RGB picture (rows of width x 3 bytes, stride bytes apart) as a PNG file. The
// file appears whole: it is written under a temporary name and renamed into place. False when
// it cannot be encoded or written.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                   uint32_t stride);

}  // namespace sssim

#endif
