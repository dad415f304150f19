/*
 * Runs the socket helpers against real kernel sockets: connected pairs, TCP and UDP on loopback,
 * and local socket files inside a box root. The fixtures open descriptors in SetUp and close them
 * in TearDown, while a test closes what it opens itself. A test acts on one end and checks the
 * return value, the bytes at the other end and often the log text, for which a LogCapture has to
 * exist before the call that logs. Time is checked against lower bounds only, so a slow machine
 * does not fail a test.
 */
#include "vx_socket.h"

#include "BoxRoot.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vxtest::LogCapture;

const char* const kLogger = "util.socket";

// The cast drops fractions, so 90.9 ms counts as 90. The steady clock keeps a change of the system
// time out of the result.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connected pair of stream sockets; the first is non-blocking, as the session threads keep
// theirs.
class StreamPair : public testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, which is why the
    // descriptors start at -1.
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
        ASSERT_EQ(vx_set_socknoblock(m_fds[0], 1), 0);
    }
    void TearDown() override
    {
        for (int fd : m_fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed and goes on.
    void peerWrites(const std::string& bytes) const
    {
        ASSERT_EQ(write(m_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closePeer()
    {
        // The entry becomes -1 so that TearDown does not close the number a second time, when it
        // may already belong to another file.
        close(m_fds[1]);
        m_fds[1] = -1;
    }
    int mine() const { return m_fds[0]; }

    // Entry 0 is the end under test, entry 1 the peer. A value of -1 means there is nothing to
    // close.
    int m_fds[2] = {-1, -1};
};

TEST_F(StreamPair, SilentPeerRunsOutOfRetries)
{
    char buffer[64];
    auto start = Clock::now();
    // The value -2 keeps a silent peer apart from one that closed, which gives 0. The time check
    // shows that the call really waited between its tries instead of giving up at the first empty
    // read.
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 0), -2);
    EXPECT_GE(msSince(start), 90);
}

TEST_F(StreamPair, ClosedPeerGivesZero)
{
    closePeer();
    char buffer[64];
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 0), 0);
}

TEST_F(StreamPair, WantedZeroTakesWhatTheFirstReceiveDelivers)
{
    peerWrites("hello");
    char buffer[4095];
    // With 0 wanted bytes the call does not try to fill the 4095 bytes of the buffer; it returns
    // with the 5 that were there.
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(StreamPair, WantedBytesAreCollectedOverTwoWrites)
{
    peerWrites("abcd");
    peerWrites("efghijXYZ");
    char buffer[64];
    // The first write gives 4 bytes and the second 6 of its 9, which makes 10. The buffer has room
    // for all 13, so the wanted count is the limit, and XYZ must stay in the socket for the next
    // call.
    ASSERT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 10), 10);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 0), 3);
}

TEST_F(StreamPair, BytesTakenBeforeTheRetriesRanOutAreReported)
{
    peerWrites("abcd");
    char buffer[64];
    // Running out of retries with 4 of 10 bytes taken reports the 4, or they would be lost to the
    // caller. Only the next call, which takes nothing, gives -2.
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 10), -2);
}

TEST_F(StreamPair, BytesTakenBeforeThePeerClosedAreReported)
{
    peerWrites("abcd");
    closePeer();
    char buffer[64];
    // The end of the stream is held back in the same way: first the 4 bytes, then 0 from the call
    // that finds nothing more.
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 10), 4);
    EXPECT_EQ(vx_tcp_noblock_recv(mine(), buffer, sizeof(buffer), 10), 0);
}

TEST_F(StreamPair, BlockingReceiveCollectsAndTellsTheEnd)
{
    // SetUp made this end non-blocking, which would defeat the wait that this test is about.
    ASSERT_EQ(vx_set_socknoblock(mine(), 0), 0);
    peerWrites("0123");
    // The second half comes about 30 ms later, so a receive that returned with the first 4 bytes
    // would fail the check for 8.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        peerWrites("4567");
        closePeer();
    });
    char buffer[64];
    EXPECT_EQ(vx_tcp_block_recv(mine(), buffer, sizeof(buffer), 8), 8);
    // The thread changes the descriptor array in closePeer, so it must have ended before TearDown
    // reads that array.
    later.join();
    LogCapture log;
    EXPECT_EQ(vx_tcp_block_recv(mine(), buffer, sizeof(buffer), 8), 0);
    // The spelling is that of the logged text; correcting it only here makes the test fail.
    EXPECT_FALSE(log.find(kLogger, "the peer shutdwon").empty());
}

