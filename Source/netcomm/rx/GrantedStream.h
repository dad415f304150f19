#ifndef GRANTEDSTREAM_H
#define GRANTEDSTREAM_H

#include "vx_tx_info.h"

// Stand-in of the transmitter's login and stream answers until the session protocol is built:
// the stream type it grants and the video mode of its input (0: no source), from the box-root
// setting "/sim/transmitter_stream" (one line "<stream type 0|1> <video mode>"); the H.265 main
// stream (1) of a 1080p60 input (15) when the setting is missing or malformed (logged with
// logger). The connect status is 1.
_vx_tx_info GrantedStream(const char* logger);

#endif
