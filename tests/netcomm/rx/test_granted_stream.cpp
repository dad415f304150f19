// The stream the receiver takes as granted by its transmitter, from the box-root setting
// "/sim/transmitter_stream".
#include "GrantedStream.h"

#include "BoxRoot.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One content of the setting and what must come of it. A rejected line and a missing file give the
// same default stream, so malformedLogged is what tells the two apart.
struct GrantedCase {
    const char* name;
    const char* content;  // nullptr: no file
    uint8_t sourceStatus;
    uint32_t videoMode;
    uint32_t streamType;
    bool malformedLogged;
};

class GrantedStreamFile : public testing::TestWithParam<GrantedCase> {};

TEST_P(GrantedStreamFile, GivesTheLineOrTheDefault)
{
    const GrantedCase& c = GetParam();
    vxtest::BoxRoot box;
    // A null content writes nothing, so that row tests the absent file and not an empty one.
    if (c.content != nullptr)
        box.writeFile("/sim/transmitter_stream", c.content);
    vxtest::LogCapture log;
    const _vx_tx_info info = GrantedStream("sys.netcomm5gmng");
    // The connection counts as up in each row; only the video source may be off, as with "1 0",
    // where mode 0 goes with source status 0 while stream type 1 is still taken over.
    EXPECT_EQ(info.bConnectStatus, 1);
    EXPECT_EQ(info.bVideoSrcStatus, c.sourceStatus);
    EXPECT_EQ(info.u32VideoMode, c.videoMode);
    EXPECT_EQ(info.u32StreamType, c.streamType);
    // Comparing with the flag checks both directions: a row with false fails if the error is
    // logged for a good or missing line.
    EXPECT_EQ(log.contains("sys.netcomm5gmng", log4cplus::ERROR_LOG_LEVEL,
                           "/sim/transmitter_stream: not <stream type 0|1> <video mode>"),
              c.malformedLogged);
}

// The default is the H.265 main stream (1) of a 1080p60 input (15).
INSTANTIATE_TEST_SUITE_P(Lines, GrantedStreamFile,
                         testing::Values(GrantedCase{"MissingFile", nullptr, 1, 15, 1, false},
                                         GrantedCase{"GoodLine", "0 14\n", 1, 14, 0, false},
                                         GrantedCase{"NoSource", "1 0", 0, 0, 1, false},
                                         GrantedCase{"MalformedLine", "main 14\n", 1, 15, 1, true},
                                         GrantedCase{"TypeOutOfRange", "2 14\n", 1, 15, 1, true},
                                         GrantedCase{"NegativeMode", "0 -3\n", 1, 15, 1, true},
                                         GrantedCase{"ExtraField", "0 14 7\n", 1, 15, 1, true}),
                         [](const testing::TestParamInfo<GrantedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
