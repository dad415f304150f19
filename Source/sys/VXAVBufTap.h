#ifndef VXAVBUFTAP_H
#define VXAVBUFTAP_H

// The AV buffer channels' debug tap of the simulated board: while the box root holds the file
// "sim/avbuf_tap" when the channels are created, every record written into a channel is also
// appended to "sim/avbuf_<channel name>.rec" as its little-endian 32-bit length and its bytes,
// so that a test or the demo can compare what two boxes put through their channels. A build
// for the board has no tap (every call does nothing).

#include <stddef.h>
#include <sys/uio.h>

#include <mutex>
#include <vector>

class CVXAVBufTap {
public:
    // Opens the tap files of the channels when the setting is there.
    void start(const char* const* names, unsigned count);
    void stop();
    // A writer handle of channel index; its records go to that channel's file.
    void attach(unsigned index, void* writer);
    void detach(void* handle);
    // One record written through the handle (length bytes in the list).
    void record(void* handle, const struct iovec* list, unsigned count, int length);

private:
    struct Writer {
        void* handle;
        int fd;
    };
    std::mutex m_mutex;      // guards both lists and orders the records of each file
    std::vector<int> m_fds;  // by channel index, -1 without a tap
    std::vector<Writer> m_writers;
};

#endif
