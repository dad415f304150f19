// The media transport library's interface: instances, the operation table of the control call,
// the MCS value file and the socket helper.
#include "vx_mediatrans.h"
#include "vx_mediatrans_utils.h"

#include "BoxRoot.h"
#include "LogCapture.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using vxtest::LogCapture;

const char* const kLogger = "sys.mediatrans";
const char* const kUtilsLogger = "sys.mediatrans.utls";

void* openChannel(unsigned int)
{
    return nullptr;
}

int closeChannel(void*)
{
    return 0;
}

vx_mediatrans_cfg_t someConfiguration(void* user)
{
    vx_mediatrans_cfg_t cfg = {};
    cfg.pfnOpenForRead = openChannel;
    cfg.pfnClose = closeChannel;
    cfg.pvUser = user;
    return cfg;
}

// One instance for the test's lifetime.
class Instance : public testing::Test {
protected:
    void SetUp() override
    {
        vx_mediatrans_cfg_t cfg = someConfiguration(this);
        ASSERT_EQ(vx_mediatrans_init(&m_instance, &cfg), 0);
    }
    void TearDown() override
    {
        vx_mediatrans_set_unicast(0);
        EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
    }
    int ctrl(unsigned int operation, void* argument)
    {
        return vx_mediatrans_ctrl(m_instance, operation, argument, 0);
    }

    void* m_instance = nullptr;
};

TEST(MediaTransInit, CopiesTheConfigurationAndStartsWithEmptyLists)
{
    LogCapture log;
    int user = 0;
    vx_mediatrans_cfg_t cfg = someConfiguration(&user);
    void* instance = nullptr;
    ASSERT_EQ(vx_mediatrans_init(&instance, &cfg), 0);
    cfg.pfnClose = nullptr;  // the instance keeps its own copy

    vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(instance);
    EXPECT_EQ(inst->stCfg.pfnOpenForRead, &openChannel);
    EXPECT_EQ(inst->stCfg.pfnClose, &closeChannel);
    EXPECT_EQ(inst->stCfg.pfnConnectStatus, nullptr);
    EXPECT_EQ(inst->stCfg.pvUser, &user);
    EXPECT_EQ(inst->stSenders.next, &inst->stSenders);
    EXPECT_EQ(inst->stSenders.prev, &inst->stSenders);
    EXPECT_EQ(inst->stReceivers.next, &inst->stReceivers);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, " vx_mediatrans_init enter"));
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "mediatrans init successed!!"));

    EXPECT_EQ(vx_mediatrans_deinit(instance), 0);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "mediatrans deinit successed!!"));
}

TEST(MediaTransInit, RefusesNullArguments)
{
    LogCapture log;
    vx_mediatrans_cfg_t cfg = someConfiguration(nullptr);
    void* instance = nullptr;
    EXPECT_EQ(vx_mediatrans_init(&instance, nullptr), -1);
    EXPECT_EQ(vx_mediatrans_init(nullptr, &cfg), -1);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(log.find(kLogger, "bad param!").size(), 2u);
    EXPECT_EQ(vx_mediatrans_deinit(nullptr), -1);
    EXPECT_EQ(vx_mediatrans_ctrl(nullptr, VX_MEDIATRANS_DESTROY_BROADCAST_SENDER, nullptr, 0), -1);
    EXPECT_EQ(log.find(kLogger, "bad param!!").size(), 2u);
}

// ---- the operation table ----

enum class Arg { None, Endpoint, ByteOne };

struct OperationCase {
    std::string name;
    unsigned int operation;
    Arg argument;
    int result;
    const char* log;  // the one line logged, null for none
};

void PrintTo(const OperationCase& c, std::ostream* out)
{
    *out << c.name;
}

class Operations : public Instance, public testing::WithParamInterface<OperationCase> {};

