/*
 * Exercises the vx_ network helpers, first on plain text and then on live interfaces. The MAC
 * conversions need no setup, and the route lookups read a table written into a BoxRoot tree. The
 * later tests build a veth pair in a network namespace, so addresses, link state and gateways are
 * set and read back through the real kernel. The raw packet fixture builds on that pair: it opens
 * a sender on one end and a receiver on the other, and its tests follow frames across. Expected
 * failures are checked by return value and, in several tests, by the text logged.
 */
#include "vx_socket.h"

#include "BoxRoot.h"
#include "Emulation.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vxtest::LogCapture;

const char* const kLogger = "util.socket";

// ---- MAC address texts ----

TEST(MacText, SixFieldsParseIntoBytes)
{
    // The second text shows that a field may have one digit and that the case of the digits does
    // not matter: "Bc" gives 0xBC.
    unsigned char mac[6] = {0};
    ASSERT_EQ(vx_trans_macstr2bin("00:11:22:33:44:55", mac), 0);
    const unsigned char expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    ASSERT_EQ(vx_trans_macstr2bin("a:Bc:d:e:f:1", mac), 0);
    EXPECT_EQ(mac[1], 0xBC);
}

TEST(MacText, FewerThanSixFieldsAreRefused)
{
    unsigned char mac[6] = {0};
    // These are five fields, no text, a field that is not hexadecimal, and twelve digits without
    // separators. The text is streamed into the failure message so the refused case can be
    // identified.
    for (const char* text : {"00:11:22:33:44", "", "zz:11:22:33:44:55", "001122334455"})
        EXPECT_EQ(vx_trans_macstr2bin(text, mac), -1) << text;
}

struct MacFormat {
    int colon;
    // Passed on as the buffer size, so it must not exceed the 32 bytes of the text array in the
    // test.
    int size;
    const char* text;
};

class MacToText : public testing::TestWithParam<MacFormat> {};

TEST_P(MacToText, FormatsIntoTheWholeBuffer)
{
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    char text[32];
    // The filler leaves no terminator in the buffer, so the string comparison fails if the
    // function does not write its own.
    std::memset(text, '#', sizeof(text));
    EXPECT_EQ(vx_trans_macbin2str(text, GetParam().size, mac, GetParam().colon), 0);
    EXPECT_STREQ(text, GetParam().text);
}

// Size 18 is an exact fit for 17 characters and the terminator, and 13 is the same for the plain
// form. With size 6 the text is cut to "0A:1B", five characters and the terminator, and the call
// still returns 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, MacToText,
    testing::Values(MacFormat{1, 18, "0A:1B:2C:3D:4E:5F"}, MacFormat{0, 13, "0A1B2C3D4E5F"},
                    MacFormat{1, 32, "0A:1B:2C:3D:4E:5F"}, MacFormat{1, 6, "0A:1B"}),
    [](const testing::TestParamInfo<MacFormat>& info) {
        // Test names within a suite must be unique, so two rows may not share both the separator
        // choice and the size.
        return std::string(info.param.colon ? "Colons" : "Plain") + std::to_string(info.param.size);
    });

// ---- the route file ----

const char kRouteHeading[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct RouteCase {
    const char* name;
    const char* table;  // lines after the heading
    const char* interface;
    const char* destination;
    const char* mask;
    const char* gateway;  // null: no match
};

class RouteFile : public testing::TestWithParam<RouteCase> {
protected:
    vxtest::BoxRoot m_box;
};

TEST_P(RouteFile, FindsTheGatewayOfTheMatchingRoute)
{
    const RouteCase& c = GetParam();
    m_box.writeFile("/proc/net/route", std::string(kRouteHeading) + c.table);
    LogCapture log;
    // Starts with a recognisable text, so a call that returns 0 without writing the gateway fails
    // the comparison.
    char gateway[16] = "untouched";
    int result =
        vx_get_localgatewayip(c.interface, c.destination, c.mask, gateway, sizeof(gateway));
    if (c.gateway != nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(gateway, c.gateway);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(
            log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "get local gateway failure!\n"));
    }
}

