// The RTSP request parser and the response composers: a table of requests as players send them,
// the completeness check, and every response as golden text written by hand, on a fake clock,
// which tshark reads as RTSP (and its SDP).
#include "vx_rtsp_parser.h"

#include "BoxRoot.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "RtspCapture.h"
#include "RtspRequests.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using streamtest::rtspRequest;

// The session's request record and message buffer.
struct Session {
    // The record comes from a plain new, so its fields start undefined. Zeroing it gives the
    // checks a known start: a field still 0 after a parse was not set by the request.
    Session() { std::memset(request.get(), 0, sizeof(vx_rtsp_request_t)); }

    int parse(const std::string& text)
    {
        // Refilled before each parse, so a byte that is still 'x' afterwards was not written by
        // that parse. RefusedMethodComposesNothing relies on this.
        std::memset(response, 'x', sizeof(response));
        return vx_rtsp_parser_request(request.get(), text.data(), int(text.size()), response,
                                      sizeof(response));
    }

    // Parses on one Session share this record, while the response buffer is wiped for each;
    // RecordKeepsWhatALaterRequestLeavesOut depends on that difference. The initialiser runs
    // before the constructor's body, so memset has storage to clear.
    std::unique_ptr<vx_rtsp_request_t> request{new vx_rtsp_request_t};
    char response[VX_RTSP_MSG_SIZE];
};

// ---- the parse table ----

struct ParseCase {
    // Serves twice: as the key that rtspRequest() looks the text up by, and as the test's name
    // suffix. It must therefore match a stored request, be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    int result;
    // Runs after a refused parse too, so a case with result -1 can state which fields were filled
    // before the parser gave up.
    std::function<void(const vx_rtsp_request_t&)> check;
};

// gtest finds this overload by the argument's type, so it has to stay in the same namespace as the
// struct. Without it a failure would print the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class Parse : public testing::TestWithParam<ParseCase> {};

// Sends each stored request through the completeness check and then the parser, and hands the
// resulting record to the case's own check.
TEST_P(Parse, RequestGivesRecord)
{
    const ParseCase& c = GetParam();
    vxtest::FakeClock clock;
    Session session;
    const std::string text = rtspRequest(c.name);
    // Completeness is judged apart from acceptance: Announce and Rtsp2 give 0 here although the
    // parser refuses them with -1 just below.
    EXPECT_EQ(vx_rtsp_parser_full_msgvalid(text.data(), int(text.size())), 0);
    // The parser prints to standard output for some requests, PlaySession for one. gtest allows a
    // single stdout capture at a time, so it has to be closed again before the test ends; the
    // EXPECT between the two calls does not return early and leave it open.
    testing::internal::CaptureStdout();
    EXPECT_EQ(session.parse(text), c.result);
    testing::internal::GetCapturedStdout();
    c.check(*session.request);
}

// For cases that expect exactly one transport. A function that returns a value cannot use ASSERT,
// so a wrong count is recorded as a failure and entry 0 is returned all the same; with a count of
// 0 that is the entry the Session zeroed.
const vx_rtsp_transport_t& only(const vx_rtsp_request_t& r)
{
    EXPECT_EQ(r.s32TransportCount, 1);
    return r.astTransports[0];
}

