#ifndef VXAVBUFMNG_H
#define VXAVBUFMNG_H

#include "Singleton.h"
#include "VXAVBufTap.h"

#include <stdint.h>

// Access mode of CVXAVBufMng::open.
enum VX_AVBUF_MODE_E : unsigned {
    VX_AVBUF_MODE_READ = 1,   // a reader from the next record written; jumps when it falls behind
    VX_AVBUF_MODE_WRITE = 2,  // a writer; opening it empties the channel
};

// The frame channels of a program: 0 "TX_HD" (main stream and audio), 1 "TX_SD" (sub-stream
// and audio). Both programs know both rows; the transmitter creates both, the receiver only
// channel 0 (kCreatedChannels of each program's build), so that opening channel 1 there passes
// the index check and finds no channel. The other managers reach them only through here: open
// a channel by index and mode, then read, write and reset with the handle. Lists are arrays of
// struct iovec; a reader's list must hold the largest record written into its channel (at most the
// channel size - 4 bytes). Every handle is closed by its owner before CleanUp.
class CVXAVBufMng : public CVXSingleton<CVXAVBufMng> {
public:
    // Create and remove the channels; both always return 1.
    int Init();
    int CleanUp();

    // A handle, or null for a bad index or mode or a channel that does not exist.
    void* open(unsigned index, VX_AVBUF_MODE_E mode);
    int close(void* handle);
    // A record's payload length, 0 when none came within timeout ms, -1 on failure.
    int read(void* handle, void* list, unsigned count, unsigned timeout);
    int write(void* handle, void* list, unsigned count);
    int reset(void* handle);

private:
    friend class CVXSingleton<CVXAVBufMng>;
    CVXAVBufMng() = default;
    ~CVXAVBufMng() = default;

    struct Channel {
        char name[16];
        uint32_t size;
    };
    static constexpr unsigned kChannelCount = 2;
    // The rows 0 .. kCreatedChannels - 1 are created by Init; each program's build defines it.
    static const unsigned kCreatedChannels;
    const Channel m_stChannels[kChannelCount] = {
        {"TX_HD", 0x800000},
        {"TX_SD", 0x400000},
    };
    unsigned char m_u8Inited = 0;
    CVXAVBufTap m_tap;
};

#endif
