#ifndef VX_TEST_FAKESENDPATH_H
#define VX_TEST_FAKESENDPATH_H

// The media send path replaced for a test: every datagram the senders hand to
// vx_mediatrans_udp_send is recorded whole, with its destination, instead of sent, and a
// datagram can be made to fail (the rest of its batch is then not sent). Senders' own threads may
// send, so everything is guarded by one lock.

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
    static unsigned int send(int, const struct iovec* parts, unsigned int count,
                             const char* address, unsigned short port)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        for (unsigned int i = 0; i < count; ++i) {
            if (port == s_failPort && s_failAt >= 0 && triedTo(port) == s_failAt) {
                ++s_failed;
                return i;
            }
            Bytes bytes;
            for (const struct iovec& part : {parts[2 * i], parts[2 * i + 1]}) {
                const uint8_t* begin = static_cast<const uint8_t*>(part.iov_base);
                bytes.insert(bytes.end(), begin, begin + part.iov_len);
            }
            s_sent.push_back({address, port, bytes});
        }
        return count;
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
