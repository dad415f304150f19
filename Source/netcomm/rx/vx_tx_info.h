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

// The transport information of the transmitter, as its keepalive answer on the 2.4 GHz session
// carries it. The texts are fixed fields, not always terminated.
struct _vx_network_5G_info {
    int32_t s32TransMode;  // 0 unicast, any other value broadcast
    char szMac[16];        // the transmitter's 5 GHz MAC text (12 hexadecimal digits)
    char szSsid[12];       // its 5 GHz SSID
    char szPasswd[16];     // the 5 GHz pass phrase: never logged
};
static_assert(sizeof(_vx_network_5G_info) == 48, "the record of the keepalive answer");

#endif