// Addresses in this table are hexadecimal with the bytes in little-endian order: 01DBA8C0 reads
// backwards as C0.A8.DB.01, which is 192.168.219.1. In the flags column, 1 means the route is up
// and 2 means it uses a gateway, so 0003 is a usable gateway route.
const char kDefaultRoute[] = "wlan0\t00000000\t01DBA8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char kSubnetRoute[] = "wlan0\t00DBA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const char kNetRoute[] = "eth0\t0000000A\tFE00000A\t0003\t0\t0\t100\t000000FF\t0\t0\t0\n";
// The subnet row comes first on purpose. A search that stopped at the first wlan0 row would find a
// zero gateway instead of 192.168.219.1.
const char kBothRoutes[] =
    "wlan0\t00DBA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t01DBA8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// Flags 0002 mark a gateway on a route that is not up, so the lookup must pass it over although
// the interface matches.
const char kDownRoute[] = "wlan1\t00000000\t01DAA8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";

INSTANTIATE_TEST_SUITE_P(
    Tables, RouteFile,
    testing::Values(
        RouteCase{"DefaultGateway", kDefaultRoute, "wlan0", nullptr, nullptr, "192.168.219.1"},
        RouteCase{"DefaultAfterSubnet", kBothRoutes, "wlan0", nullptr, nullptr, "192.168.219.1"},
        RouteCase{"NoGatewayRoute", kSubnetRoute, "wlan0", nullptr, nullptr, nullptr},
        RouteCase{"OtherInterface", kDefaultRoute, "wlan1", nullptr, nullptr, nullptr},
        RouteCase{"NotUp", kDownRoute, "wlan1", nullptr, nullptr, nullptr},
        RouteCase{"DestinationAndMask", kNetRoute, "eth0", "10.0.0.0", "255.0.0.0", "10.0.0.254"},
        RouteCase{"DestinationDiffers", kNetRoute, "eth0", "10.1.0.0", "255.0.0.0", nullptr},
        RouteCase{"OnlyTheHeading", "", "wlan0", nullptr, nullptr, nullptr}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(RouteFileMissing, IsAFailure)
{
    vxtest::BoxRoot box;
    unlink(box.path("/proc/net/route").c_str());
    LogCapture log;
    char gateway[16];
    // Error 2 is ENOENT, which the open reports once the file is unlinked. This path logs the
    // errno, unlike the plain message expected when the table is readable but holds no match.
    EXPECT_EQ(vx_get_localgatewayip("wlan0", nullptr, nullptr, gateway, sizeof(gateway)), -1);
    EXPECT_FALSE(log.find(kLogger, "get local gateway failure, errno = 2!").empty());
}

// ---- interfaces in a private network namespace ----

// Two veth ends, "vxa" with 192.168.219.10/24 and "vxb" with no address, both up.
class VethPair : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        ASSERT_TRUE(m_ns.addVethPair("vxa", "vxb"));
        ASSERT_TRUE(m_ns.addAddress("vxa", "192.168.219.10/24"));
        ASSERT_TRUE(m_ns.setUp("vxa"));
        ASSERT_TRUE(m_ns.setUp("vxb"));
        // The carrier of a new veth pair comes up a moment after the interfaces.
        ASSERT_TRUE(waitRunning("vxa", 1));
        ASSERT_TRUE(waitRunning("vxb", 1));
    }

    // Polls until the link query succeeds and reports the expected state. A failed query counts as
    // "not yet", so the wait also covers an interface that cannot be queried at first.
    static bool waitRunning(const char* interface, int expected)
    {
        return vxtest::eventually([&] {
            int running = -1;
            return vx_get_linkstatus(interface, &running) == 0 && running == expected;
        });
    }

    vxtest::BoxRoot m_box;
    vxtest::NetNamespace m_ns;
};