TEST_F(StreamPair, SendsDeliverEveryByte)
{
    std::string data(300000, 'x');
    // The letters repeat every 26 bytes, and 26 does not divide the block size of 8192, so a lost
    // or swapped block shifts the pattern and shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    std::string received;
    // The reader has to run beside the sends, because a blocking send into a full socket buffer
    // waits until somebody drains it. It stops after both copies, 600000 bytes, or at the end of
    // the stream.
    std::thread reader([&] {
        char block[8192];
        while (received.size() < 2 * data.size()) {
            ssize_t n = read(m_fds[1], block, sizeof(block));
            if (n <= 0)
                break;
            received.append(block, static_cast<size_t>(n));
        }
    });
    EXPECT_EQ(vx_tcp_noblock_send(mine(), data.data(), data.size()), static_cast<int>(data.size()));
    ASSERT_EQ(vx_set_socknoblock(mine(), 0), 0);
    EXPECT_EQ(vx_tcp_block_send(mine(), data.data(), data.size()), static_cast<int>(data.size()));
    shutdown(mine(), SHUT_WR);  // the reader ends even when a send fell short
    reader.join();
    EXPECT_EQ(received, data + data);
}

TEST_F(StreamPair, SendToAClosedPeerFails)
{
    closePeer();
    LogCapture log;
    // Getting -1 back also shows that no SIGPIPE ended the test process, which is the signal's
    // default effect when writing to a closed stream.
    EXPECT_EQ(vx_tcp_noblock_send(mine(), "x", 1), -1);
    EXPECT_FALSE(log.find(kLogger, "send failure, errno = ").empty());
}

TEST(VxSocket, KindsGiveTheirFamilyAndType)
{
    struct Kind {
        int kind;
        int domain;
        int type;
    };
    // The kinds are written as plain numbers, so the test pins the numbering itself and not just
    // the names of the constants.
    for (Kind kind : {Kind{0, AF_INET, SOCK_STREAM}, Kind{1, AF_INET, SOCK_DGRAM},
                      Kind{2, AF_UNIX, SOCK_STREAM}, Kind{3, AF_UNIX, SOCK_DGRAM}}) {
        int fd = vx_socket(kind.kind);
        ASSERT_GT(fd, 0) << kind.kind;
        int value = 0;
        socklen_t length = sizeof(value);
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length);
        EXPECT_EQ(value, kind.domain) << kind.kind;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length);
        EXPECT_EQ(value, kind.type) << kind.kind;
        EXPECT_EQ(vx_close(fd), 0);
    }
    LogCapture log;
    // The first number behind the last kind, so an upper limit that is off by one would be
    // noticed.
    EXPECT_EQ(vx_socket(4), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!\n"));
}