const std::vector<ParseCase> kParseCases = {
    {"Options", 0,
     [](const vx_rtsp_request_t& r) {
         EXPECT_EQ(r.enMethod, VX_RTSP_METHOD_OPTIONS);
         EXPECT_EQ(r.s32CSeq, 2);
         EXPECT_STREQ(r.szUrl, "rtsp://192.168.218.10:554/live");
         EXPECT_STREQ(r.szVersion, "RTSP/1.0");
     }},
    {"OptionsLfOnly", 0,
     [](const vx_rtsp_request_t& r) {
         EXPECT_EQ(r.enMethod, VX_RTSP_METHOD_OPTIONS);
         EXPECT_EQ(r.s32CSeq, 3);
     }},
    {"Announce", -1, [](const vx_rtsp_request_t& r) { EXPECT_EQ(r.enMethod, 0); }},
    {"LowerCasePlay", 0, [](const vx_rtsp_request_t& r) { EXPECT_EQ(r.enMethod, 6); }},
    {"PlayX", 0, [](const vx_rtsp_request_t& r) { EXPECT_EQ(r.enMethod, 6); }},
    {"Rtsp2", -1,
     [](const vx_rtsp_request_t& r) {
         // The version is refused only after the record has been filled: method, version text and
         // CSeq can all be read after the -1. The CSeq is what vx_rtsp_parser_replay_error needs
         // as its last argument to answer such a request.
         EXPECT_EQ(r.enMethod, VX_RTSP_METHOD_OPTIONS);
         EXPECT_STREQ(r.szVersion, "RTSP/2.0");
         EXPECT_EQ(r.s32CSeq, 7);
     }},
    {"SetupInterleaved", 0,
     [](const vx_rtsp_request_t& r) {
         const vx_rtsp_transport_t& t = only(r);
         EXPECT_EQ(t.enTransport, VX_RTSP_TRANSPORT_RTP);
         EXPECT_EQ(t.enLowerTransport, VX_RTSP_LOWER_TRANSPORT_TCP);
         EXPECT_EQ(t.s32InterleavedMin, 0);
         EXPECT_EQ(t.s32InterleavedMax, 1);
     }},
    {"SetupClientPorts", 0,
     [](const vx_rtsp_request_t& r) {
         const vx_rtsp_transport_t& t = only(r);
         EXPECT_EQ(t.enLowerTransport, VX_RTSP_LOWER_TRANSPORT_UDP);
         EXPECT_EQ(t.s32ClientPortMin, 5000);
         EXPECT_EQ(t.s32ClientPortMax, 5001);
     }},
    {"SetupClientPort", 0,
     [](const vx_rtsp_request_t& r) {
         const vx_rtsp_transport_t& t = only(r);
         EXPECT_EQ(t.enLowerTransport, VX_RTSP_LOWER_TRANSPORT_UDP);
         // A single port instead of a range fills both ends, so minimum and maximum are both 5000
         // and not 5000 and 5001.
         EXPECT_EQ(t.s32ClientPortMin, 5000);
         EXPECT_EQ(t.s32ClientPortMax, 5000);
     }},
    {"SetupMulticast", 0,
     [](const vx_rtsp_request_t& r) {
         const vx_rtsp_transport_t& t = only(r);
         EXPECT_EQ(t.enLowerTransport, VX_RTSP_LOWER_TRANSPORT_UDP_MULTICAST);
         EXPECT_EQ(t.s32Ttl, 16);
         EXPECT_EQ(t.s32PortMin, 3456);
         EXPECT_EQ(t.s32PortMax, 3457);
         EXPECT_EQ(t.s32ModeRecord, 1);
         // Fatal on purpose: the cast below is meaningful only when the storage holds an IPv4
         // address.
         ASSERT_EQ(t.stDestination.ss_family, AF_INET);
         const sockaddr_in& destination = reinterpret_cast<const sockaddr_in&>(t.stDestination);
         EXPECT_EQ(ntohl(destination.sin_addr.s_addr), 0xE0020001u);
     }},
    // A host name is never looked up: the destination stays unset.
    {"SetupDestinationName", 0,
     [](const vx_rtsp_request_t& r) {
         const vx_rtsp_transport_t& t = only(r);
         EXPECT_EQ(t.stDestination.ss_family, 0);
         EXPECT_STREQ(t.szSource, "192.168.218.10");
         EXPECT_EQ(t.s32ClientPortMin, 5000);
     }},
    {"SetupThreeTransports", 0,
     [](const vx_rtsp_request_t& r) {
         // Fatal because entries 0 and 1 are read next. Their order counts: the TCP transport
         // comes first and the UDP one second.
         ASSERT_EQ(r.s32TransportCount, 2);
         EXPECT_EQ(r.astTransports[0].enLowerTransport, VX_RTSP_LOWER_TRANSPORT_TCP);
         EXPECT_EQ(r.astTransports[1].enLowerTransport, VX_RTSP_LOWER_TRANSPORT_UDP);
         EXPECT_EQ(r.astTransports[1].s32ClientPortMin, 5000);
         EXPECT_EQ(r.astTransports[1].s32ClientPortMax, 5001);
     }},
    {"PlaySession", 0,
     [](const vx_rtsp_request_t& r) {
         EXPECT_STREQ(r.szSessionId, "1a2b3c4d");
         EXPECT_EQ(r.s32Timeout, 60);
         // Range times are kept in microseconds, so 500000 is half a second. The open end becomes
         // VX_RTSP_NO_VALUE and does not make the request fail.
         EXPECT_EQ(r.s64RangeStart, 500000);
         EXPECT_EQ(r.s64RangeEnd, VX_RTSP_NO_VALUE);
     }},
    {"PlayRange", 0,
     [](const vx_rtsp_request_t& r) {
         // Hours, minutes and seconds add up to 3723 s, and with the quarter second to 3723250000
         // microseconds. That is beyond a 32-bit int, so the LL is needed to keep the
         // multiplication from overflowing.
         EXPECT_EQ(r.s64RangeStart, (3600 + 2 * 60 + 3) * 1000000LL + 250000);
         // The end, 5 s, lies before the start at 3723.25 s, and the request is still accepted:
         // the parser stores both without comparing them.
         EXPECT_EQ(r.s64RangeEnd, 5000000);
         EXPECT_EQ(r.s32Timeout, 0);
     }},
    {"PlayRangeMinutes", 0,
     [](const vx_rtsp_request_t& r) {
         // A range that yields no usable times leaves both ends at VX_RTSP_NO_VALUE, yet the
         // request itself still parses with 0.
         EXPECT_EQ(r.s64RangeStart, VX_RTSP_NO_VALUE);
         EXPECT_EQ(r.s64RangeEnd, VX_RTSP_NO_VALUE);
     }},
    {"CSeqTooLarge", 0, [](const vx_rtsp_request_t& r) { EXPECT_EQ(r.s32CSeq, INT_MAX); }},
    {"GetParameter", 0,
     [](const vx_rtsp_request_t& r) {
         EXPECT_EQ(r.enMethod, VX_RTSP_METHOD_GET_PARAMETER);
         EXPECT_EQ(r.s32ContentLength, 10);
     }},
    {"Headers", 0,
     [](const vx_rtsp_request_t& r) {
         EXPECT_EQ(r.enMethod, VX_RTSP_METHOD_SET_PARAMETER);
         EXPECT_STREQ(r.szServer, "Player/1.0");
         EXPECT_STREQ(r.szLocation, "rtsp://192.168.218.11/live");
         EXPECT_STREQ(r.szRealChallenge, "0123456789abcdef");
         EXPECT_EQ(r.s32Notice, 2101);
         EXPECT_STREQ(r.szContentType, "text/parameters");
     }},
};

