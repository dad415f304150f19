// The transmitter-receiver message bodies against the independent peer
// (tests/peers/messages.py, written from the message tables alone), both ways for every id and
// form: what the firmware builds the peer reads to the case's values and builds byte for byte
// itself, and what the peer builds from them the firmware reads to the same values.
#include "GoldenBytes.h"
#include "HostTool.h"
#include "vx_netcomm_msg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;
using vxtest::Hex;
using vxtest::Unhex;

// Logger name handed to vx_msg_tx_handles in the last test. The peer comparisons above it do not
// use it.
const char* const kLogger = "sys.netcommmng";

// One line a case to the peer; its answer lines.
std::vector<std::string> AskPeer(const std::vector<std::string>& cases)
{
    // Each call runs the script anew with the whole list of cases, so the tests gather their lines
    // first and ask once a round. Answers carry no name and are matched to cases by position,
    // which is why callers compare the two counts before they index.
    return vxtest::hostLines("/usr/bin/python3 " VX_PEERS_DIR "/messages.py", cases);
}

// Built from the byte range and not from a C string, so a zero byte inside a body would be kept
// and not end the text.
std::string Body(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// ---- JSON --------------------------------------------------------------------------------

struct JsonCase {
    // Shown by SCOPED_TRACE when a check of this case fails. The checks sit in one loop, so
    // without it a failure would not tell which record it belongs to.
    std::string name;
    std::string message;  // the peer's name
    std::string body;     // what the firmware builds
    // What the firmware reads from a body: the record's text after reading into its defaults.
    std::function<std::string(const std::string&)> read;
    // Used twice: as the text the firmware's body must equal, and as the argument of the peer's
    // build line. The comparison is of strings, so key order and spacing count, and the text must
    // stay on one line.
    std::string values;  // written by hand, compact with sorted keys
};

// Gives a reader that remembers the record type R, so cases of different records fit one vector.
// Each call reads into a fresh R, so a key the body lacks keeps that record's default, and a body
// that is refused gives "not read", which equals none of the expected JSON texts.
template <typename R>
std::function<std::string(const std::string&)> Reads()
{
    return [](const std::string& body) {
        R record;
        return vx_json_read(body.data(), uint32_t(body.size()), &record) == 1 ? vx_json_dump(record)
                                                                              : "not read";
    };
}

// Each block fills one record, dumps it with the firmware's writer and puts the hand-written text
// beside it. To add a case, the peer must know the message name, and the expected keys must be in
// sorted order.
std::vector<JsonCase> JsonCases()
{
    std::vector<JsonCase> cases;
    {
        _vx_json_rx_login_t r;
        // The character ';' is 59, and the expected text holds it as the number 59, not as a
        // character.
        r.productType = ';';
        r.deviceIP = "192.168.219.20";
        r.deviceMAC = "A1B2C3D4E5F6";
        r.enableSendStreamBy2_4G = 1;
        r.streamType = 1;
        // A negative id must come out as -3 and not as the large unsigned number with the same
        // bits.
        r.groupId = -3;
        r.isUHD60Compatible = 0;
        cases.push_back({"LoginRequest", "login-req", vx_json_dump(r), Reads<_vx_json_rx_login_t>(),
                         R"({"deviceIP":"192.168.219.20","deviceMAC":"A1B2C3D4E5F6",)"
                         R"("enableSendStreamBy2_4G":1,"groupId":-3,"isUHD60Compatible":0,)"
                         R"("productType":59,"streamType":1})"});
    }
    {
        _vx_json_tx_login_t r;
        r.replyStatus = 0;
        r.productType = ';';
        r.deviceMAC = "00E04C112233";
        r.deviceIP = "192.168.218.20";
        r.deviceNum = 255;
        r.streamType = 1;
        cases.push_back({"LoginAnswer", "login-rsp", vx_json_dump(r), Reads<_vx_json_tx_login_t>(),
                         R"({"deviceIP":"192.168.218.20","deviceMAC":"00E04C112233",)"
                         R"("deviceNum":255,"productType":59,"replyStatus":0,"streamType":1})"});
    }
    {
        _vx_json_rx_keepalive_t r;
        r.productType = ';';
        r.wifiSignal2_4 = -61;
        // The smallest 32-bit signed value, written as a subtraction because 2147483648 does not
        // fit an int, so its negation would start from a wider type. The expected text is
        // -2147483648.
        r.wifiSignal_5 = -2147483647 - 1;
        // The largest 32-bit unsigned value: a writer or reader that took this field as signed
        // would give -1 instead.
        r.channel = 4294967295u;
        r.devMac = "A1B2C3D4E5F6";
        r.streamType = 1;
        r.u8StreamStatus = 0;
        r.isUHD60Compatible = 0;
        cases.push_back(
            {"KeepaliveRequest", "keepalive-req", vx_json_dump(r), Reads<_vx_json_rx_keepalive_t>(),
             R"({"channel":4294967295,"devMac":"A1B2C3D4E5F6","isUHD60Compatible":0,)"
             R"("productType":59,"streamType":1,"u8StreamStatus":0,"wifiSignal2_4":-61,)"
             R"("wifiSignal_5":-2147483648})"});
    }
    {
        // This block leaves u8Interlaced, u8TxFocusEnable and transInfo.devMac alone, yet the
        // expected text has 0, 0 and 001A2B3C4D5E for them. The case therefore also pins what the
        // dump gives for fields nobody has set, and a changed default fails here.
        _vx_json_tx_keepalive_t r;
        r.vidSrcStatus = 1;
        r.viMode = 62;
        r.colorSpace = 1;
        r.quantizationRange = 2;
        r.mcs = 4;
        r.groupId = -1;
        r.channel = 36;
        r.autoChangeChnStatus = 1;
        r.channelInfo.country = "EU";
        // Agrees with the loop below, which fills entries 0 to 23 with 100 to 123. The expected
        // text lists exactly these 24 numbers, so change the count, the loop and the text
        // together.
        r.channelInfo.channelNum = 24;
        for (int i = 0; i < 24; ++i)
            r.channelInfo.channelList[i] = 100 + i;
        r.sceneMode = 3;
        r.clearLastFrame = 1;
        // The nested transInfo and channelInfo records become objects inside the body. Their keys
        // are sorted within their own braces, apart from the outer ones.
        r.transInfo.transMode = 0;
        r.transInfo.ssid = "VXN_5G_1234";
        r.transInfo.passwd = "secret5Gpass";
        r.bindSwitch = 1;
        r.productType = ';';
        r.streamType = 1;
        r.u8DevNo = 3;
        r.u8CamStat = 1;
        cases.push_back(
            {"KeepaliveAnswer", "keepalive-rsp", vx_json_dump(r), Reads<_vx_json_tx_keepalive_t>(),
             R"({"autoChangeChnStatus":1,"bindSwitch":1,"channel":36,"channelInfo":)"
             R"({"channelList":[100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,)"
             R"(116,117,118,119,120,121,122,123],"channelNum":24,"country":"EU"},)"
             R"("clearLastFrame":1,"colorSpace":1,"groupId":-1,"mcs":4,"productType":59,)"
             R"("quantizationRange":2,"sceneMode":3,"streamType":1,"transInfo":)"
             R"({"devMac":"001A2B3C4D5E","passwd":"secret5Gpass","ssid":"VXN_5G_1234",)"
             R"("transMode":0},"u8CamStat":1,"u8DevNo":3,"u8Interlaced":0,"u8TxFocusEnable":0,)"
             R"("viMode":62,"vidSrcStatus":1})"});
    }
    {
        _vx_json_rx_reqstream_t r;
        r.groupId = 16;
        r.ipAddr = "192.168.218.20";
        r.port = 40005;
        r.devMac = "A1B2C3D4E5F6";
        // Here streamType is 0 and isUHD60Compatible 1, the reverse of the login request, so a
        // reader that mixed up the two fields would be seen in one case or the other.
        r.streamType = 0;
        r.productType = ';';
        r.isUHD60Compatible = 1;
        cases.push_back({"StreamRequest", "stream-req", vx_json_dump(r),
                         Reads<_vx_json_rx_reqstream_t>(),
                         R"({"devMac":"A1B2C3D4E5F6","groupId":16,"ipAddr":"192.168.218.20",)"
                         R"("isUHD60Compatible":1,"port":40005,"productType":59,"streamType":0})"});
    }
    {
        _vx_json_tx_reqstream_t r;
        r.reqStatus = 0;
        r.devNo = 2;
        r.devMac = "00E04C112233";
        r.streamType = 1;
        r.productType = ';';
        cases.push_back({"StreamAnswer", "stream-rsp", vx_json_dump(r),
                         Reads<_vx_json_tx_reqstream_t>(),
                         R"({"devMac":"00E04C112233","devNo":2,"productType":59,"reqStatus":0,)"
                         R"("streamType":1})"});
    }
    {
        _vx_json_rx_setchannel_t r;
        r.channel = 157;
        r.productType = ';';
        cases.push_back({"SetChannel", "setchannel-req", vx_json_dump(r),
                         Reads<_vx_json_rx_setchannel_t>(), R"({"channel":157,"productType":59})"});
    }
    {
        _vx_json_rx_version_t r;
        r.productIDV1 = 51;
        r.rxSoftVersion = "V2.1.3.4";
        r.rxHardVersion = "HW-12345678";
        cases.push_back({"VersionAnswer", "version-rsp", vx_json_dump(r),
                         Reads<_vx_json_rx_version_t>(),
                         R"({"productIDV1":51,"rxHardVersion":"HW-12345678",)"
                         R"("rxSoftVersion":"V2.1.3.4"})"});
    }
    {
        _vx_json_tx_devno_t r;
        r.u8DevNo = 2;
        cases.push_back({"SetDevNo", "devno", vx_json_dump(r), Reads<_vx_json_tx_devno_t>(),
                         R"({"u8DevNo":2})"});
    }
    return cases;
}

// Every case takes two lines to the peer, a read and then a build, so the answers to case i stand
// at 2 * i and 2 * i + 1. For case 3 these are answers 6 and 7. Both loops rely on this pairing.
TEST(MessagePeer, JsonBodiesBothWays)
{
    const std::vector<JsonCase> cases = JsonCases();
    std::vector<std::string> lines;
    for (const JsonCase& c : cases) {
        // The body goes over as hex, which keeps its quotes and other characters out of the line's
        // own syntax. The build line carries its values as plain JSON at the end.
        lines.push_back("read " + c.message + " json " + Hex(BytesOf(c.body)));
        lines.push_back("build " + c.message + " json " + c.values);
    }
    const std::vector<std::string> answers = AskPeer(lines);
    // An assertion and not an expectation, because the loop below indexes the answers by position
    // and would run past the end of a shorter list.
    ASSERT_EQ(answers.size(), lines.size()) << "python3 is missing: run scripts/setup";
    for (size_t i = 0; i < cases.size(); ++i) {
        const JsonCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Holds the firmware's text against the hand-written one before the peer comes in, so a
        // mistake shared by the firmware and the peer would still show.
        EXPECT_EQ(c.body, c.values);
        EXPECT_EQ(answers[2 * i], c.values) << "the peer reads the firmware's body";
        // The peer answers a build line with hex, so it is turned back into bytes and then into
        // text before the comparison.
        const std::string peerBody = Body(Unhex(answers[2 * i + 1]));
        EXPECT_EQ(peerBody, c.body) << "the peer builds the same body";
        // Closes the circle: the peer's own body, not the firmware's, goes through the firmware's
        // reader and must dump to the same values.
        EXPECT_EQ(c.read(peerBody), c.values) << "the firmware reads the peer's body";
    }
}

// A request of only some keys: the peer and the firmware take the same defaults.
TEST(MessagePeer, DefaultsOfAbsentKeysAgree)
{
    struct Partial {
        std::string message;
        std::string body;
        std::function<std::string(const std::string&)> read;
    };
    // The first case has no keys, so its answer consists of defaults alone; the others mix given
    // keys with absent ones. The last gives a version text of 19 characters, where both sides must
    // also agree on how much of it they keep.
    const std::vector<Partial> cases = {
        {"login-req", "{}", Reads<_vx_json_rx_login_t>()},
        {"login-req", R"({"deviceIP":"192.168.219.22","productType":59})",
         Reads<_vx_json_rx_login_t>()},
        {"keepalive-req", R"({"streamType":1})", Reads<_vx_json_rx_keepalive_t>()},
        {"stream-req", R"({"productType":59})", Reads<_vx_json_rx_reqstream_t>()},
        {"setchannel-req", R"({"productType":59})", Reads<_vx_json_rx_setchannel_t>()},
        {"version-rsp", R"({"rxSoftVersion":"V1.2.3.4-extra-long"})",
         Reads<_vx_json_rx_version_t>()},
    };
    std::vector<std::string> lines;
    for (const Partial& c : cases)
        lines.push_back("read " + c.message + " json " + Hex(BytesOf(c.body)));
    const std::vector<std::string> answers = AskPeer(lines);
    // Here each case has one line, so answer i belongs to case i; the count must hold before the
    // loop indexes by it.
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].message + " " + cases[i].body);
        // The expected text comes from the peer, since no values are written by hand here. The
        // check is that both sides fill the gaps alike, and the texts must agree in key order and
        // spacing too.
        EXPECT_EQ(cases[i].read(cases[i].body), answers[i]);
    }
}