TEST(VxSocket, BadDescriptorsAreRefused)
{
    LogCapture log;
    // Descriptor 0 counts as bad, not only negative ones. A variable left at zero therefore cannot
    // close standard input.
    EXPECT_EQ(vx_close(0), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!"));
    EXPECT_EQ(vx_listen(0, 5), -1);
    EXPECT_EQ(vx_set_sockreuseaddr(-1, 1), -1);
    EXPECT_EQ(vx_set_socknodelay(0, 1), -1);
    EXPECT_FALSE(log.find(kLogger, " bad parameters!\n").empty());
    // The descriptors 5 and 3 pass as numbers here; the bad argument in both calls is the length
    // of 0.
    EXPECT_EQ(vx_udp_send(5, "x", 0, "127.0.0.1", 9), -1);
    char buffer[4];
    EXPECT_EQ(vx_tcp_noblock_recv(3, buffer, 0, 0), -1);
}

// A TCP server on loopback with a client connected to it.
class TcpLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = vx_socket(VX_SOCK_TCP);
        ASSERT_GT(m_server, 0);
        ASSERT_EQ(vx_set_sockreuseaddr(m_server, 1), 0);
        // Port 0 lets the kernel pick a free port, so test runs side by side do not collide. The
        // chosen port is read back below and kept in m_port for the clients.
        ASSERT_EQ(vx_bind(m_server, VX_BIND_IPV4, "127.0.0.1", 0), 0);
        ASSERT_EQ(vx_listen(m_server, 8), 0);
        // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its terminator.
        char address[16];
        ASSERT_EQ(vx_get_sockname(m_server, address, sizeof(address), &m_port), 0);
        EXPECT_STREQ(address, "127.0.0.1");
    }
    void TearDown() override
    {
        for (int fd : {m_client, m_accepted, m_server}) {
            if (fd > 0)
                close(fd);
        }
    }
    // Works without a waiting accept, because the kernel completes the handshake and queues the
    // connection for the listener. The socket is made non-blocking first, so that the limit of
    // 2000 ms governs the wait.
    void connectClient()
    {
        m_client = vx_socket(VX_SOCK_TCP);
        ASSERT_GT(m_client, 0);
        ASSERT_EQ(vx_set_socknoblock(m_client, 1), 0);
        ASSERT_EQ(vx_noblock_connect(m_client, "127.0.0.1", m_port, 2000), 0);
    }

    int m_server = -1;
    int m_client = -1;
    int m_accepted = -1;
    unsigned short m_port = 0;
};

TEST_F(TcpLoopback, AcceptReportsThePeerWhenTheBufferHoldsIt)
{
    connectClient();
    char address[16] = "untouched";
    unsigned short port = 0;
    m_accepted = vx_accept(m_server, address, sizeof(address), &port);
    ASSERT_GT(m_accepted, 0);
    EXPECT_STREQ(address, "127.0.0.1");
    unsigned short clientPort = 0;
    char clientAddress[16];
    ASSERT_EQ(vx_get_sockname(m_client, clientAddress, sizeof(clientAddress), &clientPort), 0);
    EXPECT_EQ(port, clientPort);

    int second = vx_socket(VX_SOCK_TCP);
    ASSERT_EQ(vx_block_connect(second, "127.0.0.1", m_port), 0);
    char small[15] = "untouched";
    int accepted = vx_accept(m_server, small, sizeof(small), nullptr);
    EXPECT_GT(accepted, 0);
    EXPECT_STREQ(small, "untouched");
    close(accepted);
    close(second);
}

TEST_F(TcpLoopback, DataFlowsBothWays)
{
    connectClient();
    m_accepted = vx_accept(m_server, nullptr, 0, nullptr);
    ASSERT_GT(m_accepted, 0);
    ASSERT_EQ(vx_set_socknoblock(m_accepted, 1), 0);
    EXPECT_EQ(vx_tcp_noblock_send(m_client, "ping", 4), 4);
    char buffer[16];
    EXPECT_EQ(vx_tcp_noblock_recv(m_accepted, buffer, sizeof(buffer), 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    int fds[] = {m_accepted, m_client};
    int event = 0;
    // The ping has been read, so neither end has data and the call times out with 0. After the
    // pong it returns the ready descriptor itself, not a count or an index.
    EXPECT_EQ(vx_select(fds, 2, VX_SELECT_READ, 100, &event), 0);
    EXPECT_EQ(vx_tcp_noblock_send(m_accepted, "pong", 4), 4);
    EXPECT_EQ(vx_select(fds, 2, VX_SELECT_READ, 1000, &event), m_client);
    EXPECT_EQ(event, VX_SELECT_READ);
}

TEST_F(TcpLoopback, ConnectToAPeerThatDoesNotAnswerTimesOut)
{
    // A full accept queue makes the server drop further handshakes without an answer.
    ASSERT_EQ(listen(m_server, 0), 0);
    std::vector<int> waiting;
    // The listen above replaces the backlog of 8 from SetUp. Four attempts are enough to fill the
    // small queue that Linux keeps even for a backlog of 0.
    for (int i = 0; i < 4; ++i) {
        int fd = vx_socket(VX_SOCK_TCP);
        // Non-blocking, or the first unanswered handshake would hold up the loop. The result of
        // connect is not checked, since it normally reports a connection still in progress.
        vx_set_socknoblock(fd, 1);
        struct sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(m_port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer));
        waiting.push_back(fd);
    }
    // Gives the handshakes time to settle, so that the queue is full before the measured connect
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_client = vx_socket(VX_SOCK_TCP);
    ASSERT_EQ(vx_set_socknoblock(m_client, 1), 0);
    LogCapture log;
    auto start = Clock::now();
    EXPECT_EQ(vx_noblock_connect(m_client, "127.0.0.1", m_port, 2000), -1);
    // The limit is 2000 ms; the 100 ms below it leave room for timer rounding.
    EXPECT_GE(msSince(start), 1900);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, "select time out!\n"));
    EXPECT_FALSE(log.find(kLogger, "failure, errno = ").empty());
    for (int fd : waiting)
        close(fd);
}

