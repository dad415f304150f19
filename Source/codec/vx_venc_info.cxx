/*
 * Turns a resolution index into a width and height through a constant table.
 */
#include "vx_venc_info.h"

#include "vx_log.h"

static const char* const kLogger = "core.soc";

namespace {

struct PictureSize {
    uint32_t width;
    uint32_t height;
};

// The position is the index, so entries must keep their order: entry 7 is 1920 x 1080.
const PictureSize kResolutions[VX_RESOLUTION_COUNT] = {
    {640, 480},   {1024, 768}, {1400, 1050}, {1600, 1200}, {2048, 1536}, {1680, 1050}, {1280, 720},
    {1920, 1080}, {800, 600},  {720, 576},   {720, 480},   {1280, 800},  {1280, 1024}, {1360, 768},
    {1366, 768},  {1440, 900}, {1600, 900},  {3840, 2160}, {4096, 2160},
};

}  // namespace

int vx_interface_codec_resolution2size(uint32_t enSize, uint32_t* pu32Width, uint32_t* pu32Height)
{
    // Checked before any write. VX_RESOLUTION_NOT_SET is 19, equal to the count, and is therefore
    // refused here too.
    if (enSize >= VX_RESOLUTION_COUNT || pu32Width == nullptr || pu32Height == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not support resolution!");
        return -1;
    }
    *pu32Width = kResolutions[enSize].width;
    *pu32Height = kResolutions[enSize].height;
    return 0;
}
