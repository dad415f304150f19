// A BMP picture file, as the on-screen display loads one into an overlay region's canvas: the
// headers read (vx_bmp_parse) and, when accepted, the picture converted into a canvas of each
// pixel format, one larger and one smaller than most pictures.
#include "FuzzTarget.h"
#include "vx_bmp.h"

#include <string>
#include <vector>

namespace {

struct Canvas {
    uint32_t width;
    uint32_t height;
};

const Canvas kCanvases[] = {{320, 240}, {7, 5}};
const int kFormats[] = {VX_CANVAS_ARGB1555, VX_CANVAS_ARGB4444, VX_CANVAS_ARGB8888};

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // Pictures as our own writer saves them: both depths, widths with and without row padding.
    const char* const path = "/tmp/seed.bmp";
    for (int width : {1, 3, 4, 7}) {
        for (int height : {1, 2, 5}) {
            std::vector<uint32_t> pixels(size_t(width * height));
            for (size_t i = 0; i < pixels.size(); i++)
                pixels[i] = 0x80000000u | uint32_t(i * 0x01234567u);
            std::vector<uint16_t> pixels16(pixels.begin(), pixels.end());
            std::string size = std::to_string(width) + "x" + std::to_string(height);
            if (VX_BMP_Save_argb8888(path, pixels.data(), width, height) == 0)
                seeds.add("argb8888_" + size, vxfuzz::box().readFile(path));
            if (VX_BMP_Save_argb1555(path, pixels16.data(), width, height) == 0)
                seeds.add("argb1555_" + size, vxfuzz::box().readFile(path));
        }
    }
    seeds.word("BM");
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_bmp_info info{};
    if (vx_bmp_parse(data, size, &info) != 0)
        return 0;
    vxfuzz::require(uint64_t(info.dataOffset) + uint64_t(info.rowBytes) * info.height <= size,
                    "an accepted picture lies inside the file");
    for (const Canvas& canvas : kCanvases) {
        for (int format : kFormats) {
            uint32_t stride = canvas.width * 4;
            std::vector<uint8_t> memory(size_t(stride) * canvas.height);
            vx_bmp_to_canvas(data, &info, memory.data(), canvas.width, canvas.height, stride,
                             format);
        }
    }
    return 0;
}