INSTANTIATE_TEST_SUITE_P(Requests, Parse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

// A refused method leaves the response buffer alone. The fill has no terminating NUL, so the
// string is built from an explicit 8 bytes.
TEST(ParseRequest, RefusedMethodComposesNothing)
{
    Session session;
    EXPECT_EQ(session.parse(rtspRequest("Announce")), -1);
    EXPECT_EQ(std::string(session.response, 8), "xxxxxxxx");
}

// Compares the whole captured output, so one further printed line would fail it too. The quotes in
// the message are empty because nothing follows the dash of the range.
TEST(ParseRequest, OpenRangeEndIsReportedOnStandardOutput)
{
    Session session;
    testing::internal::CaptureStdout();
    session.parse(rtspRequest("PlaySession"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RTSP Parser]Failed to parse interval end specification ''\n");
}

TEST(ParseRequest, VersionRefusalIsLogged)
{
    // The capture has to exist before the parse, since it is the parse that writes the log line.
    vxtest::LogCapture log;
    Session session;
    session.parse(rtspRequest("Rtsp2"));
    EXPECT_TRUE(
        log.contains("rtsp.parser", log4cplus::ERROR_LOG_LEVEL, "[RTSP Parser] rtsp version !!!"));
}

// The record lives as long as the session: what a later request does not say stays.
TEST(ParseRequest, RecordKeepsWhatALaterRequestLeavesOut)
{
    Session session;
    ASSERT_EQ(session.parse(rtspRequest("SetupClientPorts")), 0);
    ASSERT_EQ(session.parse(rtspRequest("PlaySession")), 0);
    // This request has a request line and no headers, so the CSeq, session and transport checked
    // below were all set by the two before it. Code that reads the record cannot tell such a kept
    // value from a fresh one.
    ASSERT_EQ(session.parse("PLAY rtsp://192.168.218.10/live/ RTSP/1.0\r\n\r\n"), 0);
    EXPECT_EQ(session.request->enMethod, VX_RTSP_METHOD_PLAY);
    EXPECT_EQ(session.request->s32CSeq, 6);
    EXPECT_STREQ(session.request->szSessionId, "1a2b3c4d");
    EXPECT_EQ(session.request->s32TransportCount, 1);
    EXPECT_EQ(session.request->astTransports[0].s32ClientPortMin, 5000);
}

TEST(ParseRequest, LongWordsAreCutToTheirFields)
{
    Session session;
    // The URL is 22 + 2000 = 2022 characters and is cut to 1023; the session's 100 and the
    // server's 200 are each cut to 63. The parse still returns 0, so an overlong word is shortened
    // and not refused.
    const std::string url = "rtsp://192.168.218.10/" + std::string(2000, 'u');
    const std::string session_id(100, 's');
    ASSERT_EQ(session.parse("DESCRIBE " + url + " RTSP/1.0\r\nSession: " + session_id +
                            "\r\nServer: " + std::string(200, 'v') + "\r\n\r\n"),
              0);
    EXPECT_EQ(std::strlen(session.request->szUrl), size_t(1023));
    EXPECT_EQ(std::strlen(session.request->szSessionId), size_t(63));
    EXPECT_EQ(std::strlen(session.request->szServer), size_t(63));
}

// ---- completeness ----

struct CompletenessCase {
    const char* name;
    std::string text;
    // 0 for a complete message, -1 otherwise. The -1 does not always mean that more bytes would
    // help: LeadingEmptyLine already ends in a blank line and still gets it.
    int result;
};

void PrintTo(const CompletenessCase& c, std::ostream* out)
{
    *out << c.name;
}

class Completeness : public testing::TestWithParam<CompletenessCase> {};

TEST_P(Completeness, Check)
{
    const CompletenessCase& c = GetParam();
    EXPECT_EQ(vx_rtsp_parser_full_msgvalid(c.text.data(), int(c.text.size())), c.result);
}

// Announces a 10-byte body without including it. With 5 bytes appended the message is incomplete,
// with 10 it is complete.
const std::string kBodyHead =
    "SET_PARAMETER rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 10\r\n\r\n";

// LengthInAnyCase has 2 of its 4 body bytes, so -1 proves that the lower-case header was honoured;
// ignored, it would give 0. HugeLength does not fit a 32-bit int and must not wrap into a small
// length that 2 bytes satisfy. InterleavedHead stops after the '$' and the channel, before the two
// length bytes.
INSTANTIATE_TEST_SUITE_P(
    Messages, Completeness,
    testing::Values(
        CompletenessCase{"CrLf", "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n", 0},
        CompletenessCase{"LfOnly", "OPTIONS * RTSP/1.0\nCSeq: 2\n\n", 0},
        CompletenessCase{"LfOnlyOneLineEnd", "OPTIONS * RTSP/1.0\nCSeq: 2\n", -1},
        CompletenessCase{"NoBlankLine", "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n", -1},
        CompletenessCase{"LineCutShort", "OPTIONS * RTSP/1.0\r\nCSeq: 2", -1},
        CompletenessCase{"LeadingEmptyLine", "\r\nOPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n", -1},
        CompletenessCase{"BodyHalfArrived", kBodyHead + "12345", -1},
        CompletenessCase{"BodyArrived", kBodyHead + "1234567890", 0},
        CompletenessCase{"LengthInAnyCase",
                         "SET_PARAMETER * RTSP/1.0\r\ncontent-length: 4\r\n\r\nab", -1},
        CompletenessCase{"HugeLength",
                         "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 99999999999\r\n\r\nab", -1},
        CompletenessCase{"Interleaved", rtspRequest("Interleaved"), 0},
        CompletenessCase{"InterleavedHead", std::string("$\x01", 2), -1}),
    [](const testing::TestParamInfo<CompletenessCase>& info) {
        return std::string(info.param.name);
    });

// ---- responses: golden text on the fake clock (2026-01-01 00:00:00 UTC, a Thursday) ----

const char* const kDate = "Date: Thu, 01 Jan 2026 00:00:00 GMT\r\n";

// This text is 407 bytes long, the Content-Length that the DESCRIBE head states, so a change here
// needs that number changed too. In config=1190 the bits are 00010 0011 0010 000: AAC LC, index 3
// for 48000 Hz, 2 channels, which has to agree with kServerAudio.
const char* const kServerSdp =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=vevezuriduror\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
    "a=control:*\r\na=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96\r\nb=AS:256\r\na=rtpmap:96 h264/90000\r\n"
    "a=fmtp:96 packetization-mode=1\r\na=control:track0\r\n"
    "m=audio 0 RTP/AVP 97\r\nb=AS:48\r\na=rtpmap:97 mpeg4-generic/48000/2\r\n"
    "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
    "indexdeltalength=3;config=1190\r\na=control:track1\r\n";

// The 2048 comes out as b=AS:256, an eighth of it. The null pointer means no parameter text; in
// OtherMediaSections that member is copied into the fmtp line.
const vx_rtsp_sdp_video_t kServerVideo = {96, 2048, nullptr};
const vx_rtsp_sdp_audio_t kServerAudio = {97, 48000, 2};

struct ResponseCase {
    const char* name;
    std::string golden;
    // Composes into the buffer for the request (CSeq 3, session 1a2b3c4d); the length.
    std::function<int(vx_rtsp_request_t&, char*, int)> compose;
    // Passed to the composer as the limit. GoldenText allocates 16 bytes more to catch writes
    // beyond it.
    int size;  // of the buffer
};

void PrintTo(const ResponseCase& c, std::ostream* out)
{
    *out << c.name;
}

vx_rtsp_transport_t udpTransport()
{
    vx_rtsp_transport_t t = {};
    t.enLowerTransport = VX_RTSP_LOWER_TRANSPORT_UDP;
    t.s32ClientPortMin = 5000;
    t.s32ClientPortMax = 5001;
    return t;
}

vx_rtsp_transport_t tcpTransport()
{
    vx_rtsp_transport_t t = {};
    t.enLowerTransport = VX_RTSP_LOWER_TRANSPORT_TCP;
    t.s32InterleavedMin = 2;
    t.s32InterleavedMax = 3;
    return t;
}

// Appears in the UDP answer as server_port=18888-18889. The TCP case passes it as well, and its
// golden text has no ports.
const uint16_t kServerPorts[2] = {18888, 18889};

// The order of these cases is relied on: TsharkReadsEachResponse lists its status codes in the
// same order and takes row 7 for DescribeServer. Insert or move a case only together with those.
std::vector<ResponseCase> responseCases()
{
    // Content-Base is the request's URL with a slash added. The fixture's URL has none at its end.
    const std::string describeHead = std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") + kDate +
                                     "Content-Base: rtsp://192.168.218.10/live/\r\n"
                                     "Content-Type: application/sdp\r\nContent-Length: 407\r\n\r\n";
    return {
        {"Options",
         "RTSP/1.0 200 OK\r\nCSeq: 3\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n",
         [](vx_rtsp_request_t& r, char* b, int s) { return vx_rtsp_parser_options(&r, b, s); },
         VX_RTSP_MSG_SIZE},
        {"VersionNotSupported",
         std::string("RTSP/1.0 505 RTSP Version not Supported\r\nCSeq: 3\r\n") + kDate + "\r\n",
         [](vx_rtsp_request_t&, char* b, int s) {
             // The error composer returns 0 for success and not a length, so the length is
             // measured here to fit what GoldenText compares.
             return vx_rtsp_parser_replay_error(b, s, 505, 3) == 0 ? int(std::strlen(b)) : -1;
         },
         VX_RTSP_MSG_SIZE},
        {"UnknownCode", std::string("RTSP/1.0 999 Unknown Error\r\nCSeq: 3\r\n") + kDate + "\r\n",
         [](vx_rtsp_request_t&, char* b, int s) {
             return vx_rtsp_parser_replay_error(b, s, 999, 3) == 0 ? int(std::strlen(b)) : -1;
         },
         VX_RTSP_MSG_SIZE},
        {"SetupUdp",
         std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") + kDate +
             "Session: 1a2b3c4d\r\n"
             "Transport:RTP/AVP/UDP;unicast;client_port=5000-5001;server_port=18888-18889\r\n\r\n",
         [](vx_rtsp_request_t& r, char* b, int s) {
             const vx_rtsp_transport_t t = udpTransport();
             return vx_rtsp_parser_setup(&r, &t, kServerPorts, b, s);
         },
         VX_RTSP_MSG_SIZE},
        {"SetupTcp",
         std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") + kDate +
             "Session: 1a2b3c4d\r\nTransport:RTP/AVP/TCP;interleaved=2-3\r\n\r\n",
         [](vx_rtsp_request_t& r, char* b, int s) {
             const vx_rtsp_transport_t t = tcpTransport();
             return vx_rtsp_parser_setup(&r, &t, kServerPorts, b, s);
         },
         VX_RTSP_MSG_SIZE},
        {"Play",
         std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") + kDate + "Session: 1a2b3c4d\r\n\r\n",
         [](vx_rtsp_request_t& r, char* b, int s) { return vx_rtsp_parser_play(&r, b, s); },
         VX_RTSP_MSG_SIZE},
        {"Teardown",
         std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") + kDate + "Session: 1a2b3c4d\r\n\r\n",
         [](vx_rtsp_request_t& r, char* b, int s) { return vx_rtsp_parser_teardown(&r, b, s); },
         VX_RTSP_MSG_SIZE},
        {"DescribeServer", describeHead + kServerSdp,
         [](vx_rtsp_request_t& r, char* b, int s) {
             return vx_rtsp_parser_describe(&r, b, s, &kServerVideo, &kServerAudio);
         },
         VX_RTSP_MSG_SIZE},
        // 63 characters and the terminating NUL.
        {"DescribeCutAt64", describeHead.substr(0, 63),
         [](vx_rtsp_request_t& r, char* b, int s) {
             // A response that does not fit is cut, and the call returns the 63 characters stored,
             // not the length the full text would have had. The status line (17), CSeq (9) and
             // Date (37) add up to exactly 63, so the cut falls right after the Date line.
             return vx_rtsp_parser_describe(&r, b, s, &kServerVideo, &kServerAudio);
         },
         64},
    };
}

class Respond : public testing::TestWithParam<ResponseCase> {
protected:
    // Sets up the request every composer answers. The CSeq, URL and session must match the golden
    // texts, which spell them out.
    Respond()
    {
        std::memset(&m_request, 0, sizeof(m_request));
        m_request.s32CSeq = 3;
        std::strcpy(m_request.szUrl, "rtsp://192.168.218.10/live");
        std::strcpy(m_request.szSessionId, "1a2b3c4d");
    }

    vxtest::FakeClock m_clock;
    vx_rtsp_request_t m_request;
};

TEST_P(Respond, GoldenText)
{
    const ResponseCase& c = GetParam();
    // The 16 extra bytes keep their 'x' unless a composer writes past the size it was given; the
    // last check looks at them.
    std::vector<char> buffer(size_t(c.size) + 16, 'x');
    const int length = c.compose(m_request, buffer.data(), c.size);
    // Fatal because the length is used as a size and an index below, where a -1 would turn into a
    // huge number.
    ASSERT_EQ(length, int(c.golden.size()));
    EXPECT_EQ(std::string(buffer.data(), size_t(length)), c.golden);
    // For DescribeCutAt64 this is index 63, the last byte inside the limit.
    EXPECT_EQ(buffer[size_t(length)], '\0');
    EXPECT_EQ(std::string(buffer.data() + c.size, 16), std::string(16, 'x')) << "past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Responses, Respond, testing::ValuesIn(responseCases()),
                         [](const testing::TestParamInfo<ResponseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RespondDate, NamesAreEnglishAtAnyTime)
{
    // The weekday and month differ from those of kDate, and hour, minute and second are three
    // different non-zero numbers, so a fixed name or swapped fields would show.
    vxtest::FakeClock clock(1000, 1798485694);  // 2026-12-28 19:21:34 UTC, a Monday
    char buffer[256];
    ASSERT_EQ(vx_rtsp_parser_replay_error(buffer, sizeof(buffer), 454, 12), 0);
    EXPECT_STREQ(buffer,
                 "RTSP/1.0 454 Session Not Found\r\nCSeq: 12\r\n"
                 "Date: Mon, 28 Dec 2026 19:21:34 GMT\r\n\r\n");
}

TEST(RespondSdp, OtherMediaSections)
{
    vxtest::FakeClock clock;
    vxtest::LogCapture log;
    vx_rtsp_request_t request = {};
    // 265 is too large for RTP's 7-bit payload type, so the SDP announces 96 instead. The rate of
    // 4096 becomes 512, and the string goes into the fmtp line as it stands.
    const vx_rtsp_sdp_video_t h265 = {265, 4096, "sprop-vps=QAEMAf//"};
    const vx_rtsp_sdp_audio_t pcma = {8, 8000, 1};
    char buffer[VX_RTSP_MSG_SIZE];
    ASSERT_GT(vx_rtsp_parser_describe(&request, buffer, sizeof(buffer), &h265, &pcma), 0);
    const std::string text = buffer;
    // Searches only for the media sections; the session lines above them are already covered by
    // DescribeServer.
    EXPECT_NE(text.find("m=video 0 RTP/AVP 96\r\nb=AS: 512\r\na=rtpmap:96 h265/90000\r\n"
                        "a=fmtp:96 sprop-vps=QAEMAf//\r\na=control:track0\r\n"
                        "m=audio 0 RTP/AVP 8\r\nb=AS:8\r\na=rtpmap:8 PCMA/8000\r\n"
                        "a=control:track1\r\n"),
              std::string::npos)
        << text;

    // Audio alone is track 0; a video payload type without a template gives no section.
    const vx_rtsp_sdp_video_t unknown = {33, 2048, nullptr};
    // Payload type 0 is PCMU, a real codec, so a zero here must not be taken for absent audio.
    const vx_rtsp_sdp_audio_t pcmu = {0, 8000, 1};
    ASSERT_GT(vx_rtsp_parser_describe(&request, buffer, sizeof(buffer), &unknown, &pcmu), 0);
    const std::string audioOnly = buffer;
    EXPECT_EQ(audioOnly.find("m=video"), std::string::npos);
    EXPECT_NE(audioOnly.find("a=rtpmap:0 PCMU/8000\r\na=control:track0\r\n"), std::string::npos);
    // The unknown video type is logged as an error although the call succeeds and describes the
    // audio alone.
    EXPECT_TRUE(log.contains("rtsp.parser", log4cplus::ERROR_LOG_LEVEL, "no found payload type!"));
}

TEST(RespondArguments, NullArgumentsAreRefused)
{
    vx_rtsp_request_t request = {};
    char buffer[64];
    const vx_rtsp_transport_t transport = udpTransport();
    EXPECT_EQ(vx_rtsp_parser_options(nullptr, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(vx_rtsp_parser_describe(&request, nullptr, 64, nullptr, nullptr), -1);
    EXPECT_EQ(vx_rtsp_parser_setup(&request, nullptr, kServerPorts, buffer, 64), -1);
    // A buffer size of 0 is refused like a null pointer.
    EXPECT_EQ(vx_rtsp_parser_play(&request, buffer, 0), -1);
    EXPECT_EQ(vx_rtsp_parser_teardown(nullptr, buffer, 64), -1);
    // The transport is valid here, so the missing server ports are what gets refused.
    EXPECT_EQ(vx_rtsp_parser_setup(&request, &transport, nullptr, buffer, 64), -1);
    EXPECT_EQ(vx_rtsp_parser_replay_error(nullptr, 64, 500, 1), -1);
    EXPECT_EQ(vx_rtsp_parser_request(&request, nullptr, 10, buffer, 64), -1);
}

// tshark reads every golden response as an RTSP response from the server's port, with its
// status code, and the session description in the DESCRIBE's body.
TEST(RespondCapture, TsharkReadsEachResponse)
{
    if (streamtest::tsharkPath().empty())
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    vxtest::BoxRoot box;
    std::vector<streamtest::CapturedPacket> packets;
    std::vector<std::string> names;
    // Feeds tshark the hand-written texts and not composed output. GoldenText ties the composers
    // to the same texts, so the two tests together cover what the composers send.
    for (const ResponseCase& c : responseCases()) {
        // Port 554 is RTSP's registered port, which is how tshark knows which protocol to decode.
        packets.push_back({true, 554, 40000, streamtest::Bytes(c.golden.begin(), c.golden.end())});
        names.push_back(c.name);
    }
    const std::string capture = box.path("/tmp/rtsp.pcap");
    ASSERT_TRUE(streamtest::writeCapture(capture, packets));
    // With reassembly on, tshark could hold back the DESCRIBE that was cut before its blank line
    // and wait for more. Switched off, each packet is read by itself and gives its own row.
    const auto rows = streamtest::tsharkRows(
        capture, {"rtsp.status", "rtsp.response", "sdp.media", "sdp.media_attr"},
        "-o tcp.desegment_tcp_streams:FALSE");
    // Fatal because the loop and the checks on row 7 index into the rows.
    ASSERT_EQ(rows.size(), packets.size());
    const std::vector<std::string> statuses = {"200", "505", "999", "200", "200",
                                               "200", "200", "200", "200"};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], statuses[i]) << names[i];
        EXPECT_NE(rows[i][1].find("RTSP/1.0 " + statuses[i]), std::string::npos) << names[i];
    }
    // Row 7 is DescribeServer, the one case that carries a whole SDP body; the cut one after it
    // ends inside the headers.
    EXPECT_EQ(rows[7][2], "video 0 RTP/AVP 96,audio 0 RTP/AVP 97");
    EXPECT_NE(rows[7][3].find("rtpmap:97 mpeg4-generic/48000/2"), std::string::npos) << rows[7][3];
    EXPECT_NE(rows[7][3].find("control:track1"), std::string::npos) << rows[7][3];
}

}  // namespace
