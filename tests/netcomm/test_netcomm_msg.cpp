// The transmitter-receiver message bodies: JSON answers against golden texts written by hand,
// which jq (-cS) and the independent peer (tests/peers/messages.py) reproduce byte for byte;
// binary records against golden bytes written by hand from their offsets; how a body is read
// (JSON first, binary when it does not parse), and which ids the transmitter's managers take.
#include "ChannelList.h"
#include "GoldenBytes.h"
#include "HostTool.h"
#include "LogCapture.h"
#include "vx_netcomm_msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using vxtest::Hex;
using vxtest::LogCapture;
using vxtest::Unhex;

// The logger name handed to vx_msg_read, and the one LogCapture is asked about afterwards. Both
// sides must use the same name, or the checks on log lines would look in the wrong place.
const char* const kLogger = "sys.netcomm5gmng";

// Turns decoded bytes into text, so that the peer's hex output can be compared with a golden
// string after Unhex.
std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Thirteen channels, as many as the JSON template has non-zero entries (1 to 13). Filling them
// therefore replaces all of those entries, and the golden texts show 11 zeros behind them, up to
// the 24 places of the list.
const std::vector<int32_t> k5GChannels = {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165};

// ---- golden JSON answers -----------------------------------------------------------------

struct JsonAnswer {
    // Shown through SCOPED_TRACE, so a failed comparison names its case.
    std::string name;
    std::string peerMessage;  // the peer's name of the message
    // Dumped while the table is built, so it no longer depends on the struct it came from.
    std::string body;         // the firmware's body
    // A whole JSON object with its braces. "{}" leaves the peer's template as it is.
    std::string peerValues;   // what the answer fills, for the peer to start from its template
    std::string golden;       // written by hand
};

// Builds the answer that the three keepalive cases share. It leaves autoChangeChnStatus,
// u8CamStat, u8Interlaced and transInfo untouched, so the 5 GHz case shows their template values
// and the 2.4 GHz cases set what they need on top. Most values differ from the template, so an
// assignment that got lost would show in the golden text. A value changed here must also change in
// k5GFilled and k5GPeerValues.
_vx_json_tx_keepalive_t Keepalive5G()
{
    _vx_json_tx_keepalive_t k;
    k.vidSrcStatus = 1;
    k.viMode = 16;
    k.colorSpace = 2;
    k.quantizationRange = 1;
    k.mcs = 3;
    k.groupId = 5;
    k.channel = 149;
    k.channelInfo.Fill(vxtest::channelList("US", k5GChannels));
    k.sceneMode = 2;
    k.clearLastFrame = 1;
    k.bindSwitch = 1;
    // A character here, but a number in the JSON text: ';' is ASCII 59, which is why the golden
    // texts hold "productType":59.
    k.productType = ';';
    k.streamType = 1;
    k.u8DevNo = 2;
    k.u8TxFocusEnable = 0;
    return k;
}

// The sorted run of keys from bindSwitch to streamType, which is the same in all three cases. It
// has no opening brace and ends in a comma, because autoChangeChnStatus sorts before it and
// transInfo after it; each case adds both ends itself.
const char* const k5GFilled =
    R"("bindSwitch":1,"channel":149,"channelInfo":{"channelList":[36,40,44,48,52,56,60,64,149,)"
    R"(153,157,161,165,0,0,0,0,0,0,0,0,0,0,0],"channelNum":13,"country":"US"},"clearLastFrame":1,)"
    R"("colorSpace":2,"groupId":5,"mcs":3,"productType":59,"quantizationRange":1,"sceneMode":2,)"
    R"("streamType":1,)";
// The values of Keepalive5G() as the peer receives them, in the order they are set and not in key
// order, so the peer has to sort them itself. There are no outer braces and no final comma: a case
// either closes the object directly or appends more members, starting with a comma.
const char* const k5GPeerValues =
    R"("vidSrcStatus":1,"viMode":16,"colorSpace":2,"quantizationRange":1,"mcs":3,"groupId":5,)"
    R"("channel":149,"channelInfo":{"country":"US","channelNum":13,"channelList":[36,40,44,48,)"
    R"(52,56,60,64,149,153,157,161,165,0,0,0,0,0,0,0,0,0,0,0]},"sceneMode":2,"clearLastFrame":1,)"
    R"("bindSwitch":1,"productType":59,"streamType":1,"u8DevNo":2,"u8TxFocusEnable":0)";

