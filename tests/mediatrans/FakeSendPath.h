#ifndef VX_TEST_FAKESENDPATH_H
#define VX_TEST_FAKESENDPATH_H

// The media send path replaced for a test: every datagram the senders hand to
// vx_mediatrans_udp_send is recorded with its destination instead of sent, and a send can be
// made to fail. Senders' own threads may send, so everything is guarded by one lock.

#include "MediaFrames.h"
#include "vx_mediatrans_utils.h"

#include <mutex>
#include <string>
#include <vector>

namespace mediatest {

struct SentDatagram {
    std::string address;
    unsigned short port;
    Bytes bytes;
};

class FakeSendPath {
public:
    FakeSendPath()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_sent.clear();
        s_failPort = 0;
        s_failAt = -1;
        s_failed = 0;
        vx_mediatrans_set_send(send);
    }
    ~FakeSendPath() { vx_mediatrans_set_send(nullptr); }
    FakeSendPath(const FakeSendPath&) = delete;
    FakeSendPath& operator=(const FakeSendPath&) = delete;

    // The send with index failAt (from 0) among those to port fails.
    void failTo(unsigned short port, int failAt)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_failPort = port;
        s_failAt = failAt;
    }

    std::vector<SentDatagram> sent() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_sent;
    }

    // The bytes of the datagrams sent to port, in order.
    std::vector<Bytes> sentTo(unsigned short port) const
    {
        std::vector<Bytes> bytes;
        for (const SentDatagram& datagram : sent())
            if (datagram.port == port)
                bytes.push_back(datagram.bytes);
        return bytes;
    }

private:
    static int send(int, const void* data, unsigned int length, const char* address,
                    unsigned short port)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (port == s_failPort && s_failAt >= 0 && triedTo(port) == s_failAt) {
            ++s_failed;
            return -1;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        s_sent.push_back({address, port, Bytes(bytes, bytes + length)});
        return int(length);
    }

    // Sends to port so far, failed ones included.
    static int triedTo(unsigned short port)
    {
        int count = port == s_failPort ? s_failed : 0;
        for (const SentDatagram& datagram : s_sent)
            count += datagram.port == port ? 1 : 0;
        return count;
    }

    static inline std::mutex s_mutex;
    static inline std::vector<SentDatagram> s_sent;
    static inline unsigned short s_failPort = 0;
    static inline int s_failAt = -1;
    static inline int s_failed = 0;
};

}  // namespace mediatest

#endif
