// The simulated board's devices: descriptors on registered models, missing devices, and the
// SDI serializer's record of its requests.
#include "board_sim.h"
#include "vx_board.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class BoardSim : public testing::Test {
protected:
    void SetUp() override { boardsim::reset(); }
    void TearDown() override { boardsim::reset(); }
};

// A model that answers each request with its number and streams nothing.
class EchoModel : public boardsim::DeviceModel {
public:
    int ioctl(unsigned long request, unsigned long) override { return static_cast<int>(request); }
};

TEST_F(BoardSim, APathWithoutAModelCannotBeOpened)
{
    errno = 0;
    EXPECT_EQ(vx_dev_open("/dev/i2c-7", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    boardsim::unregister_model("/dev/gs2972");
    EXPECT_EQ(vx_dev_open("/dev/gs2972", O_RDWR), -1);
}

TEST_F(BoardSim, ADescriptorReachesItsModelUntilItIsClosed)
{
    boardsim::register_model("/dev/echo", std::make_shared<EchoModel>());
    int fd = vx_dev_open("/dev/echo", O_RDWR);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(vx_dev_ioctl(fd, 42, 0), 42);
    char byte = 0;
    EXPECT_EQ(vx_dev_read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    // The model stays with its descriptor when the device goes away.
    boardsim::unregister_model("/dev/echo");
    EXPECT_EQ(vx_dev_ioctl(fd, 7, 0), 7);
    EXPECT_EQ(vx_dev_close(fd), 0);
    EXPECT_EQ(vx_dev_ioctl(fd, 7, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(vx_dev_close(fd), -1);
}

TEST_F(BoardSim, TheSdiSerializerRecordsEveryRequest)
{
    std::shared_ptr<boardsim::SdiSerializerModel> serializer = boardsim::sdi_serializer();
    ASSERT_TRUE(serializer);
    int fd = vx_dev_open("/dev/gs2972", O_RDWR);
    ASSERT_GT(fd, 0);
    const uint32_t rate[2] = {0, 1};
    EXPECT_EQ(vx_dev_ioctl(fd, 0x1004, reinterpret_cast<unsigned long>(rate)), 0);
    EXPECT_EQ(vx_dev_ioctl(fd, 0x1001, 15), 0);
    EXPECT_EQ(vx_dev_ioctl(fd, 0x1005, 255), 0);
    EXPECT_EQ(vx_dev_ioctl(fd, 0x2000, 1), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(serializer->requests(),
              (std::vector<std::string>{"0x1004 {0, 1}", "0x1001 15", "0x1005 255", "0x2000 1"}));
    EXPECT_EQ(vx_dev_close(fd), 0);
}

}  // namespace