TEST(VxSocket, ConnectToAClosedPortFails)
{
    int probe = vx_socket(VX_SOCK_TCP);
    // Binding without listening finds a port that was free a moment ago. Once the probe is closed,
    // the kernel refuses connections to it at once instead of leaving them unanswered.
    ASSERT_EQ(vx_bind(probe, VX_BIND_IPV4, "127.0.0.1", 0), 0);
    unsigned short port = 0;
    char address[16];
    ASSERT_EQ(vx_get_sockname(probe, address, sizeof(address), &port), 0);
    close(probe);  // nobody listens there now
    int fd = vx_socket(VX_SOCK_TCP);
    vx_set_socknoblock(fd, 1);
    LogCapture log;
    EXPECT_EQ(vx_noblock_connect(fd, "127.0.0.1", port, 2000), -1);
    // On Linux 111 is ECONNREFUSED, which tells this failure from the timeout of the full queue.
    EXPECT_FALSE(log.find(kLogger, "failure, errno = 111!").empty());
    close(fd);
}

TEST(VxSelect, TimesOutWhenNothingIsReady)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int event = 0;
    auto start = Clock::now();
    EXPECT_EQ(vx_select(fds, 1, VX_SELECT_READ | VX_SELECT_EXCEPT, 1000, &event), 0);
    EXPECT_GE(msSince(start), 900);
    close(fds[0]);
    close(fds[1]);
}

TEST(VxSelect, ReportsTheFirstReadyDescriptorInListOrder)
{
    int a[2];
    int b[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    ASSERT_EQ(write(b[1], "y", 1), 1);
    // The -1 must be skipped, not refused. The pair a was opened first and has the lower numbers,
    // so getting b[0] shows that the list order decides and not the size of the descriptor.
    int list[] = {-1, b[0], a[0]};
    int event = 0;
    EXPECT_EQ(vx_select(list, 3, VX_SELECT_READ | VX_SELECT_WRITE, 1000, &event), b[0]);
    // b[0] could be written as well, so this also fixes that reading is reported ahead of writing.
    EXPECT_EQ(event, VX_SELECT_READ);
    int writable[] = {a[1]};
    // Nothing was ever sent towards a[1], so writing is all it is ready for.
    EXPECT_EQ(vx_select(writable, 1, VX_SELECT_READ | VX_SELECT_WRITE, 1000, &event), a[1]);
    EXPECT_EQ(event, VX_SELECT_WRITE);
    LogCapture log;
    EXPECT_EQ(vx_select(list, 0, VX_SELECT_READ, 10, &event), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!!!\n"));
    for (int fd : {a[0], a[1], b[0], b[1]})
        close(fd);
}

TEST(VxSelect, ZeroTimeoutWaitsUntilADescriptorIsReady)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(write(fds[1], "x", 1), 1);
    });
    int event = 0;
    auto start = Clock::now();
    // A timeout of 0 means no limit here, unlike a zero timeout given to select itself, which
    // would return at once. The byte arrives after about 200 ms and ends the wait.
    EXPECT_EQ(vx_select(fds, 1, VX_SELECT_READ, 0, &event), fds[0]);
    // The clock starts after the thread, whose sleep may already be running, so the bound stays 50
    // ms below it.
    EXPECT_GE(msSince(start), 150);
    later.join();
    close(fds[0]);
    close(fds[1]);
}

