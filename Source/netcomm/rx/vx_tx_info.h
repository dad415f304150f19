#ifndef VX_TX_INFO_H
#define VX_TX_INFO_H

#include <stdint.h>

// What a receiver's control session last learnt of its transmitter.
struct _vx_tx_info {
    uint8_t bConnectStatus;   // 1 the session is logged in
    uint8_t bVideoSrcStatus;  // 0 no source; 1 or 2 a source is present
    uint32_t u32VideoMode;    // VX_VI_MODE_E of the transmitter's input
    uint32_t u32StreamType;   // 1 the H.265 main stream
};

#endif