// ---- binary --------------------------------------------------------------------------------

json ChnListValues(const _vx_chnlist_info& list)
{
    // Starts as an explicit array because a default json value is null, which would compare
    // unequal to an empty list.
    json channels = json::array();
    // Takes every slot of the list, not just the first chnum, so leftovers in unused slots are
    // compared as well. The cast makes the numbers unsigned: a slot holding -1 is given as
    // 4294967295.
    for (int32_t c : list.chnlist)
        channels.push_back(uint32_t(c));
    // The country may fill its four bytes with no closing zero, so strnlen stops at 4. "CN"
    // followed by zeros gives length 2.
    return {{"country", std::string(list.country, strnlen(list.country, 4))},
            {"channelNum", uint32_t(list.chnum)},
            {"channelList", channels}};
}

// Every named field of a record, read with the firmware's accessors, under the peer's names.
json ValuesOf(const _vx_hip_login& r)
{
    using L = _vx_hip_login;
    // A braced list of pairs that each start with a string becomes a JSON object. The test
    // compares whole objects, so a key that is misspelt, missing or extra on one side fails it,
    // even when the bytes are right.
    return {{"status", r.Get(L::kStatus)},
            {"productType", r.Get(L::kProductType)},
            {"devNo", r.Get(L::kDevNo)},
            {"deviceIP", r.GetText(L::kAddr)},
            {"deviceMAC", r.GetText(L::kMac)},
            {"serial", r.GetText(L::kSerial)},
            {"vidSrcStatus", r.Get(L::kVidSrcStatus)},
            {"viMode", r.Get(L::kViMode)},
            {"chnList", ChnListValues(r.GetChnList(L::kChnList))},
            {"enableSendStreamBy2_4G", r.Get(L::kEnableSendStreamBy2_4G)},
            {"groupId", r.Get(L::kGroupId)}};
}
// The request and the answer share this record, so one function serves both. The fields that one
// direction does not fill are still listed, and the peer must report them with the same values.
json ValuesOf(const _vx_hip_keepalive& r)
{
    using K = _vx_hip_keepalive;
    return {{"vidSrcStatus", r.Get(K::kVidSrcStatus)},
            {"channel", r.Get(K::kChannel)},
            {"sceneMode", r.Get(K::kSceneMode)},
            {"clearLastFrame", r.Get(K::kClearLastFrame)},
            {"viMode", r.Get(K::kViMode)},
            {"mcs", r.Get(K::kMcs)},
            {"groupId", r.Get(K::kGroupId)},
            {"chnList", ChnListValues(r.GetChnList(K::kChnList))},
            {"wifiSignal2_4", r.Get(K::kWifiSignal2_4)},
            {"wifiSignal_5", r.Get(K::kWifiSignal5)},
            {"transMode", r.Get(K::kTransMode)},
            {"devMac", r.GetText(K::kMac)},
            {"ssid", r.GetText(K::kSsid)},
            {"passwd", r.GetText(K::kPasswd)},
            {"colorSpace", r.Get(K::kColorSpace)},
            {"quantizationRange", r.Get(K::kQuantizationRange)},
            {"autoChangeChnStatus", r.Get(K::kAutoChangeChnStatus)},
            {"productType", r.Get(K::kProductType)},
            {"bindSwitch", r.Get(K::kBindSwitch)},
            {"deviceType", r.Get(K::kDeviceType)}};
}
// The record has two address and port pairs. The firmware's 5G pair goes under the peer's plain
// names ipAddr and port, and the 24G pair under the names with the suffix, so swapping the pairs
// would show as wrong values.
json ValuesOf(const vx_hip_req_stream& r)
{
    using S = vx_hip_req_stream;
    return {{"status", r.Get(S::kStatus)},         {"groupId", r.Get(S::kGroupId)},
            {"sinkKind", r.Get(S::kSinkKind)},     {"devNo", r.Get(S::kDevNo)},
            {"ipAddr", r.GetText(S::kAddr5G)},     {"port", r.Get(S::kPort5G)},
            {"ipAddr24G", r.GetText(S::kAddr24G)}, {"port24G", r.Get(S::kPort24G)},
            {"devMac", r.GetText(S::kMac)},        {"ssid", r.GetText(S::kSsid)},
            {"passwd", r.GetText(S::kPasswd)}};
}
json ValuesOf(const _vx_hip_setchannel& r)
{
    // Still an object and not an array: the outer list has one element, and that element is a pair
    // starting with a string.
    return {{"channel", r.Get(_vx_hip_setchannel::kChannel)}};
}
json ValuesOf(const _vx_hip_channel& r)
{
    return {{"channel", r.Get(_vx_hip_channel::kChannel)}};
}
json ValuesOf(const _vx_hip_version& r)
{
    return {{"productIDV1", r.Get(_vx_hip_version::kProductId)},
            {"rxSoftVersion", r.GetText(_vx_hip_version::kSoftVersion)},
            {"rxHardVersion", r.GetText(_vx_hip_version::kHardVersion)}};
}
json ValuesOf(const _vx_hip_version_req& r)
{
    // Neither word has a meaning the test relies on. They are listed so that the values a fresh
    // record holds are compared with the peer's reading.
    return {{"word0", r.Get(_vx_hip_version_req::kWord0)},
            {"word1", r.Get(_vx_hip_version_req::kWord1)}};
}
json ValuesOf(const _vx_hip_transmode& r)
{
    return {{"transMode", r.Get(_vx_hip_transmode::kTransMode)},
            {"devMac", r.GetText(_vx_hip_transmode::kMac)},
            {"ssid", r.GetText(_vx_hip_transmode::kSsid)},
            {"passwd", r.GetText(_vx_hip_transmode::kPasswd)}};
}
json ValuesOf(const _vx_hip_trigger& r)
{
    const _vx_vendor_specific_infoframe frame = r.GetInfoframe();
    // The frame is put together field by field, 1 + 3 + 20 = 24 bytes, so the result does not
    // depend on how the struct is laid out in memory. The peer gives the same bytes as one hex
    // text.
    Bytes bytes = {frame.u8Header, frame.au8Oui[0], frame.au8Oui[1], frame.au8Oui[2]};
    bytes.insert(bytes.end(), frame.au8Payload, frame.au8Payload + 20);
    return {{"source", r.Get(_vx_hip_trigger::kSource)},
            {"trigger", r.Get(_vx_hip_trigger::kTrigger)},
            {"infoframe", Hex(bytes)}};
}