TEST_F(VethPair, InterfacesAreSeenOnlyInsideTheNamespace)
{
    int running = -1;
    // The same query is made outside and then inside the namespace. The test has to enter again
    // before going on, since the fork below passes on the namespace the parent is in at that
    // moment.
    ASSERT_TRUE(m_ns.leave());
    EXPECT_EQ(vx_get_linkstatus("vxa", &running), -1);
    ASSERT_TRUE(m_ns.enter());
    EXPECT_EQ(vx_get_linkstatus("vxa", &running), 0);
    // A child started inside stays inside.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves with _exit, so it does not run the test
    // program's exit handlers or flush its copied output buffers. An index of 0 means the
    // interface was not found.
    if (child == 0)
        _exit(if_nametoindex("vxa") != 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(VethPair, AddressAndNetmaskOfAnInterface)
{
    // Sixteen bytes hold the longest dotted IPv4 text, 15 characters, and its terminator.
    char text[16];
    ASSERT_EQ(vx_get_localipaddr("vxa", text, sizeof(text)), 0);
    EXPECT_STREQ(text, "192.168.219.10");
    ASSERT_EQ(vx_get_localnetmask("vxa", text, sizeof(text)), 0);
    EXPECT_STREQ(text, "255.255.255.0");

    LogCapture log;
    EXPECT_EQ(vx_get_localipaddr("vxb", text, sizeof(text)), -1);
    EXPECT_FALSE(log.find(kLogger, "[vxb] get local ip failure, errno = ").empty());
    EXPECT_EQ(vx_get_localipaddr(nullptr, text, sizeof(text)), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad parameters!\n"));
}

TEST_F(VethPair, SettersChangeTheInterface)
{
    // The address goes first because a netmask belongs to an address, and vxb starts with none.
    EXPECT_EQ(vx_set_localipaddr("vxb", "192.168.220.5"), 0);
    EXPECT_EQ(vx_set_localnetmask("vxb", "255.255.0.0"), 0);
    char text[18];
    ASSERT_EQ(vx_get_localipaddr("vxb", text, sizeof(text)), 0);
    EXPECT_STREQ(text, "192.168.220.5");
    ASSERT_EQ(vx_get_localnetmask("vxb", text, sizeof(text)), 0);
    EXPECT_STREQ(text, "255.255.0.0");
    EXPECT_EQ(vx_set_localipaddr("vxb", "192.168.220"), -1);

    // Linux drivers may refuse a new hardware address while the interface is up, so the link goes
    // down first. The leading 02 makes this a locally administered unicast address.
    ASSERT_TRUE(m_ns.ip({"link", "set", "vxb", "down"}));
    EXPECT_EQ(vx_set_localmacaddr("vxb", "02:11:22:33:44:5a"), 0);
    // The two output forms differ in case as well as separators: with colons the digits are lower
    // case, without them upper case.
    ASSERT_EQ(vx_get_localmacaddr("vxb", text, sizeof(text), 1), 0);
    EXPECT_STREQ(text, "02:11:22:33:44:5a");
    ASSERT_EQ(vx_get_localmacaddr("vxb", text, sizeof(text), 0), 0);
    EXPECT_STREQ(text, "02112233445A");
    EXPECT_EQ(vx_set_localmacaddr("vxb", "02:11:22:33:44"), -1);

    LogCapture log;
    // The form with colons needs 18 bytes, so a size of 10 is refused, although the array itself
    // is larger. The log line still carries the start of the address.
    EXPECT_EQ(vx_get_localmacaddr("vxb", text, 10, 1), -1);
    EXPECT_FALSE(log.find(kLogger, "get local mac failure, mac = 02:11:22").empty());
}

TEST_F(VethPair, LinkStatusFollowsTheInterface)
{
    int running = -1;
    ASSERT_EQ(vx_get_linkstatus("vxa", &running), 0);
    EXPECT_EQ(running, 1);
    ASSERT_TRUE(m_ns.ip({"link", "set", "vxb", "down"}));
    EXPECT_TRUE(waitRunning("vxa", 0));  // its peer went down
    EXPECT_EQ(vx_get_linkstatus("nosuch0", &running), -1);
}

TEST_F(VethPair, GatewaySetAndReadThroughTheKernelsRouteFile)
{
    // The box's route file is the namespace's own.
    unlink(m_box.path("/proc/net/route").c_str());
    // The link goes through /proc/self, so it resolves for whichever process reads it and shows
    // that process's namespace. The old file has to be removed first, because symlink fails if the
    // path exists.
    ASSERT_EQ(symlink("/proc/self/net/route", m_box.path("/proc/net/route").c_str()), 0);
    char gateway[16];
    EXPECT_EQ(vx_get_localgatewayip("vxa", nullptr, nullptr, gateway, sizeof(gateway)), -1);
    ASSERT_EQ(vx_set_localgatewayip("vxa", nullptr, nullptr, "192.168.219.1"), 0);
    ASSERT_EQ(vx_get_localgatewayip("vxa", nullptr, nullptr, gateway, sizeof(gateway)), 0);
    EXPECT_STREQ(gateway, "192.168.219.1");
    // Set again: the old route is replaced, not doubled.
    ASSERT_EQ(vx_set_localgatewayip("vxa", nullptr, nullptr, "192.168.219.2"), 0);
    ASSERT_EQ(vx_get_localgatewayip("vxa", nullptr, nullptr, gateway, sizeof(gateway)), 0);
    EXPECT_STREQ(gateway, "192.168.219.2");
}

// ---- raw Ethernet packets on the veth pair ----

const int kEtherType = 0x88B5;
// Differs from the first type in the last digit only, so a filter has to compare the whole value
// to tell them apart.
const int kOtherEtherType = 0x88B6;

class RawPackets : public VethPair {
protected:
    void SetUp() override
    {
        VethPair::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the sockets would be opened on interfaces that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        char mac[18];
        ASSERT_EQ(vx_get_localmacaddr("vxb", mac, sizeof(mac), 1), 0);
        ASSERT_GT(vx_socket_raw(kEtherType, mac, "vxa", &m_sender), 0);
        // The sender is addressed to vxb's own MAC. The receiver is given the broadcast address,
        // but these tests never send through it.
        ASSERT_GT(vx_socket_raw(kEtherType, "ff:ff:ff:ff:ff:ff", "vxb", &m_receiver), 0);
    }
    void TearDown() override
    {
        // Also runs after a SetUp that stopped early. The contexts start zeroed, so a descriptor
        // that was never opened is passed over.
        for (int fd : {m_sender.fd, m_receiver.fd}) {
            if (fd > 0)
                vx_socket_raw_close(fd);
        }
    }
    // Receives the next frame of the test's payloads (skipping none of the filter's job).
    int receive(std::vector<unsigned char>* payload, vx_ether_head_t* head, int timeout = 5000)
    {
        // The buffer is larger than the longest cut frame, so it does not limit the count.
        // Afterwards the vector is shrunk to the bytes received: empty after a timeout, and left
        // at 2048 if the call fails.
        payload->assign(2048, 0);
        int count = vx_socket_raw_recv(m_receiver.fd, payload->data(),
                                       static_cast<unsigned>(payload->size()), timeout, head);
        if (count >= 0)
            payload->resize(count);
        return count;
    }

    vx_socket_raw_ctx_t m_sender = {};
    vx_socket_raw_ctx_t m_receiver = {};
};

TEST_F(RawPackets, FrameArrivesWithItsHeader)
{
    const std::string text = "raw payload";
    ASSERT_EQ(vx_socket_raw_send(&m_sender, text.data(), text.size()),
              static_cast<int>(text.size()));
    std::vector<unsigned char> payload;
    vx_ether_head_t head = {};
    int count = receive(&payload, &head);
    ASSERT_GE(count, static_cast<int>(text.size()));  // short frames are padded to 60 bytes
    // Compares only the leading bytes, since padding may follow. The 11 bytes of text and the
    // 14-byte header make 25, well below 60.
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + text.size()), text);
    EXPECT_EQ(head.ethertype, kEtherType);
    EXPECT_EQ(std::memcmp(head.src, m_sender.head.src, 6), 0);
    // The frame was sent to vxb, so its destination must equal the receiver's own source address.
    EXPECT_EQ(std::memcmp(head.dst, m_receiver.head.src, 6), 0);
}

TEST_F(RawPackets, OtherEtherTypesNeverReachTheSocket)
{
    vx_socket_raw_ctx_t other = {};
    char mac[18];
    ASSERT_EQ(vx_get_localmacaddr("vxb", mac, sizeof(mac), 1), 0);
    ASSERT_GT(vx_socket_raw(kOtherEtherType, mac, "vxa", &other), 0);
    // The foreign frame is sent first. If the filter let it through, the first receive would
    // return it instead of "mine".
    ASSERT_GT(vx_socket_raw_send(&other, "other", 5), 0);
    ASSERT_GT(vx_socket_raw_send(&m_sender, "mine", 4), 0);
    std::vector<unsigned char> payload;
    vx_ether_head_t head = {};
    ASSERT_GT(receive(&payload, &head), 0);
    EXPECT_EQ(head.ethertype, kEtherType);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "mine");
    EXPECT_EQ(receive(&payload, &head, 300), 0);  // nothing else came through
    vx_socket_raw_close(other.fd);
}

