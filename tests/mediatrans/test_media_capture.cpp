// The datagrams on the wire: every golden case's frame and every feedback message, sent through
// the media socket helper on the loopback interface of a private network namespace and captured
// there by tshark. The UDP payloads it reports are the golden vectors, in the order sent.
#include "vx_mediatrans_utils.h"
#include "vx_socket.h"

#include "BoxRoot.h"
#include "GoldenBytes.h"
#include "GoldenDatagrams.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "Program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mediatest::Bytes;

const unsigned short kPort = 40005;

std::string findTshark()
{
    for (const char* candidate : {"/usr/bin/tshark", "/usr/sbin/tshark"}) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// One payload per line, in hexadecimal (with or without separators).
std::vector<Bytes> payloadsOf(const std::string& printed)
{
    std::vector<Bytes> payloads;
    std::istringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        std::string digits;
        for (char c : line) {
            if (isxdigit(static_cast<unsigned char>(c)))
                digits += c;
        }
        Bytes payload;
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            payload.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
        payloads.push_back(payload);
    }
    return payloads;
}

// A datagram that no golden vector equals: sent until tshark shows it, since tshark says it
// captures a moment before it does.
const Bytes kProbe = {'v', 'x', ' ', 'p', 'r', 'o', 'b', 'e'};

class LoopbackCapture : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        std::string tshark = findTshark();
        if (tshark.empty())
            GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
        m_fd = vx_mediatrans_create_socket(0, nullptr);
        ASSERT_GT(m_fd, 0);
        // One payload per line as each datagram to the media port arrives; stopped by the
        // test, or after five minutes at the latest.
        m_tshark.reset(
            new vxtest::Program(tshark,
                                {"-l", "-i", "lo", "-f", "udp dst port " + std::to_string(kPort),
                                 "-a", "duration:300", "-T", "fields", "-e", "udp.payload"},
                                vxtest::Program::Run::HostTool));
        ASSERT_TRUE(m_tshark->start());
    }

    void TearDown() override
    {
        if (m_tshark) {
            m_tshark->signal(SIGTERM);
            m_tshark->waitExit(std::chrono::seconds(30), nullptr);
        }
        if (m_fd > 0)
            close(m_fd);
    }

    void send(const Bytes& datagram)
    {
        ASSERT_EQ(vx_udp_send(m_fd, datagram.data(), unsigned(datagram.size()), "127.0.0.1", kPort),
                  int(datagram.size()));
    }

    // The payloads captured so far, the probes left out.
    std::vector<Bytes> captured() const
    {
        std::vector<Bytes> payloads;
        for (const Bytes& payload : payloadsOf(m_tshark->output())) {
            if (payload != kProbe)
                payloads.push_back(payload);
        }
        return payloads;
    }

    // Sends probes until one shows in the capture; false when none does in a minute.
    bool captureRuns()
    {
        return vxtest::eventually(
            [&] {
                send(kProbe);
                return !payloadsOf(m_tshark->output()).empty();
            },
            std::chrono::seconds(60), std::chrono::milliseconds(50));
    }

    vxtest::BoxRoot m_box;
    vxtest::NetNamespace m_ns;
    int m_fd = -1;
    std::unique_ptr<vxtest::Program> m_tshark;
};

TEST_F(LoopbackCapture, UdpPayloadsAreTheGoldenVectors)
{
    // What goes out, case by case, and what each datagram must be.
    std::vector<Bytes> sent;
    std::vector<Bytes> golden;
    std::vector<std::string> names;
    for (const mediatest::GoldenCase& c : mediatest::goldenCases()) {
        mediatest::Cut cut = c.cut();
        ASSERT_EQ(cut.result, 0) << c.name;
        for (size_t i = 0; i < c.golden.size(); ++i) {
            sent.push_back(cut.datagrams.at(i));
            golden.push_back(c.golden[i]);
            names.push_back(c.name + " datagram " + std::to_string(i));
        }
    }
    for (const mediatest::FeedbackWriteCase& c : mediatest::feedbackWriteCases()) {
        sent.push_back(mediatest::feedback(c.words));
        golden.push_back(c.golden);
        names.push_back("feedback " + c.name);
    }

    if (!captureRuns())
        GTEST_SKIP() << "tshark cannot capture here: " << m_tshark->errors();
    for (const Bytes& datagram : sent)
        send(datagram);
    ASSERT_TRUE(vxtest::eventually([&] { return captured().size() >= golden.size(); },
                                   std::chrono::seconds(60), std::chrono::milliseconds(20)))
        << captured().size() << " of " << golden.size() << " captured\n"
        << m_tshark->errors();

    std::vector<Bytes> payloads = captured();
    ASSERT_EQ(payloads.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i)
        EXPECT_TRUE(vxtest::matchesGoldenBytes(payloads[i], golden[i])) << names[i];
}

}  // namespace