// There are no hand-written values here, unlike in JsonCase. The peer's reading of the record
// stands as the expected values, and the record itself as the expected bytes.
struct BinaryCase {
    std::string name;
    std::string message;  // the peer's name
    Bytes record;         // what the firmware builds
    // What the firmware reads from a body: the record's values.
    std::function<json(const Bytes&)> read;
};

// Fills a fresh record and keeps its bytes together with a reader for the same type. R cannot be
// deduced from a lambda passed as a std::function, so callers name it, as in Case<L>.
template <typename R>
BinaryCase Case(const std::string& name, const std::string& message,
                const std::function<void(R&)>& fill)
{
    R record;
    fill(record);
    // The bytes are copied out because the record ends with this call. The copy is R::kSize long
    // whatever was filled, so a case with few fields still compares the whole record.
    return {name, message, Bytes(record.Data(), record.Data() + R::kSize), [](const Bytes& body) {
                R read;
                // Load gets the body's own length, so the reader also copes with a body that is
                // not the record's size.
                read.Load(body.data(), uint32_t(body.size()));
                return ValuesOf(read);
            }};
}

// The channel list shared by the binary login and keepalive answers.
_vx_chnlist_info List()
{
    // Zeroed first, so the country bytes after "CN" and any slot past the filled ones are known
    // zeros on both sides.
    _vx_chnlist_info list{};
    memcpy(list.country, "CN", 2);
    list.chnum = 28;
    // Each entry differs from its neighbours in both its top and its low byte: i = 1 gives
    // 0x01000025 and i = 27 gives 0x1B00003F. Reversed bytes or a list shifted by one entry
    // therefore cannot pass. The largest value still fits int32_t.
    for (int i = 0; i < 28; ++i)
        list.chnlist[i] = 0x01000000 * i + 36 + i;
    return list;
}

