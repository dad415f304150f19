// The box's iw stand-in answers as Debian's iw did in the Wi-Fi test VM (tests/vm/replies): on
// radios in the state the VM's were in when each reply was captured, the same commands print
// the same lines with the same exit status, the refusals included. The VM's order is followed,
// since some commands change the radios.
#include "BoxRoot.h"
#include "CapturedReplies.h"
#include "RadioDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using vxtest::Reply;
using vxtest::runInBox;

class IwStandin : public vxtest::CapturedRepliesTest {
protected:
    IwStandin() : CapturedRepliesTest(VX_REPLIES_DIR) {}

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

TEST_F(IwStandin, DumpsTheStationsOfAnAccessPointAsIwDid)
{
    // The VM's three stations, in the order its dump listed them, with their signals.
    const Reply& real = m_replies["iw-station-dump-three"];
    std::istringstream lines(real.output);
    std::string stations, mac;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Station ", 0) == 0)
            mac = line.substr(8, 17);
        else if (line.rfind("\tsignal:", 0) == 0)
            stations +=
                mac + " " + line.substr(line.find('-'), line.find(" dBm") - line.find('-')) + "\n";
    }
    m_radio.set("wlan0", "type", "AP");
    m_radio.set("wlan0", "stations", stations);
    Reply ours = runInBox(real.command);
    EXPECT_EQ(ours.status, real.status);
    EXPECT_EQ(vxtest::keysOf(ours.output), vxtest::keysOf(real.output)) << ours.output;
    std::string lineOf[2];
    for (int i = 0; i < 2; ++i) {
        std::istringstream text(i == 0 ? ours.output : real.output);
        for (std::string line; std::getline(text, line);)
            if (line.rfind("Station ", 0) == 0 || line.rfind("\tsignal", 0) == 0)
                lineOf[i] += line + "\n";
    }
    EXPECT_EQ(lineOf[0], lineOf[1]) << "the stations and their signals";
    EXPECT_EQ(runInBox("iw dev wlan1 station dump").output, "") << "no stations";
}

TEST_F(IwStandin, RecordsItsCommandLines)
{
    runInBox("iw dev wlan1 info");
    runInBox("iw wlan0 info");
    EXPECT_EQ(m_box.commands(), (std::vector<std::string>{"iw dev wlan1 info", "iw wlan0 info"}));
}

}  // namespace
