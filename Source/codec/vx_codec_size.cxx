/*
 * Three lookups over two constant tables convert a resolution index to a picture size, a picture
 * size to an index, and an input video mode to size, frame rate and scan. They keep no state
 * between calls, so they need no set-up and no order. The two size conversions are not exact
 * inverses: index 2 gives 1400 x 1050, but that size gives no index.
 */
#include "vx_codec_size.h"

#include "vx_codec_info.h"
#include "vx_log.h"

// The conversions are the codec facade's, and log as it does.
static const char* const kLogger = "core.soc";

// One entry of the table below. Its position there is the resolution index, so the entries must
// stay in VX_SIZE_* order.
struct vx_codec_picture_size {
    uint32_t u32Width;
    uint32_t u32Height;
};

// Picture size of each resolution index.
static const vx_codec_picture_size kResolutionSizes[VX_SIZE_BUTT] = {
    {640, 480},   {1024, 768}, {1400, 1050}, {1600, 1200}, {2048, 1536}, {1680, 1050}, {1280, 720},
    {1920, 1080}, {800, 600},  {720, 576},   {720, 480},   {1280, 800},  {1280, 1024}, {1360, 768},
    {1366, 768},  {1440, 900}, {1600, 900},  {3840, 2160}, {4096, 2160},
};

int vx_interface_codec_size2resolution(int32_t s32Width, int32_t s32Height, uint32_t* pu32Size)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "----s32Width:%d, -----s32Height:%d", s32Width, s32Height);
    for (uint32_t u32Size = 0; u32Size < VX_SIZE_BUTT; ++u32Size) {
        // 1400 x 1050 has an index but no encoder setting: it is not offered to the encoder.
        if (u32Size == VX_SIZE_1400X1050)
            continue;
        const vx_codec_picture_size& stSize = kResolutionSizes[u32Size];
        // Both sides are compared as 64-bit signed values, so a negative width or height matches
        // no entry instead of wrapping to a large unsigned number.
        if (int64_t(stSize.u32Width) == s32Width && int64_t(stSize.u32Height) == s32Height) {
            // With a null output the call only tests whether the size is offered.
            if (pu32Size != nullptr)
                *pu32Size = u32Size;
            return 0;
        }
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "--- videoWidth:%d, videoHeight:%d, not set", s32Width,
           s32Height);
    return -1;
}

int vx_interface_codec_resolution2size(uint32_t u32Size, uint32_t* pu32Width, uint32_t* pu32Height)
{
    // The bound check also turns away VX_SIZE_BUTT (19), the value of a size not set yet, which
    // would read past the table.
    if (u32Size >= VX_SIZE_BUTT || pu32Width == nullptr || pu32Height == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not support resolution!");
        return -1;
    }
    *pu32Width = kResolutionSizes[u32Size].u32Width;
    *pu32Height = kResolutionSizes[u32Size].u32Height;
    return 0;
}

// Several modes may share one picture: 13 and 25 both give 1920 x 1080 at 60, interlaced.
struct vx_codec_video_mode {
    uint32_t u32ViMode;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32Fps;
    uint32_t u32Interlaced;
};

// Picture of each video mode of the input.
static const vx_codec_video_mode kViModes[] = {
    {13, 1920, 1080, 60, 1}, {25, 1920, 1080, 60, 1}, {14, 1280, 720, 60, 0},
    {15, 1920, 1080, 60, 0}, {16, 1920, 1080, 59, 0}, {17, 1920, 1080, 29, 0},
    {18, 1280, 720, 59, 0},  {19, 1920, 1080, 59, 1}, {24, 1920, 1080, 59, 1},
    {20, 1920, 1080, 23, 0}, {22, 1920, 1080, 23, 0}, {21, 1920, 1080, 24, 0},
    {49, 1920, 1080, 24, 0}, {23, 1920, 1080, 50, 1}, {50, 1920, 1080, 50, 1},
    {35, 720, 576, 50, 0},   {36, 720, 480, 60, 0},   {46, 1920, 1080, 50, 0},
    {47, 1920, 1080, 30, 0}, {48, 1920, 1080, 25, 0}, {51, 1280, 720, 50, 0},
    {52, 1280, 720, 30, 0},  {53, 1280, 720, 25, 0},  {54, 1280, 720, 24, 0},
    {57, 640, 480, 60, 0},   {58, 3840, 2160, 23, 0}, {59, 3840, 2160, 24, 0},
    {60, 3840, 2160, 25, 0}, {61, 3840, 2160, 29, 0}, {62, 3840, 2160, 30, 0},
};

int vx_interface_codec_resolution2sizeInfo(uint32_t u32ViMode, uint32_t* pu32Width,
                                           uint32_t* pu32Height, uint32_t* pu32Fps,
                                           uint32_t* pu32Interlaced)
{
    // The fallback is loaded first and replaced only on a match: mode 57 gives 640 x 480 at 60 and
    // 0.
    vx_codec_video_mode stMode = {u32ViMode, 1920, 1080, 60, 0};
    int s32Ret = -1;
    for (const vx_codec_video_mode& stKnown : kViModes) {
        if (stKnown.u32ViMode == u32ViMode) {
            stMode = stKnown;
            s32Ret = 0;
            break;
        }
    }
    // Each output is optional and is written for an unknown mode too. Only the result tells that
    // fallback from mode 15, which has the same values.
    if (pu32Width != nullptr)
        *pu32Width = stMode.u32Width;
    if (pu32Height != nullptr)
        *pu32Height = stMode.u32Height;
    if (pu32Fps != nullptr)
        *pu32Fps = stMode.u32Fps;
    if (pu32Interlaced != nullptr)
        *pu32Interlaced = stMode.u32Interlaced;
    return s32Ret;
}