std::vector<BinaryCase> BinaryCases()
{
    using L = _vx_hip_login;
    using K = _vx_hip_keepalive;
    using S = vx_hip_req_stream;
    return {
        Case<L>("LoginRequest", "login-req",
                [](L& r) {
                    // The character '3' is 51, while the JSON cases use ';', which is 59.
                    r.Set(L::kProductType, '3');
                    r.SetText(L::kAddr, "192.168.219.20");
                    r.SetText(L::kMac, "A1B2C3D4E5F6");
                    r.Set(L::kEnableSendStreamBy2_4G, 1);
                    // A negative value, so the two sides must agree on how the sign of this field
                    // is read as well as on its place.
                    r.Set(L::kGroupId, -100);
                }),
        Case<L>("LoginAnswer", "login-rsp",
                [](L& r) {
                    r.Set(L::kStatus, 1);
                    r.Set(L::kProductType, '3');
                    r.Set(L::kDevNo, 3);
                    // The text has 15 + 4 + 5 + 5 + 3 = 32 characters, which leaves no closing
                    // zero. Both readers must stop at the field's end and not run on into the next
                    // field.
                    r.SetText(L::kAddr, "192.168.219.200.and.some.more.xy");  // fills its 32
                    r.SetText(L::kMac, "00E04C112233");
                    r.SetText(L::kSerial, "SN123456");
                    r.Set(L::kVidSrcStatus, 2);
                    r.Set(L::kViMode, 70);
                    r.SetChnList(L::kChnList, List());
                }),
        Case<K>("KeepaliveRequest", "keepalive-req",
                [](K& r) {
                    r.Set(K::kChannel, 6);
                    // The two signals are negative and differ, so a swap of the fields or a lost
                    // sign shows.
                    r.Set(K::kWifiSignal2_4, -45);
                    r.Set(K::kWifiSignal5, -88);
                    r.SetText(K::kMac, "A1B2C3D4E5F6");
                    r.Set(K::kProductType, ';');
                    r.Set(K::kDeviceType, ';');
                }),
        Case<K>("KeepaliveAnswer", "keepalive-rsp",
                [](K& r) {
                    r.Set(K::kVidSrcStatus, 1);
                    r.Set(K::kChannel, 149);
                    r.Set(K::kSceneMode, 2);
                    r.Set(K::kClearLastFrame, 1);
                    r.Set(K::kViMode, 46);
                    r.Set(K::kMcs, 3);
                    r.Set(K::kGroupId, 7);
                    r.SetChnList(K::kChnList, List());
                    r.Set(K::kTransMode, 1);
                    r.SetText(K::kMac, "00E04C88A1B2");
                    r.SetText(K::kSsid, "VXN_5G_12345");
                    r.SetText(K::kPasswd, "0123456789abcdef");
                    r.Set(K::kColorSpace, 2);
                    r.Set(K::kQuantizationRange, 1);
                    r.Set(K::kAutoChangeChnStatus, 1);
                    r.Set(K::kProductType, '3');
                    r.Set(K::kBindSwitch, 1);
                }),
        Case<S>("StreamRequest", "stream-req",
                [](S& r) {
                    r.Set(S::kGroupId, 16);
                    r.Set(S::kSinkKind, 0);
                    r.SetText(S::kAddr5G, "192.168.218.20");
                    r.Set(S::kPort5G, 40005);
                    r.SetText(S::kAddr24G, "192.168.219.20");
                    r.Set(S::kPort24G, 40006);
                    r.SetText(S::kMac, "A1B2C3D4E5F6");
                }),
        Case<S>("StreamAnswer", "stream-rsp",
                [](S& r) {
                    r.Set(S::kStatus, 0);
                    // All bits are set, so the peer and the firmware must agree whether the word
                    // counts as -1 or as 4294967295.
                    r.Set(S::kDevNo, 0xFFFFFFFFu);
                    r.SetText(S::kMac, "00E04C112233");
                    r.SetText(S::kSsid, "VXN_5G_1234");
                    r.SetText(S::kPasswd, "secret5Gpass");
                }),
        Case<_vx_hip_setchannel>(
            "SetChannel", "setchannel-req",
            [](_vx_hip_setchannel& r) { r.Set(_vx_hip_setchannel::kChannel, 161); }),
        Case<_vx_hip_channel>(
            "TransmitterChannel", "channel-req",
            [](_vx_hip_channel& r) { r.Set(_vx_hip_channel::kChannel, 0x80000001u); }),
        Case<_vx_hip_version>("VersionAnswer", "version-rsp",
                              [](_vx_hip_version& r) {
                                  r.Set(_vx_hip_version::kProductId, 51);
                                  r.SetText(_vx_hip_version::kSoftVersion, "V2.1.3.4");
                                  r.SetText(_vx_hip_version::kHardVersion, "HW-123456789");
                              }),
        Case<_vx_hip_version_req>("VersionRequest", "version-req", [](_vx_hip_version_req&) {}),
        Case<_vx_hip_transmode>("TransModeUnicast", "transmode",
                                [](_vx_hip_transmode& r) {
                                    r.Set(_vx_hip_transmode::kTransMode, 0);
                                    r.SetText(_vx_hip_transmode::kSsid, "VXN_5G_1234");
                                    r.SetText(_vx_hip_transmode::kPasswd, "secret5Gpass");
                                }),
        Case<_vx_hip_transmode>("TransModeBroadcast", "transmode",
                                [](_vx_hip_transmode& r) {
                                    // The broadcast form sets the MAC and no ssid or password,
                                    // while the unicast form above does the reverse. Both use the
                                    // same record and the same peer message.
                                    r.Set(_vx_hip_transmode::kTransMode, -1);
                                    r.SetText(_vx_hip_transmode::kMac, "00E04C88A1B2");
                                }),
        Case<_vx_hip_trigger>("Trigger", "trigger",
                              [](_vx_hip_trigger& r) {
                                  // Starts from zeros and marks the first and last payload bytes,
                                  // 0 and 19. A payload that is shifted or cut short loses one of
                                  // the marks.
                                  _vx_vendor_specific_infoframe frame{};
                                  frame.u8Header = 0x81;
                                  frame.au8Oui[0] = 0xD8;
                                  frame.au8Oui[1] = 0x5D;
                                  frame.au8Oui[2] = 0xC4;
                                  frame.au8Payload[0] = 0x01;
                                  frame.au8Payload[19] = 0xEE;
                                  r.Set(_vx_hip_trigger::kSource, 1);
                                  r.Set(_vx_hip_trigger::kTrigger, 1);
                                  // Comes after the frame's fields are set, since it is this call
                                  // that puts them into the record.
                                  r.SetInfoframe(frame);
                              }),
    };
}