// Each case has its own block and a newly constructed struct, so a member that the case does not
// set shows the template's value and nothing from the case before. The initializers follow the
// order of JsonAnswer: name, peer message, dumped body, peer values, golden text.
std::vector<JsonAnswer> JsonAnswers()
{
    std::vector<JsonAnswer> cases;
    {
        // All six members are set, so this text does not depend on the template. The peer values
        // are given in another order than the golden text, so the result also shows that the keys
        // are sorted.
        _vx_json_tx_login_t login;
        login.replyStatus = 0;
        login.productType = ';';
        login.deviceMAC = "A1B2C3D4E5F6";
        login.deviceIP = "192.168.219.20";
        login.deviceNum = 2;
        login.streamType = 1;
        cases.push_back({"LoginAccepted", "login-rsp", vx_json_dump(login),
                         R"({"replyStatus":0,"productType":59,"deviceMAC":"A1B2C3D4E5F6",)"
                         R"("deviceIP":"192.168.219.20","deviceNum":2,"streamType":1})",
                         R"({"deviceIP":"192.168.219.20","deviceMAC":"A1B2C3D4E5F6","deviceNum":2,)"
                         R"("productType":59,"replyStatus":0,"streamType":1})"});
    }
    {
        // A refusal fills status and product type; the rest is the template's, never what an
        // earlier answer left.
        _vx_json_tx_login_t login;
        // Only two members are set. The golden text therefore pins the template of the login
        // answer, whose streamType is 0, while a login request without that key reads as 1 (see
        // kLoginDefaults).
        login.replyStatus = 1;
        login.productType = ';';
        cases.push_back(
            {"LoginRefused", "login-rsp", vx_json_dump(login),
             R"({"replyStatus":1,"productType":59})",
             R"({"deviceIP":"192.168.218.101","deviceMAC":"001A2B3C4D5E","deviceNum":1,)"
             R"("productType":59,"replyStatus":1,"streamType":0})"});
    }
    {
        // The 5 GHz link leaves transInfo as the template holds it: unicast, no SSID, no
        // pass phrase.
        cases.push_back({"Keepalive5G", "keepalive-rsp", vx_json_dump(Keepalive5G()),
                         std::string("{") + k5GPeerValues + "}",
                         std::string(R"({"autoChangeChnStatus":0,)") + k5GFilled +
                             R"("transInfo":{"devMac":"001A2B3C4D5E","passwd":"","ssid":"",)"
                             R"("transMode":0},"u8CamStat":0,"u8DevNo":2,"u8Interlaced":0,)"
                             R"("u8TxFocusEnable":0,"viMode":16,"vidSrcStatus":1})"});
    }
    {
        // Starts from the 5 GHz answer and adds the 2.4 GHz members. The peer gets a transInfo
        // without devMac, yet the golden text has the template's devMac: a nested object must be
        // merged into the template member by member, not put in its place.
        _vx_json_tx_keepalive_t k = Keepalive5G();
        k.autoChangeChnStatus = 1;
        k.u8CamStat = 0;
        k.transInfo.transMode = 0;
        k.transInfo.ssid = "VXN_5G_1234";
        k.transInfo.passwd = "secret5Gpass";
        cases.push_back(
            {"Keepalive24GUnicast", "keepalive-rsp", vx_json_dump(k),
             std::string("{") + k5GPeerValues +
                 R"(,"autoChangeChnStatus":1,"u8CamStat":0,"transInfo":{"transMode":0,)"
                 R"("ssid":"VXN_5G_1234","passwd":"secret5Gpass"}})",
             std::string(R"({"autoChangeChnStatus":1,)") + k5GFilled +
                 R"("transInfo":{"devMac":"001A2B3C4D5E","passwd":"secret5Gpass",)"
                 R"("ssid":"VXN_5G_1234","transMode":0},"u8CamStat":0,"u8DevNo":2,)"
                 R"("u8Interlaced":0,"u8TxFocusEnable":0,"viMode":16,"vidSrcStatus":1})"});
    }
    {
        // Broadcast fills the 5 GHz MAC; no pass phrase goes out.
        _vx_json_tx_keepalive_t k = Keepalive5G();
        // The values 2 and 1 differ from the template's 0, so both members are seen to reach the
        // text. ssid and passwd are not set and stay empty strings; the keys themselves are still
        // written.
        k.autoChangeChnStatus = 2;
        k.transInfo.transMode = 1;
        k.transInfo.devMac = "00E04C88A1B2";
        cases.push_back(
            {"Keepalive24GBroadcast", "keepalive-rsp", vx_json_dump(k),
             std::string("{") + k5GPeerValues +
                 R"(,"autoChangeChnStatus":2,"u8CamStat":0,"transInfo":{"transMode":1,)"
                 R"("devMac":"00E04C88A1B2"}})",
             std::string(R"({"autoChangeChnStatus":2,)") + k5GFilled +
                 R"("transInfo":{"devMac":"00E04C88A1B2","passwd":"","ssid":"","transMode":1},)"
                 R"("u8CamStat":0,"u8DevNo":2,"u8Interlaced":0,"u8TxFocusEnable":0,"viMode":16,)"
                 R"("vidSrcStatus":1})"});
    }
    {
        // The template itself: 24 list entries although the count is 13.
        cases.push_back(
            {"KeepaliveTemplate", "keepalive-rsp", vx_json_dump(_vx_json_tx_keepalive_t()), "{}",
             R"({"autoChangeChnStatus":0,"bindSwitch":0,"channel":0,"channelInfo":{"channelList":)"
             R"([1,2,3,4,5,6,7,8,9,10,11,12,13,0,0,0,0,0,0,0,0,0,0,0],"channelNum":13,)"
             R"("country":"CN"},"clearLastFrame":0,"colorSpace":0,"groupId":0,"mcs":0,)"
             R"("productType":58,"quantizationRange":0,"sceneMode":1,"streamType":1,"transInfo":)"
             R"({"devMac":"001A2B3C4D5E","passwd":"","ssid":"","transMode":0},"u8CamStat":0,)"
             R"("u8DevNo":0,"u8Interlaced":0,"u8TxFocusEnable":0,"viMode":15,"vidSrcStatus":0})"});
    }
    {
        // Five members, all set. devNo is 3 here and negative in the refusal below, so both signs
        // of the number are covered.
        _vx_json_tx_reqstream_t stream;
        stream.reqStatus = 0;
        stream.devNo = 3;
        stream.devMac = "A1B2C3D4E5F6";
        stream.streamType = 1;
        stream.productType = ';';
        cases.push_back(
            {"StreamGranted", "stream-rsp", vx_json_dump(stream),
             R"({"reqStatus":0,"devNo":3,"devMac":"A1B2C3D4E5F6","streamType":1,"productType":59})",
             R"({"devMac":"A1B2C3D4E5F6","devNo":3,"productType":59,"reqStatus":0,"streamType":1})"});
    }
    {
        // devNo must stay signed on its way to the text: -2 has to appear as -2 and not as a large
        // unsigned number. The other three members come from the template, among them product type
        // 58 where the granted answer has 59.
        _vx_json_tx_reqstream_t stream;
        stream.reqStatus = 1;
        stream.devNo = -2;
        cases.push_back(
            {"StreamRefused", "stream-rsp", vx_json_dump(stream), R"({"reqStatus":1,"devNo":-2})",
             R"({"devMac":"001A2B3C4D5E","devNo":-2,"productType":58,"reqStatus":1,"streamType":0})"});
    }
    return cases;
}

// Compares three writers with one golden text: the firmware's dump, jq and the peer. jq is given
// the golden text itself, so its check proves that the text written by hand is already compact and
// in sorted key order. The firmware and the peer each build theirs from the values.
TEST(JsonAnswers, FirmwareJqAndPeerWriteTheGoldenText)
{
    const std::vector<JsonAnswer> cases = JsonAnswers();
    std::vector<std::string> goldens, peerCases;
    for (const JsonAnswer& c : cases) {
        goldens.push_back(c.golden);
        // One line for each case, for example: build login-rsp json
        // {"replyStatus":1,"productType":59}.
        peerCases.push_back("build " + c.peerMessage + " json " + c.peerValues);
    }
    // Each tool is started once with the lines of all cases and is expected to give one line back
    // for each, in the same order; the loop below pairs them by index.
    const std::vector<std::string> jq = vxtest::hostLines("jq -cS .", goldens);
    const std::vector<std::string> peer =
        vxtest::hostLines("/usr/bin/python3 " VX_PEERS_DIR "/messages.py", peerCases);
    // These two must be ASSERTs. With fewer output lines than cases, the loop would read past the
    // end of jq or peer.
    ASSERT_EQ(jq.size(), cases.size()) << "jq is missing: run scripts/setup";
    ASSERT_EQ(peer.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].body, cases[i].golden);
        EXPECT_EQ(jq[i], cases[i].golden);
        // The peer prints its body as hex, so it is decoded before the comparison. The raw line is
        // added to the failure message, because an error text from the peer would not survive the
        // decoding.
        EXPECT_EQ(Text(Unhex(peer[i])), cases[i].golden) << peer[i];
    }
}

