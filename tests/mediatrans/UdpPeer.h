#ifndef VX_TEST_UDPPEER_H
#define VX_TEST_UDPPEER_H

// A UDP socket bound to an address and port, standing for the other end of a media link in the
// tests: it sends datagrams and takes those that come, each within a wait.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace mediatest {

class Peer {
public:
    // reuse also lets it share the port with sockets bound to the any-address.
    Peer(const char* address, unsigned short port, bool reuse = false)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        if (reuse)
            setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in at = make(address, port);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
    }
    ~Peer() { close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool bound() const { return m_bound; }
    void sendTo(const char* address, unsigned short port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to = make(address, port);
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // The next datagram, empty when none comes within the wait.
    std::vector<uint8_t> receive(std::chrono::milliseconds wait)
    {
        pollfd entry = {m_fd, POLLIN, 0};
        if (poll(&entry, 1, int(wait.count())) != 1)
            return {};
        std::vector<uint8_t> bytes(2048);
        ssize_t length = recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(length > 0 ? size_t(length) : 0);
        return bytes;
    }

private:
    static sockaddr_in make(const char* address, unsigned short port)
    {
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        return at;
    }
    int m_fd;
    bool m_bound = false;
};

}  // namespace mediatest

#endif
