// The serial links' frame layer under threads (run under ThreadSanitizer in CI): the owner stops
// and starts the link while the device streams and other threads send; several senders at once;
// unregistering while a frame is being delivered.
#include "LogCapture.h"
#include "UartLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::AsString;
using vxtest::Bytes;
using vxtest::Delivery;
using vxtest::PeerAnswers;
using vxtest::PtyLink;
using vxtest::Unhex;

// Reads what the box sends on the master side until told to stop.
class Drain {
public:
    // Keeps a reference to the pseudo-terminal, so the pair must outlive the drain; both tests
    // create the link first and the drain after it, which destroys them in the right order.
    explicit Drain(vxtest::PtyPair& pty)
        : m_thread([this, &pty] {
              // Each read is given 20 ms, so the flag is looked at again even when the line is
              // quiet. The lock is taken after the read and covers only the append, so bytes() and
              // size() don't wait for the line.
              while (!m_stop) {
                  const std::string bytes = pty.read(4096, std::chrono::milliseconds(20));
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_bytes += bytes;
              }
          })
    {
    }
    ~Drain() { stop(); }
    // Once this returns, m_bytes no longer grows. The joinable() check lets a test call it and the
    // destructor call it again.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_bytes;
    // Declared last because members are built in this order: the thread starts at once and uses
    // the flag, the mutex and the string, which must exist by then.
    std::thread m_thread;
};

