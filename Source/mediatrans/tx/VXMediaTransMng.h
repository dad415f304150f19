#ifndef VXMEDIATRANSMNG_H
#define VXMEDIATRANSMNG_H

#include "Singleton.h"
#include "VXMediaTransSend.h"

class CVXMediaTransMng : public CVXSingleton<CVXMediaTransMng> {
public:
    int Init();
    int CleanUp();

    // Drops what the broadcast sender holds queued: 1, or 0 when there is no sender to clear.
    int BroacastSenderClear();

    // Slice mode on the unicast main-stream path, as the packetisers of VXMediaTransSend.h:
    // pieces of at most 1454 bytes.
    // Video starts from the piece info's sequence and frame sequence and writes both back
    // through seq and frameSeq; audio pieces carry the audio frame number + 1 and the sequence
    // of the piece info's audio packet start, written back through audioSeq. 0, or -1 when a
    // send failed.
    static int _sendUdpVideoFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* seq,
                                  uint32_t* frameSeq);
    static int _sendUdpAudioFrame(vx_pieceinfo_t* info, media_head_s* head, uint32_t* audioSeq);

private:
    friend class CVXSingleton<CVXMediaTransMng>;
    CVXMediaTransMng() = default;
    ~CVXMediaTransMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