TEST_F(RawPackets, FramesAreCutTo512Bytes)
{
    std::vector<unsigned char> big(1400);
    // The values count up and wrap at 256, so a payload that is shifted or starts late does not
    // compare equal.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(vx_socket_raw_send(&m_sender, big.data(), big.size()), 1400);
    std::vector<unsigned char> payload;
    vx_ether_head_t head = {};
    // The cut counts the 14-byte Ethernet header: of 512 bytes, 498 are left for the payload. The
    // send still reports the full 1400, because the shortening happens on the receiving socket.
    ASSERT_EQ(receive(&payload, &head), VX_RAW_SNAPLEN - 14);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), big.begin()));

    // A smaller buffer takes only its size.
    ASSERT_EQ(vx_socket_raw_send(&m_sender, big.data(), 200), 200);
    unsigned char small[16];
    // The null head shows that a caller who does not need the header may leave it out.
    EXPECT_EQ(vx_socket_raw_recv(m_receiver.fd, small, sizeof(small), 5000, nullptr), 16);
}

TEST_F(RawPackets, PayloadLimitsAndTimeOut)
{
    std::vector<unsigned char> huge(VX_RAW_PAYLOAD_MAX + 1);
    EXPECT_EQ(vx_socket_raw_send(&m_sender, huge.data(), huge.size()), -1);
    EXPECT_EQ(vx_socket_raw_send(&m_sender, huge.data(), 0), -1);
    std::vector<unsigned char> payload;
    vx_ether_head_t head;
    // Nothing arriving within the timeout gives 0, while a negative timeout is an error and gives
    // -1. The 0 also shows that neither refused send put a frame on the wire.
    EXPECT_EQ(receive(&payload, &head, 100), 0);
    EXPECT_EQ(receive(&payload, &head, -1), -1);
    vx_socket_raw_ctx_t ctx;
    EXPECT_EQ(vx_socket_raw(kEtherType, "00:00:00:00:00:01", "nosuch0", &ctx), -1);
}

