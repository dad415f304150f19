#ifndef VX_CODEC_SIZE_H
#define VX_CODEC_SIZE_H

// The picture sizes of the media layer: resolution index (VX_SIZE_*) to picture size and back,
// and the input's video mode to picture size, frame rate and scan. The codec facade offers them
// to the programs (vx_soc.h); the pipeline modules below it read them here, so that the media
// layer's calls run one way, from the facade down to the SDK.

#include <stdint.h>

// Picture size to resolution index; -1 for a size not in the table (1400 x 1050 among them).
int vx_interface_codec_size2resolution(int32_t s32Width, int32_t s32Height, uint32_t* pu32Size);
// Resolution index (0 to 18) to picture size; -1 and the outputs untouched for another index.
int vx_interface_codec_resolution2size(uint32_t u32Size, uint32_t* pu32Width, uint32_t* pu32Height);
// Video mode to picture size, frame rate and interlace flag; an unknown mode gives
// 1920 x 1080 at 60, progressive, and -1.
int vx_interface_codec_resolution2sizeInfo(uint32_t u32ViMode, uint32_t* pu32Width,
                                           uint32_t* pu32Height, uint32_t* pu32Fps,
                                           uint32_t* pu32Interlaced);

#endif