TEST(VxSelect, WaitsOnDescriptorsAbove1024)
{
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Descriptor 1500 needs an open-file limit above it. The soft limit can be raised only as far
    // as the hard one without privileges, so a lower hard limit skips the test.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1600)
        GTEST_SKIP() << "the open-file limit is below 1600";
    struct rlimit raised = limit;
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < 1600)
        raised.rlim_cur = 1600;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The duplicate gets the high number without opening 1500 files. An fd_set ends at 1023, so a
    // wait built on one could not hold it.
    int high = dup2(fds[0], 1500);
    ASSERT_EQ(high, 1500);
    int list[] = {high};
    int event = 0;
    EXPECT_EQ(vx_select(list, 1, VX_SELECT_READ, 50, &event), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(vx_select(list, 1, VX_SELECT_READ, 1000, &event), high);
    EXPECT_EQ(event, VX_SELECT_READ);
    for (int fd : {high, fds[0], fds[1]})
        close(fd);
    // The limit belongs to the process and would otherwise stay raised for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Two UDP sockets on loopback.
class UdpLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        // Both sockets get a port from the kernel, and m_port keeps it, so each can be the target
        // of the other and be recognised as a sender.
        for (int i = 0; i < 2; ++i) {
            m_fd[i] = vx_socket(VX_SOCK_UDP);
            ASSERT_GT(m_fd[i], 0);
            ASSERT_EQ(vx_bind(m_fd[i], VX_BIND_IPV4, "127.0.0.1", 0), 0);
            char address[16];
            ASSERT_EQ(vx_get_sockname(m_fd[i], address, sizeof(address), &m_port[i]), 0);
        }
    }
    void TearDown() override
    {
        for (int fd : m_fd)
            close(fd);
    }
    int m_fd[2] = {-1, -1};
    unsigned short m_port[2] = {0, 0};
};