TEST_P(Operations, ResultAndLog)
{
    const OperationCase& c = GetParam();
    vx_mediatrans_endpoint_t endpoint = {};
    endpoint.u32Chn = 1;
    strcpy(endpoint.szDstAddr, "192.168.218.20");
    endpoint.u16DstPort = 40005;
    unsigned char one = 1;
    void* argument = c.argument == Arg::Endpoint  ? static_cast<void*>(&endpoint)
                     : c.argument == Arg::ByteOne ? static_cast<void*>(&one)
                                                  : nullptr;
    LogCapture log;
    EXPECT_EQ(ctrl(c.operation, argument), c.result);
    std::vector<vxtest::LogLine> lines = log.find(kLogger, "");
    if (c.log == nullptr) {
        EXPECT_TRUE(lines.empty()) << lines.front().message;
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].message.find(c.log), std::string::npos) << lines[0].message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Operations,
    testing::Values(
        OperationCase{"none_returns_minus_one_silently", VX_MEDIATRANS_NONE, Arg::None, -1,
                      nullptr},
        OperationCase{"beyond_the_table", 18, Arg::None, -1, "not support operation: #12!"},
        OperationCase{"far_beyond_the_table", 0xFF, Arg::None, -1, "not support operation: #ff!"},
        OperationCase{"destroy_broadcast_senders_with_null", VX_MEDIATRANS_DESTROY_BROADCAST_SENDER,
                      Arg::None, 0, nullptr},
        OperationCase{"set_broadcast_mcs_without_value", VX_MEDIATRANS_SET_BROADCAST_MCS, Arg::None,
                      -1, nullptr},
        OperationCase{"restart_broadcast_senders_without_any",
                      VX_MEDIATRANS_RESTART_BROADCAST_SENDER, Arg::None, 0, nullptr},
        OperationCase{"set_unicast", VX_MEDIATRANS_SET_UNICAST, Arg::ByteOne, 0, "isUnicast 1"},
        OperationCase{"set_unicast_without_byte", VX_MEDIATRANS_SET_UNICAST, Arg::None, -1,
                      "bad param!!"}),
    [](const testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

TEST_F(Instance, UnicastFlagOutlivesTheInstance)
{
    unsigned char one = 1;
    ASSERT_EQ(ctrl(VX_MEDIATRANS_SET_UNICAST, &one), 0);
    vx_mediatrans_cfg_t cfg = someConfiguration(nullptr);
    void* other = nullptr;
    ASSERT_EQ(vx_mediatrans_init(&other, &cfg), 0);
    ASSERT_EQ(vx_mediatrans_deinit(other), 0);
    EXPECT_EQ(vx_mediatrans_get_unicast(), 1);
}

// ---- the MCS value file ----

struct McsCase {
    std::string name;
    const char* file;  // content of "/opt/config/mcs.ini", null for no file
    int size;
    std::string text;
};

void PrintTo(const McsCase& c, std::ostream* out)
{
    *out << c.name;
}

class McsFile : public testing::TestWithParam<McsCase> {
protected:
    vxtest::BoxRoot m_box;
};

TEST_P(McsFile, WritesTheMcsAsText)
{
    const McsCase& c = GetParam();
    if (c.file != nullptr)
        m_box.writeFile("/opt/config/mcs.ini", c.file);
    char text[16];
    memset(text, 'x', sizeof(text));
    ASSERT_EQ(vx_mediatrans_getparam(text, c.size), 0);
    EXPECT_EQ(std::string(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, McsFile,
                         testing::Values(McsCase{"without_file_2", nullptr, 16, "2"},
                                         McsCase{"number_and_line_end", "4\n", 16, "4"},
                                         McsCase{"cut_to_the_size", "12\n", 2, "1"}),
                         [](const testing::TestParamInfo<McsCase>& info) {
                             return info.param.name;
                         });

TEST(McsFileArguments, RefusesNullTextOrNoRoom)
{
    LogCapture log;
    char text[4];
    EXPECT_EQ(vx_mediatrans_getparam(nullptr, 4), -1);
    EXPECT_EQ(vx_mediatrans_getparam(text, 0), -1);
    EXPECT_EQ(vx_mediatrans_getparam(text, -1), -1);
    EXPECT_EQ(log.find(kLogger, "bad param!!").size(), 3u);
}

// ---- the socket helper ----

unsigned short localPort(int fd)
{
    sockaddr_in address = {};
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool nonBlocking(int fd)
{
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// The number the next descriptor gets: a socket closed after a failure gives it back.
int nextDescriptor()
{
    int fd = dup(1);
    close(fd);
    return fd;
}

TEST(MediaSocket, PortZeroGivesAnUnboundNonBlockingSocket)
{
    for (unsigned int port : {0u, 0x10000u}) {
        int fd = vx_mediatrans_create_socket(port, "127.0.0.1");
        ASSERT_GT(fd, 0);
        EXPECT_EQ(localPort(fd), 0) << "port " << port;
        EXPECT_TRUE(nonBlocking(fd));
        close(fd);
    }
}

TEST(MediaSocket, DescriptorZeroIsClosedAndRefused)
{
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    LogCapture log;
    int fd = vx_mediatrans_create_socket(0, nullptr);
    bool zeroOpen = fcntl(0, F_GETFD) != -1;
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(zeroOpen);
    EXPECT_TRUE(log.contains(kUtilsLogger, log4cplus::ERROR_LOG_LEVEL, "create socket failure!!!"));
}

// Binding to the link's fixed ports needs a namespace of the test's own.
class MediaSocketInNamespace : public testing::Test {
protected:
    void SetUp() override { VXTEST_REQUIRE_NETNS(m_ns); }
    vxtest::NetNamespace m_ns;
};

TEST_F(MediaSocketInNamespace, BindsToAddressAndPort)
{
    LogCapture log;
    int fd = vx_mediatrans_create_socket(40005, "127.0.0.1");
    ASSERT_GT(fd, 0);
    sockaddr_in address = {};
    socklen_t size = sizeof(address);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    EXPECT_EQ(ntohs(address.sin_port), 40005);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(nonBlocking(fd));
    int reuse = 0;
    size = sizeof(reuse);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
    EXPECT_NE(reuse, 0);
    EXPECT_TRUE(log.contains(kUtilsLogger, log4cplus::DEBUG_LOG_LEVEL,
                             "bind socket(" + std::to_string(fd) + ") to port(40005)"));
    close(fd);
}

TEST_F(MediaSocketInNamespace, FailedBindClosesTheSocket)
{
    int before = nextDescriptor();
    // No interface of the namespace has this address.
    EXPECT_EQ(vx_mediatrans_create_socket(40005, "192.0.2.1"), -1);
    EXPECT_EQ(nextDescriptor(), before);
}

}  // namespace
