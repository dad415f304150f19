#ifndef VX_SOC_BUILD_H
#define VX_SOC_BUILD_H

// Which program's build of the SoC media layer a source is compiled for.
//
// Most of the media layer is the same in both programs and is built once (library vx_codec).
// The sources whose receiver build differs are compiled once per program, into vx_codec_soc_tx
// (VX_RECEIVER_BUILD 0) and vx_codec_soc_rx (VX_RECEIVER_BUILD 1); a program, and each test,
// picks its build by linking one of the two. Only those sources (VX_CODEC_SOC_SOURCES in this
// folder's CMakeLists.txt) and what links their library may include this header: anywhere else
// the setting is missing and the build stops here, so that a source built once cannot take one
// program's side by accident.

#ifndef VX_RECEIVER_BUILD
#error "vx_soc_build.h: only the program builds of the media layer (VX_CODEC_SOC_SOURCES) see the build setting"
#endif

// Codec slots of the facade, and the channels that the pipelines' inits accept: 0-1 in the
// transmitter, 0-2 in the receiver.
#if VX_RECEIVER_BUILD
#define VX_SOC_SLOT_COUNT 3
#else
#define VX_SOC_SLOT_COUNT 2
#endif

#endif