// Runs in two rounds because the second depends on the first: the peer reads every record, and its
// answers then become the values it has to build from. The peer therefore gets nothing but what it
// read itself.
TEST(MessagePeer, BinaryRecordsBothWays)
{
    const std::vector<BinaryCase> cases = BinaryCases();
    std::vector<std::string> reads;
    for (const BinaryCase& c : cases)
        reads.push_back("read " + c.message + " binary " + Hex(c.record));
    const std::vector<std::string> peerValues = AskPeer(reads);
    // The next loop takes peerValues by case index, so a short answer must end the test here.
    ASSERT_EQ(peerValues.size(), cases.size()) << "python3 is missing: run scripts/setup";

    std::vector<std::string> builds;
    for (size_t i = 0; i < cases.size(); ++i)
        builds.push_back("build " + cases[i].message + " binary " + peerValues[i]);
    const std::vector<std::string> peerRecords = AskPeer(builds);
    ASSERT_EQ(peerRecords.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const BinaryCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The peer reads the firmware's record to the values the firmware's fields hold.
        ASSERT_TRUE(json::accept(peerValues[i])) << peerValues[i];
        // Compared as parsed JSON and not as text, so unlike in the JSON test the order of keys
        // does not matter.
        EXPECT_EQ(json::parse(peerValues[i]), c.read(c.record));
        // From those values it builds the same bytes, which the firmware reads to them again.
        const Bytes peerRecord = Unhex(peerRecords[i]);
        EXPECT_TRUE(vxtest::matchesGoldenBytes(peerRecord, c.record));
        // Guards the reading side: the bytes now come from the peer, and the firmware must still
        // find the same values in them.
        EXPECT_EQ(c.read(peerRecord), json::parse(peerValues[i]));
    }
}