// The filter on the socket is the program tcpdump compiles for the same capture.
TEST_F(RawPackets, FilterIsTheProgramTcpdumpCompiles)
{
    VX_SKIP_UNDER_EMULATION("reading an attached socket filter back (SO_GET_FILTER)");
    std::string tcpdump;
    for (const char* candidate : {"/usr/bin/tcpdump", "/usr/sbin/tcpdump"}) {
        if (access(candidate, X_OK) == 0)
            tcpdump = candidate;
    }
    if (tcpdump.empty())
        GTEST_SKIP() << "tcpdump is not installed";
    // The -dd option prints the compiled program as C initialisers instead of capturing. The
    // command inherits the test's namespace, which is how it can find vxb. The type in the text
    // must stay equal to kEtherType.
    std::string command = tcpdump + " -dd -s 512 -i vxb 'ether proto 0x88b5' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::vector<struct sock_filter> expected;
    char line[256];
    while (fgets(line, sizeof(line), out) != nullptr) {
        unsigned code;
        unsigned jt;
        unsigned jf;
        unsigned k;
        // Turns a line such as "{ 0x6, 0, 0, 0x00000200 }," into one instruction. Lines without
        // all four numbers are ignored.
        if (sscanf(line, " { 0x%x, %u, %u, 0x%x },", &code, &jt, &jf, &k) == 4)
            expected.push_back(
                {static_cast<__u16>(code), static_cast<__u8>(jt), static_cast<__u8>(jf), k});
    }
    ASSERT_EQ(pclose(out), 0);
    // The four instructions load the type field, compare it, return the 512-byte length on a
    // match, and return 0 to drop the frame otherwise.
    ASSERT_EQ(expected.size(), 4u);

    struct sock_filter attached[16];
    // For this option the length counts instructions, not bytes. It goes in as the capacity of the
    // array and comes back as the size of the attached program.
    socklen_t count = 16;
    ASSERT_EQ(getsockopt(m_receiver.fd, SOL_SOCKET, SO_GET_FILTER, attached, &count), 0);
    ASSERT_EQ(count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(attached[i].code, expected[i].code) << i;
        EXPECT_EQ(attached[i].jt, expected[i].jt) << i;
        EXPECT_EQ(attached[i].jf, expected[i].jf) << i;
        EXPECT_EQ(attached[i].k, expected[i].k) << i;
    }
}

}  // namespace
