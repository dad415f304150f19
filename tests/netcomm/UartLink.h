#ifndef VX_TEST_NETCOMM_UARTLINK_H
#define VX_TEST_NETCOMM_UARTLINK_H

// What the tests of the serial links share: the independent device peer
// (tests/peers/uart_peer.py) and one link of the box on a pseudo-terminal, with the frames its
// owner was handed.

#include "GoldenBytes.h"
#include "HostTool.h"
#include "Polling.h"
#include "PtyPair.h"
#include "VXUartComm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

inline std::string AsString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The peer's answers to the requests, one line each (see uart_peer.py); empty when it did not
// run.
inline std::vector<std::string> PeerAnswers(const std::vector<std::string>& requests)
{
    const std::string python = "/usr/bin/python3";
    if (access(python.c_str(), X_OK) != 0)
        return {};
    const std::string file = testing::TempDir() + "uart_peer_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(file);
        for (const std::string& request : requests)
            out << request << "\n";
    }
    const std::string output =
        hostOutput(python + " " VX_PEERS_DIR "/uart_peer.py < " + file + " 2>&1");
    std::remove(file.c_str());
    std::vector<std::string> answers;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        answers.push_back(line);
    return answers;
}

inline std::string PeerAnswer(const std::string& request)
{
    std::vector<std::string> answers = PeerAnswers({request});
    return answers.empty() ? std::string() : answers.front();
}

// The peer's frame for a request "LINK CMD PAYLOAD [BREAK]".
inline Bytes PeerFrame(const std::string& request)
{
    return Unhex(PeerAnswer("frame " + request));
}

// The description of one of the box's links: 115200 baud, 8N1, no flow control.
inline vx_uart_mnt_info_t LinkDescription(const char* device, uint8_t linkType)
{
    vx_uart_mnt_info_t info;
    std::memset(&info, 0, sizeof(info));
    std::snprintf(info.szDevice, sizeof(info.szDevice), "%s", device);
    info.u32BaudRate = 5;
    info.u32DataBits = 3;
    info.u32StopBits = 0;
    info.u32Parity = 0;
    info.u32FlowCtrl = 0;
    info.u8LinkType = linkType;
    return info;
}

// One frame as the owner of a link got it.
struct Delivery {
    int cmd;
    Bytes payload;
    bool operator==(const Delivery& other) const
    {
        return cmd == other.cmd && payload == other.payload;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d)
{
    char cmd[8];
    std::snprintf(cmd, sizeof(cmd), "%02x", d.cmd);
    return out << "{cmd " << cmd << ", " << Hex(d.payload) << "}";
}

// The owner's side of a link: collects what the link delivers.
class Deliveries {
public:
    static int Callback(VX_UART_CMD_T cmd, const unsigned char* payload, unsigned short length,
                        void* user)
    {
        auto* self = static_cast<Deliveries*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_frames.push_back({cmd, Bytes(payload, payload + length)});
        return 0;
    }

    std::vector<Delivery> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    // Waits until the frame has been delivered.
    bool waitFor(const Delivery& frame,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return eventually(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Delivery& d : m_frames)
                    if (d == frame)
                        return true;
                return false;
            },
            timeout, std::chrono::milliseconds(2));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_frames;
};

// A link of the box on a pseudo-terminal linked at its box path, started (Init) with the owner's
// callback registered; cleaned up when it goes.
class PtyLink {
public:
    PtyLink(const char* device, uint8_t linkType, const char* threadName = "CVXUartTest")
        : m_info(LinkDescription(device, linkType)), m_pty(device)
    {
        m_link = std::make_unique<CVXUartComm>(threadName, &m_info);
    }
    ~PtyLink() { m_link->CleanUp(); }

    bool start()
    {
        return m_pty.ok() &&
               m_link->RegisterUartEventCallback(&Deliveries::Callback, &m_deliveries) == 1 &&
               m_link->Init() == 1;
    }

    CVXUartComm& link() { return *m_link; }
    PtyPair& pty() { return m_pty; }
    Deliveries& deliveries() { return m_deliveries; }
    const vx_uart_mnt_info_t& info() const { return m_info; }

    bool write(const Bytes& bytes) { return m_pty.write(AsString(bytes)); }
    // What the box sent, count bytes.
    Bytes read(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const std::string bytes = m_pty.read(count, timeout);
        return Bytes(bytes.begin(), bytes.end());
    }

private:
    vx_uart_mnt_info_t m_info;
    PtyPair m_pty;
    Deliveries m_deliveries;
    std::unique_ptr<CVXUartComm> m_link;
};

}  // namespace vxtest

#endif