// A JSON login holding only address, MAC and product type 59, answered: the keys in byte order,
// product type 59.
TEST(JsonAnswers, LoginOfThreeKeysIsAnsweredInKeyOrder)
{
    // The request has no streamType, so the answer's "streamType":1 is the default of the request
    // struct, copied over below. Address and product type are echoed from the request, while MAC
    // and device number are the answer's own.
    const std::string body =
        R"({"deviceIP":"192.168.218.20","deviceMAC":"A1B2C3D4E5F6","productType":59})";
    _vx_json_rx_login_t request;
    _vx_hip_login binary;
    // An ASSERT, since the answer below is built from the request and would mean nothing if the
    // body had not been read as JSON.
    ASSERT_EQ(vx_msg_read(body.data(), uint32_t(body.size()), &request, &binary, kLogger),
              VX_MSG_FORM_JSON);
    _vx_json_tx_login_t answer;
    answer.replyStatus = 0;
    answer.productType = request.productType;
    answer.deviceMAC = "00E04C112233";
    answer.deviceIP = request.deviceIP;
    answer.deviceNum = 255;
    answer.streamType = request.streamType;
    EXPECT_EQ(vx_json_dump(answer),
              R"({"deviceIP":"192.168.218.20","deviceMAC":"00E04C112233","deviceNum":255,)"
              R"("productType":59,"replyStatus":0,"streamType":1})");
}

// The JSON list has a fixed 24 places. The input is 28 channels, 100 to 127, so the first 24 are
// kept and the last one taken is 100 + 23 = 123. The count is cut as well, so that it never claims
// more entries than the list holds.
TEST(JsonAnswers, MoreThan24ChannelsFillTheListAndCount24)
{
    std::vector<int32_t> channels;
    for (int32_t c = 100; c < 128; ++c)
        channels.push_back(c);
    _vx_json_channel_info_t info;
    info.Fill(vxtest::channelList("JP", channels));
    EXPECT_EQ(info.channelNum, 24);
    EXPECT_EQ(info.country, "JP");
    EXPECT_EQ(info.channelList.front(), 100);
    EXPECT_EQ(info.channelList.back(), 123);

    // A count below zero fills nothing; the entries keep the template's.
    _vx_chnlist_info negative = vxtest::channelList("CN", {});
    // Set by hand, because a list built from a vector cannot have a negative count.
    negative.chnum = -3;
    _vx_json_channel_info_t none;
    none.Fill(negative);
    // The count becomes 0 and does not stay at the template's 13, although the entries behind it
    // are left alone. A reader must go by channelNum and not by the first zero entry.
    EXPECT_EQ(none.channelNum, 0);
    EXPECT_EQ(none.channelList[0], 1);
}

// An address echoed from a binary record may hold any bytes: the answer is still valid JSON.
TEST(JsonAnswers, TextThatIsNoUtf8IsReplaced)
{
    _vx_json_tx_login_t login;
    // The length is given because the two last bytes belong to the address: 8 characters and 2 raw
    // bytes make 10. Neither 0xFF nor 0xFE can occur in UTF-8.
    login.deviceIP = std::string("192.168.\xff\xfe", 10);
    const std::string body = vx_json_dump(login);
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD. It is expected twice, since
    // each bad byte is replaced on its own.
    EXPECT_NE(body.find("192.168.\xef\xbf\xbd\xef\xbf\xbd"), std::string::npos) << body;
    // A second opinion on the result: jq has to parse the body and write the very same bytes back.
    const std::vector<std::string> jq = vxtest::hostLines("jq -cS .", {body});
    ASSERT_EQ(jq.size(), 1u);
    EXPECT_EQ(jq[0], body);
}

// Covers the JSON form and the three binary records that carry a pass phrase, at offsets 226, 74
// and 32. The message id passed in has to match the record, since the log text must know where the
// field lies. If a field is moved or a new record gets a pass phrase, the masking has to follow.
TEST(JsonAnswers, LogTextMasksEveryPassPhrase)
{
    _vx_json_tx_keepalive_t k;
    k.transInfo.passwd = "secret5Gpass";
    const std::string body = vx_json_dump(k);
    const std::string shown =
        vx_msg_log_text(HIP_REQUEST_KEEPALIVE, body.data(), uint32_t(body.size()));
    EXPECT_EQ(shown.find("secret5Gpass"), std::string::npos) << shown;
    // The key stays visible and only its value is replaced, so the log still shows that the member
    // was there.
    EXPECT_NE(shown.find(R"("passwd":"***")"), std::string::npos) << shown;

    _vx_hip_keepalive binary;
    binary.SetText(_vx_hip_keepalive::kPasswd, "secret5Gpass");
    binary.SetText(_vx_hip_keepalive::kSsid, "VXN");
    const std::string hex = vx_msg_log_text(HIP_REQUEST_KEEPALIVE, binary.Data(), binary.kSize);
    // Binary bodies are logged as hex, so the search is for the hex digits of the first three
    // letters. Searching for the plain text would pass even without masking.
    EXPECT_EQ(hex.find(Hex({'s', 'e', 'c'})), std::string::npos) << hex;
    // The SSID must remain readable. This also proves that the record was really dumped, which the
    // negative check above would not notice with an empty text.
    EXPECT_NE(hex.find(Hex({'V', 'X', 'N'})), std::string::npos) << hex;
    // The field is 16 bytes, two hex digits each, so 32 asterisks. The whole field is masked,
    // although the text fills only 12 bytes of it; the length of the pass phrase is not shown
    // either.
    EXPECT_NE(hex.find(std::string(32, '*')), std::string::npos) << hex;

    vx_hip_req_stream stream;
    stream.SetText(vx_hip_req_stream::kPasswd, "secret5Gpass");
    EXPECT_EQ(
        vx_msg_log_text(HIP_REQUEST_STREAM, stream.Data(), stream.kSize).find(Hex({'s', 'e', 'c'})),
        std::string::npos);
    _vx_hip_transmode mode;
    mode.SetText(_vx_hip_transmode::kPasswd, "secret5Gpass");
    EXPECT_EQ(
        vx_msg_log_text(HIP_SET_TRANS_MODE, mode.Data(), mode.kSize).find(Hex({'s', 'e', 'c'})),
        std::string::npos);
}

// ---- golden binary records -----------------------------------------------------------------