TEST_F(UdpLoopback, OneDatagramWithItsSender)
{
    EXPECT_EQ(vx_udp_send(m_fd[0], "datagram", 8, "127.0.0.1", m_port[1]), 8);
    char buffer[1500];
    char sender[16] = {0};
    unsigned short port = 0;
    EXPECT_EQ(vx_udp_recv(m_fd[1], buffer, sizeof(buffer), sender, sizeof(sender), &port, 0), 8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_STREQ(sender, "127.0.0.1");
    EXPECT_EQ(port, m_port[0]);
}

TEST_F(UdpLoopback, NonBlockingReceiveReturnsWhenNothingCame)
{
    ASSERT_EQ(vx_set_socknoblock(m_fd[1], 1), 0);
    char buffer[64];
    // With nothing waiting, this helper gives 0 and vx_udp_noblock_recv gives -1, so a caller
    // cannot use one check for both.
    EXPECT_EQ(vx_udp_recv(m_fd[1], buffer, sizeof(buffer), nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(vx_udp_noblock_recv(m_fd[1], buffer, sizeof(buffer), nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(vx_udp_send(m_fd[0], "abc", 3, "127.0.0.1", m_port[1]), 3);
    int list[] = {m_fd[1]};
    int event = 0;
    // Waiting here keeps the non-blocking receive from running before the datagram is there.
    ASSERT_EQ(vx_select(list, 1, VX_SELECT_READ, 1000, &event), m_fd[1]);
    EXPECT_EQ(vx_udp_noblock_recv(m_fd[1], buffer, sizeof(buffer), nullptr, 0, nullptr, 0), 3);
}

// More datagrams than one system call takes: the batch goes on behind the last one sent, each
// datagram arrives whole, its parts joined, in order.
TEST_F(UdpLoopback, BatchArrivesWholeAndInOrder)
{
    const unsigned int count = 150;
    // Nothing reads until the whole batch is out, and UDP drops what the receive buffer cannot
    // hold, hence the larger buffer.
    ASSERT_EQ(vx_set_sockrcvbuf(m_fd[1], 1 << 20), 0);
    std::vector<std::string> heads(count);
    std::vector<std::string> payloads(count);
    std::vector<struct iovec> parts(2 * count);
    // Both vectors have their full size before the loop, because the parts point into their
    // strings and a growing vector would move them. Datagram 9 is head9: followed by 9 % 7 = 2
    // times the letter j; datagram 7 has an empty payload.
    for (unsigned int i = 0; i < count; ++i) {
        heads[i] = "head" + std::to_string(i) + ":";
        payloads[i] = std::string(i % 7, char('a' + i % 26));  // some empty
        parts[2 * i] = {&heads[i][0], heads[i].size()};
        parts[2 * i + 1] = {&payloads[i][0], payloads[i].size()};
    }
    // The result counts datagrams, not bytes or parts: 150, although 300 parts go in.
    EXPECT_EQ(vx_udp_send_batch(m_fd[0], parts.data(), 2, count, "127.0.0.1", m_port[1], 0), count);
    for (unsigned int i = 0; i < count; ++i) {
        char buffer[64];
        int length = vx_udp_recv(m_fd[1], buffer, sizeof(buffer), nullptr, 0, nullptr, 0);
        ASSERT_GT(length, 0);
        EXPECT_EQ(std::string(buffer, size_t(length)), heads[i] + payloads[i]);
    }
}

TEST_F(UdpLoopback, BatchToAnAddressThatDoesNotParseSendsNothing)
{
    struct iovec parts[2] = {{const_cast<char*>("x"), 1}, {nullptr, 0}};
    // The batch reports failure as 0 datagrams sent, not as -1 like the single send.
    EXPECT_EQ(vx_udp_send_batch(m_fd[0], parts, 2, 1, "not an address", m_port[1], 0), 0u);
    EXPECT_EQ(vx_udp_send_batch(-1, parts, 2, 1, "127.0.0.1", m_port[1], 0), 0u);
}

TEST_F(UdpLoopback, SendToAnAddressThatDoesNotParseFails)
{
    EXPECT_EQ(vx_udp_send(m_fd[0], "x", 1, "not an address", m_port[1]), -1);
    LogCapture log;
    EXPECT_EQ(vx_udp_send(m_fd[0], "x", 0, "127.0.0.1", m_port[1]), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!\n"));
}

TEST(VxLocalSocket, ServerReplacesAStaleSocketFileAndOnlyItsGroupMayWrite)
{
    vxtest::BoxRoot box;
    const char* path = "/tmp/sysUnixUdp";
    int stale = vx_create_local_udpsvr(path);
    ASSERT_GT(stale, 0);
    close(stale);  // the file stays behind, as after a crash
    ASSERT_EQ(access(box.path(path).c_str(), F_OK), 0);

    // Binding to a path that already exists fails, so the helper has to remove the old file first.
    int server = vx_create_local_udpsvr(path);
    ASSERT_GT(server, 0);
    struct stat info;
    ASSERT_EQ(stat(box.path(path).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // On Linux, sending to a local socket needs write permission on its file, so the mode bits
    // decide who can reach the server. All three bits for others must be off.
    EXPECT_EQ(info.st_mode & 0007, 0u);

    int client = vx_socket(VX_SOCK_LOCAL_UDP);
    // A datagram client without a name of its own would give the server no address to answer to.
    ASSERT_EQ(vx_bind(client, VX_BIND_LOCAL, "/tmp/clientUnixUdp", 0), 0);
    EXPECT_EQ(vx_local_udp_send(client, path, "hello", 5), 5);
    char buffer[64];
    char sender[128] = {0};
    EXPECT_EQ(vx_local_udp_recv(server, sender, sizeof(sender), buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_STREQ(sender, "/tmp/clientUnixUdp");  // a box path, ready for the answer
    EXPECT_EQ(vx_local_udp_send(server, sender, "back", 4), 4);
    EXPECT_EQ(vx_local_udp_recv(client, nullptr, 0, buffer, sizeof(buffer)), 4);

    char small[6] = {0};
    // The 6 bytes take 5 characters of the sender and the terminator. The cut affects only the
    // name; the return value still counts the data.
    EXPECT_EQ(vx_local_udp_send(client, path, "x", 1), 1);
    EXPECT_EQ(vx_local_udp_recv(server, small, sizeof(small), buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(small, "/tmp/");  // cut, and terminated

    LogCapture log;
    EXPECT_EQ(vx_local_udp_send(client, "/tmp/nobody", "x", 1), -1);
    // Error 2 is ENOENT, as no socket file has that name. The message shows the box path, not the
    // host path under the root.
    EXPECT_FALSE(log.find(kLogger, "send ret:-1 err 2 /tmp/nobody").empty());
    close(client);
    close(server);
}

TEST(VxLocalSocket, StreamServerAcceptsALocalClient)
{
    vxtest::BoxRoot box;
    int server = vx_create_local_tcpsvr("/tmp/localTcp");
    ASSERT_GT(server, 0);
    ASSERT_EQ(vx_listen(server, 4), 0);
    int client = vx_socket(VX_SOCK_LOCAL_TCP);
    // A local stream connect finishes once the connection is in the listener's queue, so one
    // thread can connect first and accept afterwards.
    ASSERT_EQ(vx_local_tcp_connect(client, "/tmp/localTcp"), 0);
    int accepted = vx_accept(server, nullptr, 0, nullptr);
    ASSERT_GT(accepted, 0);
    EXPECT_EQ(vx_local_tcp_send(client, "abc", 3), 3);
    char buffer[8];
    EXPECT_EQ(vx_local_tcp_recv(accepted, buffer, sizeof(buffer)), 3);
    LogCapture log;
    EXPECT_EQ(vx_local_tcp_connect(-1, "/tmp/localTcp"), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!!\n"));
    for (int fd : {accepted, client, server})
        close(fd);
}

TEST(VxSocketOptions, SettersReachTheSocket)
{
    int fd = vx_socket(VX_SOCK_TCP);
    ASSERT_GT(fd, 0);
    // Reads each option back from the kernel, so a setter that returns 0 without any effect is
    // noticed.
    auto option = [fd](int level, int name) {
        int value = 0;
        socklen_t length = sizeof(value);
        getsockopt(fd, level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(vx_set_sockreuseaddr(fd, 1), 0);
    EXPECT_EQ(option(SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(vx_set_socknodelay(fd, 1), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    // The 0 leaves keepalive switched on here, while the same 0 given to vx_set_sockkeepalive
    // below switches it off, so the two calls cannot be swapped. With these values a dead idle
    // peer is noticed after about 60 + 3 * 5 = 75 seconds.
    EXPECT_EQ(vx_set_sockkeepalive_v2(fd, 0), 0);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(vx_set_sockkeepalive(fd, 0), 0);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(vx_set_socksndbuf(fd, 65536), 0);
    // Linux doubles the requested size for its own bookkeeping and reports the doubled value, so
    // the check is for at least 65536. The receive buffer behaves alike.
    EXPECT_GE(option(SOL_SOCKET, SO_SNDBUF), 65536);
    EXPECT_EQ(vx_set_sockrcvbuf(fd, 65536), 0);
    EXPECT_GE(option(SOL_SOCKET, SO_RCVBUF), 65536);
    EXPECT_EQ(vx_set_socklinger(fd, 1, 3), 0);
    struct linger linger = {};
    socklen_t length = sizeof(linger);
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &linger, &length);
    EXPECT_EQ(linger.l_onoff, 1);
    EXPECT_EQ(linger.l_linger, 3);
    EXPECT_EQ(vx_set_socknoblock(fd, 1), 0);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(vx_set_socknoblock(fd, 0), 0);
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(vx_bind2device(fd, "lo"), 0);
    EXPECT_EQ(vx_bind2device(fd, nullptr), -1);
    close(fd);

    int udp = vx_socket(VX_SOCK_UDP);
    EXPECT_EQ(vx_set_sockbroadcast(udp, 1), 0);
    // The argument is the value of the loop option: 0 turns the loop off, whatever the name
    // suggests. The variable below starts at 1 so that a failed read cannot pass for success.
    EXPECT_EQ(vx_set_sockmulticast_noLoop(udp, 0), 0);
    int loop = 1;
    length = sizeof(loop);
    getsockopt(udp, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &length);
    EXPECT_EQ(loop, 0);
    LogCapture log;
    EXPECT_EQ(vx_set_sockaddmembership(udp, "not a group", nullptr), -1);
    EXPECT_FALSE(log.find(kLogger, "set Sock addmembership failure").empty());
    close(udp);
}

}  // namespace