// Packs each sender's frame beforehand, lets four threads send at the same time, then cuts the
// received bytes back into those known frames. Bytes of two senders mixed on the line would match
// none of them.
TEST(UartCommThreads, FramesOfSeveralSendersNeverInterleave)
{
    PtyLink link("/dev/ttyUSB0", VX_UART_LINK_PC);
    ASSERT_TRUE(link.start());
    const int kSenders = 4;
    const int kFrames = 100;
    // Sender i sends command 0x60 + i with 50 + 100 * i bytes of value i: each frame differs.
    std::vector<std::string> frames;
    size_t expectedBytes = 0;
    for (int i = 0; i < kSenders; ++i) {
        Bytes frame(VX_UART_FRAME_BUF_SIZE);
        Bytes data(50 + 100 * i, static_cast<uint8_t>(i));
        const int size =
            vx_uart_pack_frame(VX_UART_LINK_PC, static_cast<uint8_t>(0x60 + i), data.data(),
                               static_cast<uint16_t>(data.size()), frame.data(), frame.size());
        ASSERT_GT(size, 0);
        frames.emplace_back(frame.begin(), frame.begin() + size);
        expectedBytes += static_cast<size_t>(size) * kFrames;
    }

    // Reading starts before the senders do, since a pseudo-terminal holds only a limited amount of
    // unread output.
    Drain drain(link.pty());
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int i = 0; i < kSenders; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and stays alive until the joins below. The failure count is atomic
        // since four threads may raise it, and a send counts as good only if it returns the whole
        // packed size.
        senders.emplace_back([&, i] {
            Bytes data(50 + 100 * i, static_cast<uint8_t>(i));
            for (int n = 0; n < kFrames; ++n)
                if (link.link().SendFrame(static_cast<uint8_t>(0x60 + i), data.data(),
                                          static_cast<unsigned short>(data.size())) !=
                    static_cast<int>(frames[i].size()))
                    ++failures;
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(failures.load(), 0);
    // The senders being done doesn't mean the drain has read everything, so the wait is on the
    // byte count.
    ASSERT_TRUE(vxtest::eventually([&] { return drain.size() >= expectedBytes; }));
    drain.stop();

    // The line is whole frames of the senders, back to back, each sender's all there.
    const std::string line = drain.bytes();
    std::vector<int> counts(kSenders, 0);
    size_t at = 0;
    // Frames differ in their command byte, so at most one matches at a given position. A cut frame
    // at the end of the line matches none either, leaving which at -1, and the assertion stops the
    // test before it is used as an index.
    while (at < line.size()) {
        int which = -1;
        for (int i = 0; i < kSenders && which < 0; ++i)
            if (line.compare(at, frames[i].size(), frames[i]) == 0)
                which = i;
        ASSERT_GE(which, 0) << "no whole frame at byte " << at;
        ++counts[which];
        at += frames[which].size();
    }
    for (int i = 0; i < kSenders; ++i)
        EXPECT_EQ(counts[i], kFrames) << "sender " << i;
}

// Cycles the link while one thread writes to it from the peer's side and two others send through
// it, then checks both directions once those threads are gone.
TEST(UartCommThreads, StopAndStartWhileThePeerStreamsAndTheOwnerSends)
{
    const std::vector<std::string> peer =
        PeerAnswers({"frame pc 63 4142", "frame pc 7e 0102030405"});
    ASSERT_EQ(peer.size(), 2u) << "the peer did not answer: run scripts/setup";
    PtyLink link("/dev/ttyUSB0", VX_UART_LINK_PC);
    ASSERT_TRUE(link.start());
    Drain drain(link.pty());

    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        const std::string frame = AsString(Unhex(peer[0]));
        while (!stop) {
            link.pty().write(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> senders;
    // The result of SendFrame is ignored here, as a call may fall in the time when the link is
    // stopped.
    for (int i = 0; i < 2; ++i) {
        senders.emplace_back([&, i] {
            const Bytes data(20, static_cast<uint8_t>(i));
            while (!stop) {
                link.link().SendFrame(static_cast<uint8_t>(0x61 + i), data.data(),
                                      static_cast<unsigned short>(data.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Frames come through between the cycles.
    ASSERT_TRUE(link.deliveries().waitFor({0x63, Unhex("4142")}));
    // Stop and Start must both report 1 while the other threads are busy. The 5 ms pause gives the
    // streamer and the senders time to meet the stopped link.
    for (int cycle = 0; cycle < 10; ++cycle) {
        EXPECT_EQ(link.link().Stop(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(link.link().Start(), 1);
    }
    // Counted after the last Start, so a higher count proves that frames are delivered again after
    // the restart.
    const size_t before = link.deliveries().count();
    EXPECT_TRUE(vxtest::eventually([&] { return link.deliveries().count() > before; }));
    stop = true;
    streamer.join();
    for (std::thread& sender : senders)
        sender.join();

    // The link still works both ways.
    const Delivery last = {0x7e, Unhex("0102030405")};
    ASSERT_TRUE(link.pty().write(AsString(Unhex(peer[1]))));
    EXPECT_TRUE(link.deliveries().waitFor(last));
    const size_t sent = drain.size();
    EXPECT_EQ(link.link().SendFrame(0x05, nullptr, 0), 6);
    EXPECT_TRUE(vxtest::eventually([&] { return drain.size() >= sent + 6; }));
    // Stopping first keeps the two bytes() calls below on the same text. The senders used 0x61 and
    // 0x62, so a tail with command 0x05 is the frame just sent.
    drain.stop();
    EXPECT_EQ(drain.bytes().substr(drain.bytes().size() - 6), AsString(Unhex("bbdd05000063")));
}

// UnregisterUartEventCallback returns only once the delivery in progress has ended, and no
// frame reaches the callback afterwards.
TEST(UartCommThreads, UnregisterWaitsForTheDeliveryInProgress)
{
    vxtest::LogCapture log;
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyAMA3", VX_UART_LINK_FPGA);
    vxtest::PtyPair pty("/dev/ttyAMA3");
    ASSERT_TRUE(pty.ok());
    const std::vector<std::string> peer = PeerAnswers({"frame fpga 02 0102030405060708"});
    ASSERT_EQ(peer.size(), 1u) << "the peer did not answer: run scripts/setup";

    // Passed as the callback's user pointer. The callback raises entered, holds the delivery open
    // until release is set, and sets ended as its last step before returning.
    struct Owner {
        std::atomic<int> entered{0};
        std::atomic<bool> release{false};
        std::atomic<bool> ended{false};
        static int Callback(VX_UART_CMD_T, const unsigned char*, unsigned short, void* user)
        {
            auto* self = static_cast<Owner*>(user);
            ++self->entered;
            vxtest::eventually([self] { return self->release.load(); });
            self->ended = true;
            return 0;
        }
    } owner;

    CVXUartComm link("CVXUart2Fpga", &info);
    ASSERT_EQ(link.RegisterUartEventCallback(&Owner::Callback, &owner), 1);
    ASSERT_EQ(link.Init(), 1);
    ASSERT_TRUE(pty.write(AsString(Unhex(peer[0]))));
    // Makes sure the delivery is under way before the other thread tries to unregister.
    ASSERT_TRUE(vxtest::eventually([&] { return owner.entered.load() == 1; }));

    std::atomic<bool> endedFirst{false};
    std::atomic<int> result{-1};
    // Reads ended directly after the call returns. Had the call come back while the callback was
    // still waiting for release, endedFirst would be false.
    std::thread unregister([&] {
        result = link.UnregisterUartEventCallback(&Owner::Callback, &owner);
        endedFirst = owner.ended.load();
    });
    // Let the unregistering thread reach the lock before the delivery may end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    owner.release = true;
    unregister.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(endedFirst.load());

    // The same frame again, now without a callback. Waiting for the warning shows that the link
    // has handled this frame, so the count of 1 below isn't just read too early.
    ASSERT_TRUE(pty.write(AsString(Unhex(peer[0]))));
    EXPECT_TRUE(vxtest::eventually([&] {
        return log.contains("sys.uartcomm", log4cplus::WARN_LOG_LEVEL,
                            "Not Register UartEvent Callback!");
    }));
    EXPECT_EQ(owner.entered.load(), 1);
    link.CleanUp();
}

}  // namespace