// A record of the size, zero but for the pieces (offset, bytes), written from the tables.
struct Piece {
    // Counted from the start of the record, as in the offset tables.
    size_t offset;
    Bytes bytes;
};
// Builds the expected record independently of the record classes, so a wrong offset there cannot
// hide here. Later pieces overwrite earlier ones. A piece must end within size, since std::copy
// does not check the bounds.
Bytes Golden(size_t size, const std::vector<Piece>& pieces)
{
    Bytes record(size, 0);
    for (const Piece& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), record.begin() + long(p.offset));
    return record;
}
// The characters without a terminating NUL. In a golden record the zeros behind a short text come
// from the fill in Golden.
Bytes Chars(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// N is deduced from the record type, so the comparison covers every byte of the record, including
// the ones that no field names.
template <uint32_t N>
Bytes BytesOf(const vx_hip_record<N>& record)
{
    return Bytes(record.Data(), record.Data() + N);
}

// A login request read, then answered in its own record: the channel list of the answer covers
// the request's bytes 171 and 172; the address and the unused tail travel back as they came.
TEST(BinaryRecords, LoginRequestAndAnswer)
{
    // The bytes at 171 and 172 are two signed or unsigned single-byte fields: 0x01 is the stream
    // flag and 0xFB is read as 251 - 256 = -5. The 0x77 at 200 lies in the unused tail and only
    // serves to show that the tail is kept.
    const Bytes request = Golden(203, {{1, {'3'}},
                                       {3, Chars("192.168.219.20")},
                                       {35, Chars("A1B2C3D4E5F6")},
                                       {171, {0x01, 0xFB}},
                                       {200, {0x77}}});
    _vx_hip_login login;
    login.Load(request.data(), uint32_t(request.size()));
    EXPECT_EQ(login.Get(_vx_hip_login::kProductType), '3');
    EXPECT_EQ(login.GetText(_vx_hip_login::kAddr), "192.168.219.20");
    EXPECT_EQ(login.GetText(_vx_hip_login::kMac), "A1B2C3D4E5F6");
    // This field and the group id have to be read before SetChnList is called below, which writes
    // over both. Code that answers in the request's own record must keep to the same order.
    EXPECT_EQ(login.Get(_vx_hip_login::kEnableSendStreamBy2_4G), 1);
    EXPECT_EQ(login.Get(_vx_hip_login::kGroupId), -5);

    // Thirteen 5 GHz channels and twelve made-up ones, 201 to 212. The list entries start at 75
    // with 4 bytes each, so entry 24 lies at 75 + 24 * 4 = 171. Unlike the JSON list, which stops
    // at 24, the binary one takes all 25.
    std::vector<int32_t> channels = k5GChannels;
    for (int32_t c = 1; c <= 12; ++c)
        channels.push_back(200 + c);  // 25 channels: the 25th lies at 171
    login.Set(_vx_hip_login::kStatus, 0);
    login.Set(_vx_hip_login::kProductType, VX_PRODUCT_TYPE_4806);
    login.Set(_vx_hip_login::kDevNo, 0xFF);
    // Replaces the receiver's MAC with the answering side's in the same field. The address at 3 is
    // not set again and must come back unchanged.
    login.SetText(_vx_hip_login::kMac, "00E04C112233");
    login.SetText(_vx_hip_login::kSerial, "SN1234567890");  // cut to its 8 bytes
    login.Set(_vx_hip_login::kVidSrcStatus, 1);
    // Four different bytes, so the golden record shows the byte order: little-endian, 44 33 22 11
    // at offset 63.
    login.Set(_vx_hip_login::kViMode, 0x11223344);
    login.SetChnList(_vx_hip_login::kChnList, vxtest::channelList("US", channels));
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(login),
        Golden(203, {{0, {0x00, '3', 0xFF}},
                     {3, Chars("192.168.219.20")},
                     {35, Chars("00E04C112233")},
                     {51, Chars("SN123456")},
                     {59, {0x01, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
                     {67, {'U', 'S', 0, 0, 25, 0, 0, 0}},
                     {75, {36,  0, 0, 0, 40,  0, 0, 0, 44,  0, 0, 0, 48,  0, 0, 0, 52,  0, 0, 0,
                           56,  0, 0, 0, 60,  0, 0, 0, 64,  0, 0, 0, 149, 0, 0, 0, 153, 0, 0, 0,
                           157, 0, 0, 0, 161, 0, 0, 0, 165, 0, 0, 0, 201, 0, 0, 0, 202, 0, 0, 0,
                           203, 0, 0, 0, 204, 0, 0, 0, 205, 0, 0, 0, 206, 0, 0, 0, 207, 0, 0, 0,
                           208, 0, 0, 0, 209, 0, 0, 0, 210, 0, 0, 0, 211, 0, 0, 0}},
                     {171, {212, 0, 0, 0}},
                     {200, {0x77}}})));
}

TEST(BinaryRecords, KeepaliveRequestAndAnswer)
{
    // Only the fields that a request fills. Numbers are little-endian and the signal strengths are
    // signed: C4 FF FF FF is 0xFFFFFFC4, which is -60.
    const Bytes request = Golden(266, {{4, {149, 0, 0, 0}},
                                       {178, {0xC4, 0xFF, 0xFF, 0xFF}},  // -60 dBm
                                       {182, {0xB5, 0xFF, 0xFF, 0xFF}},  // -75 dBm
                                       {198, Chars("A1B2C3D4E5F6")},
                                       {246, {';'}},
                                       {248, {'3'}}});
    _vx_hip_keepalive k;
    k.Load(request.data(), uint32_t(request.size()));
    EXPECT_EQ(k.Get(_vx_hip_keepalive::kChannel), 149u);
    EXPECT_EQ(k.Get(_vx_hip_keepalive::kWifiSignal2_4), -60);
    EXPECT_EQ(k.Get(_vx_hip_keepalive::kWifiSignal5), -75);
    EXPECT_EQ(k.GetText(_vx_hip_keepalive::kMac), "A1B2C3D4E5F6");
    // Product type at 246 and device type at 248 are separate bytes with different values here, so
    // mixing up the two fields would be noticed.
    EXPECT_EQ(k.Get(_vx_hip_keepalive::kProductType), ';');
    EXPECT_EQ(k.Get(_vx_hip_keepalive::kDeviceType), '3');

    k.Set(_vx_hip_keepalive::kVidSrcStatus, 1);
    // The wide values have four different bytes each, so a wrong byte order or an overlap of
    // neighbours shows. The fields are packed without padding: the one-byte clear flag at 12 puts
    // kViMode at 13, kMcs at 17 and the group id at 21.
    k.Set(_vx_hip_keepalive::kChannel, 0x0A0B0C0D);
    k.Set(_vx_hip_keepalive::kSceneMode, 0x01020304);
    k.Set(_vx_hip_keepalive::kClearLastFrame, 1);
    k.Set(_vx_hip_keepalive::kViMode, 0x21222324);
    k.Set(_vx_hip_keepalive::kMcs, 0x31323334);
    k.Set(_vx_hip_keepalive::kGroupId, -2);
    k.SetChnList(_vx_hip_keepalive::kChnList, vxtest::channelList("CN", {36, 165}));
    k.Set(_vx_hip_keepalive::kTransMode, 0);
    k.SetText(_vx_hip_keepalive::kSsid, "VXN_5G_123456789");    // cut to 12
    k.SetText(_vx_hip_keepalive::kPasswd, "0123456789abcdef");  // fills its 16, no NUL
    k.Set(_vx_hip_keepalive::kColorSpace, 2);
    k.Set(_vx_hip_keepalive::kQuantizationRange, 1);
    k.Set(_vx_hip_keepalive::kAutoChangeChnStatus, 3);
    k.Set(_vx_hip_keepalive::kProductType, VX_PRODUCT_TYPE_4806);
    k.Set(_vx_hip_keepalive::kBindSwitch, 1);
    // What the request held and the answer does not set stays in place: both signals at 178, the
    // MAC at 198 and the device type '3' at 248. The product type at 246 changes from ';' to '3',
    // and the SSID stops at its 12 bytes so that the pass phrase can follow at 226.
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(k),
        Golden(266, {{0, {1,    0, 0,    0,    0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02,
                          0x01, 1, 0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31, 0xFE}},
                     {22, {'C', 'N', 0, 0, 2, 0, 0, 0, 36, 0, 0, 0, 165, 0, 0, 0}},
                     {178, {0xC4, 0xFF, 0xFF, 0xFF, 0xB5, 0xFF, 0xFF, 0xFF}},
                     {198, Chars("A1B2C3D4E5F6")},
                     {214, Chars("VXN_5G_12345")},
                     {226, Chars("0123456789abcdef")},
                     {242, {2, 1, 3, 0, '3', 1, '3'}}})));
    // With 16 characters there is no NUL in the field, and the next byte at 242 is the colour
    // space, 2. GetText must therefore stop at the end of the field and not look for a terminator.
    EXPECT_EQ(k.GetText(_vx_hip_keepalive::kPasswd), "0123456789abcdef");
}