// A body shorter than its record counts as zero-extended on both sides, one longer is read to
// the record's size.
TEST(MessagePeer, ShortAndLongBinaryBodies)
{
    // Both sides get the same six bytes, and the values of the fields the body does not reach must
    // agree too.
    const Bytes shortBody = {0x00, '3', 0x01, '1', '9', '2'};
    // The record's own values start as zeros. Byte 4 is set to 149, and the last check expects it
    // as the channel; byte 280 must be treated alike by both sides.
    Bytes longBody(300, 0);
    longBody[4] = 149;
    longBody[280] = 0xAB;
    const std::vector<std::string> answers = AskPeer(
        {"read login-req binary " + Hex(shortBody), "read keepalive-req binary " + Hex(longBody)});
    ASSERT_EQ(answers.size(), 2u);
    _vx_hip_login login;
    login.Load(shortBody.data(), uint32_t(shortBody.size()));
    EXPECT_EQ(json::parse(answers[0]), ValuesOf(login));
    _vx_hip_keepalive keepalive;
    keepalive.Load(longBody.data(), uint32_t(longBody.size()));
    EXPECT_EQ(json::parse(answers[1]), ValuesOf(keepalive));
    // The one value here that is not taken from the peer, so the test does not rest on agreement
    // alone.
    EXPECT_EQ(keepalive.Get(_vx_hip_keepalive::kChannel), 149u);
}

// The messages without a body: nothing to build or read, only the id travels.
TEST(MessagePeer, BodilessMessagesAreTakenByTheirManager)
{
    // No peer is asked: the test checks that vx_msg_tx_handles accepts each of the three ids on
    // the 2.4G control link.
    EXPECT_TRUE(vx_msg_tx_handles(VX_CTRL_LINK_24G, HIP_REQUEST_IDR_FRAME, 0, kLogger));
    EXPECT_TRUE(vx_msg_tx_handles(VX_CTRL_LINK_24G, HIP_GET_TRIGGER, 0, kLogger));
    EXPECT_TRUE(vx_msg_tx_handles(VX_CTRL_LINK_24G, HIP_CHANGE_CHANNEL, 0, kLogger));
}

}  // namespace
