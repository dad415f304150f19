// The box's iw stand-in answers as Debian's iw did in the Wi-Fi test VM (tests/vm/replies): on
// radios in the state the VM's were in when each reply was captured, the same commands print
// the same lines with the same exit status, the refusals included. The VM's order is followed,
// since some commands change the radios.
#include "BoxRoot.h"
#include "RadioDriver.h"
#include "vx_exec.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

const std::string kReplies = VX_REPLIES_DIR;

struct Reply {
    int status = -1;
    std::string command;
    std::string output;
};

// The committed replies by name, from their index.
std::map<std::string, Reply> committedReplies()
{
    std::map<std::string, Reply> replies;
    std::istringstream index(vxtest::readHostFile(kReplies + "/index"));
    for (std::string line; std::getline(index, line);) {
        std::istringstream fields(line);
        std::string name, status, compare;
        Reply reply;
        std::getline(fields, name, '\t');
        std::getline(fields, status, '\t');
        std::getline(fields, compare, '\t');
        std::getline(fields, reply.command);
        reply.status = std::stoi(status);
        reply.output = vxtest::readHostFile(kReplies + "/" + name + ".out");
        replies[name] = reply;
    }
    return replies;
}

// A command line run by the box's shell: its exit status and its output and errors together.
Reply runInBox(const std::string& command)
{
    Reply reply;
    reply.command = command;
    int raw = vx_run({"/bin/sh", "-c", command + " 2>&1"}, &reply.output);
    reply.status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return reply;
}

class IwStandin : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        ASSERT_FALSE(m_replies.empty()) << "no replies in " << kReplies;
    }

    // The stand-in gives the reply of the name to the reply's own command.
    void expectReply(const std::string& name)
    {
        ASSERT_EQ(m_replies.count(name), 1u) << name;
        const Reply& real = m_replies[name];
        Reply ours = runInBox(real.command);
        EXPECT_EQ(ours.output, real.output) << name << ": " << real.command;
        EXPECT_EQ(ours.status, real.status) << name << ": " << real.command;
    }

    // The radios of the VM once its access point, station and monitor interface were up.
    void setUpAsTheVm()
    {
        m_radio.set("wlan0", "type", "AP");
        m_radio.set("wlan0", "ssid", "VXN_A");
        m_radio.set("wlan0", "channel", "6");
        m_radio.set("wlan0", "width", "ht20");
        m_radio.set("wlan1", "type", "monitor");
        m_radio.set("wlan1", "channel", "36");
        m_radio.set("wlan1", "width", "noht");
        for (auto figure : {std::pair<const char*, const char*>{"ifindex", "4"},
                            {"wdev", "0x200000001"},
                            {"addr", "02:00:00:00:02:00"},
                            {"wiphy", "2"},
                            {"ssid", "VXN_A"},
                            {"channel", "6"},
                            {"width", "ht20"},
                            {"type", "managed"}})
            m_radio.set("wlan2", figure.first, figure.second);
    }

    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    std::map<std::string, Reply> m_replies = committedReplies();
};

TEST_F(IwStandin, AnswersAsDebiansIwInTheVm)
{
    expectReply("iw-info-idle");
    setUpAsTheVm();
    for (const char* name :
         {"iw-info-ap", "iw-info-monitor", "iw-info-managed", "iw-info-no-device",
          "iw-info-monitor-short", "iw-set-channel-managed", "iw-set-channel-no-device",
          "iw-set-channel-ht40plus", "iw-info-monitor-ht40plus", "iw-set-channel-no-partner"})
        expectReply(name);

    // Every channel from 36 to 165 in turn, as the VM's set_channel_each asked for them.
    std::string each;
    for (int channel = 36; channel <= 165; ++channel) {
        Reply said = runInBox("iw dev wlan1 set channel " + std::to_string(channel) + " HT40+");
        each += "channel " + std::to_string(channel) + ": status " + std::to_string(said.status) +
                "\n" + said.output;
    }
    EXPECT_EQ(each, m_replies["iw-set-channel-each"].output);
    expectReply("iw-info-monitor-161");
}

TEST_F(IwStandin, RecordsItsCommandLines)
{
    runInBox("iw dev wlan1 info");
    runInBox("iw wlan0 info");
    EXPECT_EQ(m_box.commands(), (std::vector<std::string>{"iw dev wlan1 info", "iw wlan0 info"}));
}

}  // namespace