TEST(BinaryRecords, StreamRequestAndAnswer)
{
    // The ports are 16-bit little-endian: 45 9C is 0x9C45, which is 40005. Group id and sink kind
    // start at 1 and 2, so the wider field is not aligned.
    const Bytes request = Golden(90, {{1, {0xFE}},
                                      {2, {0x04, 0x03, 0x02, 0x01}},
                                      {10, Chars("192.168.218.20")},
                                      {26, {0x45, 0x9C}},  // 40005
                                      {28, Chars("192.168.219.20")},
                                      {44, {0x46, 0x9C}},  // 40006
                                      {46, Chars("A1B2C3D4E5F6")}});
    vx_hip_req_stream s;
    s.Load(request.data(), uint32_t(request.size()));
    EXPECT_EQ(s.Get(vx_hip_req_stream::kGroupId), -2);
    EXPECT_EQ(s.Get(vx_hip_req_stream::kSinkKind), 0x01020304u);
    EXPECT_EQ(s.GetText(vx_hip_req_stream::kAddr5G), "192.168.218.20");
    EXPECT_EQ(s.Get(vx_hip_req_stream::kPort5G), 40005);
    EXPECT_EQ(s.GetText(vx_hip_req_stream::kAddr24G), "192.168.219.20");
    EXPECT_EQ(s.Get(vx_hip_req_stream::kPort24G), 40006);

    s.Set(vx_hip_req_stream::kStatus, 0);
    // Lies at 6, directly behind the sink kind, whose bytes 04 03 02 01 must survive the write.
    s.Set(vx_hip_req_stream::kDevNo, 0x0A0B0C0D);
    s.SetText(vx_hip_req_stream::kMac, "00E04C112233");
    s.SetText(vx_hip_req_stream::kSsid, "VXN_5G_1234");
    s.SetText(vx_hip_req_stream::kPasswd, "secret5Gpass");
    // Both addresses and both ports return as the receiver sent them; only its MAC at 46 is
    // replaced. SSID and pass phrase go to 62 and 74, which were zero in the request.
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(s), Golden(90, {{1, {0xFE, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}},
                                {10, Chars("192.168.218.20")},
                                {26, {0x45, 0x9C}},
                                {28, Chars("192.168.219.20")},
                                {44, {0x46, 0x9C}},
                                {46, Chars("00E04C112233")},
                                {62, Chars("VXN_5G_1234")},
                                {74, Chars("secret5Gpass")}})));
}

TEST(BinaryRecords, TransmitterRecords)
{
    // Mode 0 leaves no trace in the bytes, so the golden record lists only SSID and pass phrase;
    // the MAC field stays zero. The broadcast record below is the reverse: mode and MAC filled,
    // both texts zero.
    _vx_hip_transmode unicast;
    unicast.Set(_vx_hip_transmode::kTransMode, 0);
    unicast.SetText(_vx_hip_transmode::kSsid, "VXN_5G_1234");
    unicast.SetText(_vx_hip_transmode::kPasswd, "secret5Gpass");
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(unicast), Golden(48, {{20, Chars("VXN_5G_1234")}, {32, Chars("secret5Gpass")}})));
    _vx_hip_transmode broadcast;
    broadcast.Set(_vx_hip_transmode::kTransMode, 1);
    broadcast.SetText(_vx_hip_transmode::kMac, "00E04C88A1B2");
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(broadcast),
                                           Golden(48, {{0, {1}}, {4, Chars("00E04C88A1B2")}})));

    _vx_vendor_specific_infoframe frame{};
    frame.u8Header = 0x81;
    frame.au8Oui[0] = 0x03;
    frame.au8Oui[1] = 0x0C;
    frame.au8Oui[2] = 0x00;
    // Rising values, so a payload shifted by even one byte would not match. The last one is 0xA0 +
    // 19 = 0xB3.
    for (int i = 0; i < 20; ++i)
        frame.au8Payload[i] = uint8_t(0xA0 + i);
    _vx_hip_trigger trigger;
    trigger.Set(_vx_hip_trigger::kSource, 2);
    trigger.Set(_vx_hip_trigger::kTrigger, 1);
    // The frame is copied behind the two leading bytes: header at 2, the three OUI bytes at 3,
    // payload from 6 to 25. That is 2 + 1 + 3 + 20 = 26, the size of the record.
    trigger.SetInfoframe(frame);
    Bytes payload;
    for (int i = 0; i < 20; ++i)
        payload.push_back(uint8_t(0xA0 + i));
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(trigger), Golden(26, {{0, {2, 1, 0x81, 0x03, 0x0C, 0x00}}, {6, payload}})));
    // Reads the frame back through the record. The last payload byte is also the last byte of the
    // record, so a copy that is one byte short fails here.
    EXPECT_EQ(trigger.GetInfoframe().au8Payload[19], 0xB3);

    _vx_hip_channel channel;
    channel.Set(_vx_hip_channel::kChannel, 149);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(channel), {149, 0, 0, 0}));
}

