#ifndef VXCODECMNG_H
#define VXCODECMNG_H

#include "Singleton.h"
#include "vx_codec_info.h"

#include <stdint.h>

// The receiver's codec manager: brings the decoding path of a channel up and down. Until the
// decoder is built it only keeps its state; the frames of "TX_HD" wait in the channel.
class CVXCodecMng : public CVXSingleton<CVXCodecMng> {
public:
    // Each returns 1, also when the channel is already in the state asked for.
    int Init(int chn);
    int Start(int chn);
    int Stop(int chn);
    int CleanUp(int chn);
    // Hands the status-screen text to the OSD; 0.
    int SetRgnData(_VX_RGN_INFO_S* pstRgnInfo);
    // The stream type of the control session (0 the H.264 pieces, 1 H.265 frames); 0.
    int SetStreamType(uint8_t u8StreamType);
    // Drops what waits in the channel; 0.
    int BufReset();

private:
    friend class CVXSingleton<CVXCodecMng>;
    CVXCodecMng() = default;
    ~CVXCodecMng() = default;

    // Moves the state flag, logging "<text> OK" or, when it already has the value, skipText.
    int change(unsigned char& flag, unsigned char value, const char* text, const char* skipText);

    unsigned char m_u8Inited = 0;
    unsigned char m_u8Started = 0;
};

#endif