TEST(BinaryRecords, ReceiverRecords)
{
    _vx_hip_setchannel set;
    // The channel starts at offset 1, not 0, and the record is 37 bytes long, unlike the plain
    // 4-byte channel record of the transmitter.
    set.Set(_vx_hip_setchannel::kChannel, 0x11223344);
    EXPECT_TRUE(
        vxtest::matchesGoldenBytes(BytesOf(set), Golden(37, {{1, {0x44, 0x33, 0x22, 0x11}}})));

    _vx_hip_version version;
    // 51 is the character '3'. Both version texts have 12 bytes, at 1 and 13, which together with
    // this byte make 25.
    version.Set(_vx_hip_version::kProductId, 51);
    version.SetText(_vx_hip_version::kSoftVersion, "V2.1.3.4");
    version.SetText(_vx_hip_version::kHardVersion, "HW-1234567890");  // 13: cut to 12
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        BytesOf(version),
        Golden(25, {{0, {51}}, {1, Chars("V2.1.3.4")}, {13, Chars("HW-123456789")}})));
    EXPECT_EQ(version.GetText(_vx_hip_version::kHardVersion), "HW-123456789");

    // No field is set: the bytes at 1 and 4 have to be there from construction.
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(_vx_hip_version_req()),
                                           Golden(40, {{0, {0x00, 0x01, 0, 0, 0x01}}})));
}

TEST(BinaryRecords, ShortBodyIsZeroExtendedLongOneReadToTheRecordSize)
{
    _vx_hip_keepalive k;
    k.Set(_vx_hip_keepalive::kBindSwitch, 9);  // what the record held before is gone
    // Ends in the middle of a field: four bytes of source status and the first byte of the
    // channel. The missing bytes count as zero, so the channel reads as 36.
    const Bytes shortBody = {1, 0, 0, 0, 36};
    k.Load(shortBody.data(), uint32_t(shortBody.size()));
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(k), Golden(266, {{0, {1, 0, 0, 0, 36}}})));

    Bytes longBody(300, 0x5A);
    _vx_hip_setchannel set;
    set.Load(longBody.data(), uint32_t(longBody.size()));
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(set), Bytes(37, 0x5A)));
    // A null pointer clears the record even though a length is given. The record still held 0x5A
    // from the load before, so the zeros can only come from this call.
    set.Load(nullptr, 10);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(BytesOf(set), Bytes(37, 0)));
}

// ---- reading a body ------------------------------------------------------------------------

struct ReadCase {
    std::string name;
    // A std::string and not a C string, because binary bodies contain NUL bytes.
    std::string body;
    // JSON for a parsed object, DROPPED for JSON that is no object, and BINARY for a body that
    // does not parse.
    VX_MSG_FORM_E form;
    std::string record;  // the JSON record afterwards (its compact text); empty: not checked
};

// What a JSON login request holds before any key is read. The binary and dropped cases expect it
// too: a body that is not taken as a JSON object must leave the JSON record untouched.
const char* const kLoginDefaults =
    R"({"deviceIP":"192.168.218.101","deviceMAC":"001A2B3C4D5E","enableSendStreamBy2_4G":1,)"
    R"("groupId":1,"isUHD60Compatible":1,"productType":58,"streamType":1})";

// Empty on purpose: it only ties the ReadCase parameter to the TEST_P below.
class LoginReading : public testing::TestWithParam<ReadCase> {};

TEST_P(LoginReading, TakesEachKeyOfItsTypeAndWidth)
{
    const ReadCase& c = GetParam();
    // Must exist before vx_msg_read is called, since the dropped line is written during the call.
    LogCapture log;
    _vx_json_rx_login_t request;
    _vx_hip_login binary;
    EXPECT_EQ(vx_msg_read(c.body.data(), uint32_t(c.body.size()), &request, &binary, kLogger),
              c.form);
    if (!c.record.empty()) {
        EXPECT_EQ(vx_json_dump(request), c.record);
    }
    // Checked in both directions: the error line has to appear for a dropped body and must not
    // appear for the others.
    EXPECT_EQ(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "no object dropped"),
              c.form == VX_MSG_FORM_DROPPED);
}

// A key whose value does not fit counts as absent and is never narrowed: cut to 8 bits, 256 would
// become 0 and -129 would become 127, where the defaults 58 and 1 are expected. Texts are cut
// instead, the address to 32 characters and the MAC to 16. Strings with a NUL need their length
// given, or they would end at the first one. In BinaryRecord the "\0" and "3" are separate
// literals, because "\03" would be read as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LoginReading,
    testing::Values(
        ReadCase{"AllKeys",
                 R"({"productType":59,"deviceIP":"192.168.219.20","deviceMAC":"A1B2C3D4E5F6",)"
                 R"("enableSendStreamBy2_4G":0,"streamType":0,"groupId":-7,)"
                 R"("isUHD60Compatible":0,"unknown":[1]})",
                 VX_MSG_FORM_JSON,
                 R"({"deviceIP":"192.168.219.20","deviceMAC":"A1B2C3D4E5F6",)"
                 R"("enableSendStreamBy2_4G":0,"groupId":-7,"isUHD60Compatible":0,)"
                 R"("productType":59,"streamType":0})"},
        ReadCase{"NoKeysGiveTheDefaults", "{}", VX_MSG_FORM_JSON, kLoginDefaults},
        ReadCase{"WrongTypesCountAsAbsent",
                 R"({"productType":"59","deviceIP":5,"deviceMAC":null,)"
                 R"("enableSendStreamBy2_4G":true,"streamType":1.5,"groupId":[2],)"
                 R"("isUHD60Compatible":{}})",
                 VX_MSG_FORM_JSON, kLoginDefaults},
        ReadCase{"OutOfRangeCountsAsAbsent",
                 R"({"productType":256,"groupId":-129,"streamType":-1,)"
                 R"("enableSendStreamBy2_4G":18446744073709551615,)"
                 R"("isUHD60Compatible":-9223372036854775808})",
                 VX_MSG_FORM_JSON, kLoginDefaults},
        ReadCase{"EdgesOfTheWidthsAreTaken", R"({"productType":255,"groupId":-128,"streamType":0})",
                 VX_MSG_FORM_JSON,
                 R"({"deviceIP":"192.168.218.101","deviceMAC":"001A2B3C4D5E",)"
                 R"("enableSendStreamBy2_4G":1,"groupId":-128,"isUHD60Compatible":1,)"
                 R"("productType":255,"streamType":0})"},
        ReadCase{"LongTextsAreCut",
                 R"({"deviceIP":"0123456789012345678901234567890123456789",)"
                 R"("deviceMAC":"A1B2C3D4E5F6A7B8C9"})",
                 VX_MSG_FORM_JSON,
                 R"({"deviceIP":"01234567890123456789012345678901",)"
                 R"("deviceMAC":"A1B2C3D4E5F6A7B8","enableSendStreamBy2_4G":1,"groupId":1,)"
                 R"("isUHD60Compatible":1,"productType":58,"streamType":1})"},
        ReadCase{"NumberIsDropped", "5", VX_MSG_FORM_DROPPED, kLoginDefaults},
        ReadCase{"ArrayIsDropped", "[1,2]", VX_MSG_FORM_DROPPED, kLoginDefaults},
        ReadCase{"CommentIsNoJson", R"({"productType":59} // old)", VX_MSG_FORM_BINARY, ""},
        ReadCase{"TrailingNulIsNoJson", std::string("{}\0", 3), VX_MSG_FORM_BINARY, ""},
        // A binary version answer with empty texts: '3' and zeros, no JSON number.
        ReadCase{"DigitAndNulIsNoJson", std::string("3\0\0", 3), VX_MSG_FORM_BINARY, ""},
        ReadCase{"BinaryRecord",
                 std::string("\0"
                             "3"
                             "\0"
                             "192.168.219.20",
                             17),
                 VX_MSG_FORM_BINARY, kLoginDefaults},
        ReadCase{"EmptyBodyIsAnEmptyBinaryRecord", "", VX_MSG_FORM_BINARY, kLoginDefaults}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Nested objects and the channel list: wrong types and short or long lists.
TEST(KeepaliveAnswerReading, NestedMembersAndTheList)
{
    // The list has 3 + 24 = 27 entries. From index 3 on, the entry at index n is n - 2, so index
    // 23 holds 21 and the values 22 to 24 find no place. transInfo is a number instead of an
    // object, and viMode is 2^32, one more than 32 unsigned bits can hold.
    const std::string body =
        R"({"channelInfo":{"country":"US","channelNum":2,"channelList":[36,"40",165,1,2,3,4,5,6,)"
        R"(7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]},"transInfo":7,"viMode":4294967296})";
    _vx_json_tx_keepalive_t answer;
    _vx_hip_keepalive binary;
    ASSERT_EQ(vx_msg_read(body.data(), uint32_t(body.size()), &answer, &binary, kLogger),
              VX_MSG_FORM_JSON);
    EXPECT_EQ(answer.channelInfo.country, "US");
    // Taken as it was sent; it is not derived from the number of list entries.
    EXPECT_EQ(answer.channelInfo.channelNum, 2);
    // "40" keeps the template's entry; the 24 entries beyond the list's 24 are not read.
    EXPECT_EQ(answer.channelInfo.channelList[0], 36);
    // The template holds 2 at index 1. A bad entry is skipped in place, so 165 stays at index 2
    // and does not move up.
    EXPECT_EQ(answer.channelInfo.channelList[1], 2);
    EXPECT_EQ(answer.channelInfo.channelList[2], 165);
    EXPECT_EQ(answer.channelInfo.channelList[23], 21);
    // A transInfo of the wrong type leaves the whole nested struct at its template values, and the
    // rest of the body is still read.
    EXPECT_EQ(answer.transInfo.transMode, 0);
    EXPECT_EQ(answer.viMode, 15u);
}

// Every JSON request form with no keys gives the parse defaults; every binary one its record.
TEST(RequestReading, DefaultsOfEachRequest)
{
    // Keys sort by byte value, so wifiSignal2_4 comes before wifiSignal_5: '2' is 0x32 and '_' is
    // 0x5F.
    EXPECT_EQ(vx_json_dump(_vx_json_rx_keepalive_t()),
              R"({"channel":0,"devMac":"001A2B3C4D5E","isUHD60Compatible":1,"productType":58,)"
              R"("streamType":1,"u8StreamStatus":0,"wifiSignal2_4":0,"wifiSignal_5":0})");
    // The defaults differ between requests: isUHD60Compatible is 0 here, but 1 in the login and
    // keepalive requests. They should not be merged into one common set.
    EXPECT_EQ(vx_json_dump(_vx_json_rx_reqstream_t()),
              R"({"devMac":"001A2B3C4D5E","groupId":0,"ipAddr":"192.168.218.101",)"
              R"("isUHD60Compatible":0,"port":40004,"productType":58,"streamType":1})");
    EXPECT_EQ(vx_json_dump(_vx_json_rx_setchannel_t()), R"({"channel":0,"productType":58})");
    EXPECT_EQ(vx_json_dump(_vx_json_rx_version_t()),
              R"({"productIDV1":0,"rxHardVersion":"V1.0.0.0","rxSoftVersion":"V1.0.0.0"})");

    // Each binary request of its id.
    const Bytes setBody = Golden(37, {{1, {165, 0, 0, 0}}});
    _vx_json_rx_setchannel_t setJson;
    _vx_hip_setchannel setBinary;
    // The body begins with a zero byte, which no JSON text can do, so it falls through to the
    // binary record.
    ASSERT_EQ(vx_msg_read(setBody.data(), uint32_t(setBody.size()), &setJson, &setBinary, kLogger),
              VX_MSG_FORM_BINARY);
    EXPECT_EQ(setBinary.Get(_vx_hip_setchannel::kChannel), 165u);

    // Starts with 51, the digit '3', which by itself would be a JSON number. The 'V' behind it
    // makes the parse fail, and only for that reason is the body read as binary.
    const Bytes versionBody = Golden(25, {{0, {51}}, {1, Chars("V2.0")}, {13, Chars("H1")}});
    _vx_json_rx_version_t versionJson;
    _vx_hip_version versionBinary;
    ASSERT_EQ(vx_msg_read(versionBody.data(), uint32_t(versionBody.size()), &versionJson,
                          &versionBinary, kLogger),
              VX_MSG_FORM_BINARY);
    EXPECT_EQ(versionBinary.GetText(_vx_hip_version::kSoftVersion), "V2.0");

    const Bytes streamBody = Golden(90, {{10, Chars("192.168.218.20")}});
    _vx_json_rx_reqstream_t streamJson;
    vx_hip_req_stream streamBinary;
    ASSERT_EQ(vx_msg_read(streamBody.data(), uint32_t(streamBody.size()), &streamJson,
                          &streamBinary, kLogger),
              VX_MSG_FORM_BINARY);
    EXPECT_EQ(streamBinary.GetText(vx_hip_req_stream::kAddr5G), "192.168.218.20");

    const Bytes keepaliveBody = Golden(266, {{4, {36}}});
    _vx_json_rx_keepalive_t keepaliveJson;
    _vx_hip_keepalive keepaliveBinary;
    ASSERT_EQ(vx_msg_read(keepaliveBody.data(), uint32_t(keepaliveBody.size()), &keepaliveJson,
                          &keepaliveBinary, kLogger),
              VX_MSG_FORM_BINARY);
    EXPECT_EQ(keepaliveBinary.Get(_vx_hip_keepalive::kChannel), 36u);
}

// An empty body is treated differently by request type: the login above reads it as an empty
// binary record, while a keepalive is dropped with a debug line.
TEST(RequestReading, EmptyKeepaliveIsDropped)
{
    LogCapture log;
    _vx_json_rx_keepalive_t json;
    _vx_hip_keepalive binary;
    EXPECT_EQ(vx_msg_read("", 0, &json, &binary, kLogger), VX_MSG_FORM_DROPPED);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "###### recvData  is null"));
}

// A binary login from a current peer (';') gets no answer; one from an older receiver ('3')
// gets the 203-byte record back with '3'.
TEST(RequestReading, BinaryLoginIsAnsweredUpToProductType9)
{
    // The limit is a comparison of character codes: '9' is 57 and still answered, ':' is 58 and
    // the first that is not. The four values cover both sides of that edge and the two types in
    // use, '3' and ';'.
    for (uint8_t type : {uint8_t(';'), uint8_t(':'), uint8_t('3'), uint8_t('9')}) {
        SCOPED_TRACE(std::string(1, char(type)));
        // A new capture in every round, so a line logged for ';' is not found again when '3' is
        // checked.
        LogCapture log;
        const Bytes body = Golden(203, {{1, {type}}, {3, Chars("192.168.219.20")}});
        _vx_json_rx_login_t json;
        _vx_hip_login binary;
        ASSERT_EQ(vx_msg_read(body.data(), uint32_t(body.size()), &json, &binary, kLogger),
                  VX_MSG_FORM_BINARY);
        const bool answered = type <= '9';
        EXPECT_EQ(vx_hip_login_answered(binary, kLogger), answered);
        EXPECT_EQ(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "######4826 old#######"),
                  !answered);
        if (answered) {
            // The answer always carries '3', whatever the receiver sent. For a login with '9' this
            // is a real change.
            binary.Set(_vx_hip_login::kProductType, VX_PRODUCT_TYPE_4806);
            // The object is exactly as large as the record, with no padding and no further
            // members.
            EXPECT_EQ(sizeof(binary), 203u);
            EXPECT_EQ(binary.Data()[1], '3');
        }
    }
}

// ---- which manager takes which id ----------------------------------------------------------

struct HandlerCase {
    std::string name;
    // Also appears in the expected log line, as lower-case hex.
    uint32_t id;
    // Part of the decision together with the id: 0x61 is taken on 5 GHz with kind 1 but not with
    // 0, and 0x21 with kind 0 but not with 1.
    uint8_t kind;
    // Whether the 2.4 GHz manager takes the message; on5G says the same for the 5 GHz one.
    bool on24G;
    bool on5G;
};

class TransmitterHandlers : public testing::TestWithParam<HandlerCase> {};

TEST_P(TransmitterHandlers, OthersAreLoggedInvalid)
{
    const HandlerCase& c = GetParam();
    char line[32];
    // Must match the firmware's text to the letter. The space at the end matters, since without it
    // 0x2 would also match a line about 0x2a. The longest 32-bit id gives 23 characters and a NUL,
    // which fits into 32.
    snprintf(line, sizeof(line), "invalid cmd:%#x ", c.id);
    for (VX_CTRL_LINK_E link : {VX_CTRL_LINK_24G, VX_CTRL_LINK_5G}) {
        // A logger of the case's own: the line is limited per logger.
        const std::string logger = "test.msg." + c.name + std::to_string(link);
        LogCapture log;
        const bool handled = link == VX_CTRL_LINK_5G ? c.on5G : c.on24G;
        EXPECT_EQ(vx_msg_tx_handles(link, c.id, c.kind, logger.c_str()), handled) << link;
        // The error line and the return value have to agree: a message that is taken must not be
        // logged as invalid, and one that is refused must not vanish silently.
        EXPECT_EQ(log.contains(logger, log4cplus::ERROR_LOG_LEVEL, line), !handled) << link;
    }
}

// Every row runs for both links. Set channel, login and keepalive are taken on both; the stream
// request and the version answer only on 5 GHz; IDR frame, get trigger and change channel only on
// 2.4 GHz. The remaining rows are refused on both. A new id in a manager needs its row here.
INSTANTIATE_TEST_SUITE_P(Ids, TransmitterHandlers,
                         testing::Values(HandlerCase{"SetChannel", 0x18, 0, true, true},
                                         HandlerCase{"Login", 0x21, 0, true, true},
                                         HandlerCase{"LoginAnswer", 0x21, 1, false, false},
                                         HandlerCase{"Keepalive", 0x22, 0, true, true},
                                         HandlerCase{"Stream", 0x2A, 0, false, true},
                                         HandlerCase{"SetTrigger", 0x2D, 1, false, false},
                                         HandlerCase{"SetDevNo", 0x4B, 0, false, false},
                                         HandlerCase{"TransMode", 0x5D, 0, false, false},
                                         HandlerCase{"IdrFrame", 0x5E, 0, true, false},
                                         HandlerCase{"GetTrigger", 0x5F, 0, true, false},
                                         HandlerCase{"ChangeChannel", 0x60, 0, true, false},
                                         HandlerCase{"VersionAnswer", 0x61, 1, false, true},
                                         HandlerCase{"VersionRequest", 0x61, 0, false, false},
                                         HandlerCase{"RequestVersion", 0xFFFF, 0, false, false},
                                         HandlerCase{"Unknown", 0x77, 0, false, false}),
                         [](const testing::TestParamInfo<HandlerCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return info.param.name;
                         });

TEST(TransmitterHandlers, RequestVersionLogsItsId)
{
    LogCapture log;
    const _vx_hip_version_req body;
    // Uses the named constant where the table above has the bare number, so the log line also pins
    // HIP_REQUEST_VERSION to 0xffff.
    EXPECT_FALSE(vx_msg_tx_handles(VX_CTRL_LINK_24G, HIP_REQUEST_VERSION, 0, "test.msg.ffff"));
    EXPECT_TRUE(log.contains("test.msg.ffff", log4cplus::ERROR_LOG_LEVEL, "invalid cmd:0xffff "));
    EXPECT_EQ(sizeof(body), 40u);
}

}  // namespace
