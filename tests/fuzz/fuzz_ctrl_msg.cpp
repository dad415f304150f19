// The body of one transmitter-receiver message (VX_FUZZ_MSG names it) read as its reader takes
// it: JSON first, the binary record when it does not parse. The transmitter's readers of each
// request and of the version answer; the receivers' readers of the answers and of the messages
// the transmitter sends unasked.
// Promises the handlers rely on: a body read as JSON gives a record whose answer is valid JSON
// again, an address echoed from a binary record included; a log rendering of any body holds no
// pass phrase.
#include "FuzzTarget.h"
#include "vx_netcomm_msg.h"
#include "vx_netcomm_prt.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const kLogger = "sys.netcommmng";
// This text only fills the pass phrase fields of seeds. The checks never search for it: they go by
// member name in JSON and by field position in binary, so a pass phrase changed by the fuzzer is
// still covered.
const char* const kSecret = "fuzzSecretPass";

// Every pass phrase member of a JSON rendering is masked.
bool JsonMasked(const nlohmann::json& doc)
{
    // Arrays and objects are searched to any depth, so in {"a":[{"passwd":"x"}]} the inner object
    // fails and the false is passed up through both outer levels.
    if (doc.is_array()) {
        for (const nlohmann::json& item : doc)
            if (!JsonMasked(item))
                return false;
    } else if (doc.is_object()) {
        // Iterators are used because the key is needed. A "passwd" member must equal the string
        // "***" whatever its type; a number or an object under that key fails and is not searched
        // further.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it.key() == "passwd" ? it.value() != "***" : !JsonMasked(it.value()))
                return false;
    }
    // Numbers, strings and null have no members, so a document that is just 5 counts as masked.
    return true;
}

// The log rendering of the body shows no byte of a pass phrase field.
void RequireMasked(uint32_t id, const uint8_t* data, uint32_t size)
{
    const std::string shown = vx_msg_log_text(id, data, size);
    // With position 0, rfind tests only the start of the text. A rendering without the "binary "
    // prefix must be JSON: parse throws on anything else, and nothing here catches it.
    if (shown.rfind("binary ", 0) != 0) {
        vxfuzz::require(JsonMasked(nlohmann::json::parse(shown)), "JSON pass phrases masked");
        return;
    }
    // Width 0 stands for no pass phrase. For an id not listed below, such as HIP_REQUEST_LOGIN,
    // the loop makes no pass and a binary rendering is accepted as it is.
    vx_hip_text field{0, 0};
    if (id == HIP_REQUEST_KEEPALIVE)
        field = _vx_hip_keepalive::kPasswd;
    else if (id == HIP_REQUEST_STREAM)
        field = vx_hip_req_stream::kPasswd;
    else if (id == HIP_SET_TRANS_MODE)
        field = _vx_hip_transmode::kPasswd;
    // The bytes follow the first ": " as two characters each with nothing between them, so byte i
    // of the body is at hex + 2 * i. Byte 3, for example, is at hex + 6 and hex + 7, and both must
    // be '*' if it belongs to the field.
    const size_t hex = shown.find(": ") + 2;
    for (uint32_t i = field.u32Offset; i < field.u32Offset + field.u32Width; ++i) {
        // A rendering that ends before or inside the field shows none of the remaining bytes, so
        // there is nothing more to check.
        if (hex + 2 * i + 1 >= shown.size())
            break;
        vxfuzz::require(shown[hex + 2 * i] == '*' && shown[hex + 2 * i + 1] == '*',
                        "binary pass phrases masked");
    }
}

// A seed of the JSON record, and its words for the dictionary.
template <typename J>
void SeedJson(vxfuzz::Seeds& s, const char* name, const J& json)
{
    const std::string text = vx_json_dump(json);
    s.add(name, text);
    s.jsonWords(text);
}

// The length is passed explicitly, so zero bytes inside a record do not end the string.
std::string Raw(const uint8_t* data, uint32_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// N is deduced from the record passed in, so a seed always holds the whole record, including
// fields that were never set.
template <uint32_t N>
std::string Raw(const vx_hip_record<N>& record)
{
    return Raw(record.Data(), N);
}

// The record read from the body dumps to a body that reads again as an object.
template <typename J>
void RequireDumpReadable(const J& record)
{
    // Only readability is checked: the values in the second record are not compared with the
    // first.
    const std::string body = vx_json_dump(record);
    J again;
    vxfuzz::require(vx_json_read(body.data(), uint32_t(body.size()), &again) == 1,
                    "a dumped record reads back as a JSON object");
}

// Shared by the readers that have both a JSON and a binary record. The form is returned so that a
// caller can go on with the record that was filled, as the login request does.
template <typename J, typename B>
VX_MSG_FORM_E Read(uint32_t id, const uint8_t* data, uint32_t size, J* json, B* binary)
{
    const VX_MSG_FORM_E form = vx_msg_read(data, size, json, binary, kLogger);
    if (form == VX_MSG_FORM_JSON)
        RequireDumpReadable(*json);
    // Runs for every form, even when neither record could be read, because the log shows the raw
    // body and not the parsed record.
    RequireMasked(id, data, size);
    return form;
}

// One entry per value of VX_FUZZ_MSG: read runs on each input and holds the checks, seeds supplies
// the starting bodies.
struct Message {
    const char* name;
    std::function<void(const uint8_t*, uint32_t)> read;
    std::function<void(vxfuzz::Seeds&)> seeds;
};

_vx_chnlist_info Channels()
{
    // Value-initialised, so whatever is not set below stays zero, including any bytes of country
    // after the two letters. The loop fills 28 numbers in steps of four, from 36 to 36 + 4 * 27 =
    // 144.
    _vx_chnlist_info list{};
    memcpy(list.country, "CN", 2);
    list.chnum = 28;
    for (int i = 0; i < 28; ++i)
        list.chnlist[i] = 36 + 4 * i;
    return list;
}

const std::vector<Message>& Messages()
{
    // Built on the first call and kept for the whole run, so the references ThisMessage returns
    // stay valid.
    static const std::vector<Message> messages = {
        {"login_request",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_rx_login_t json;
             _vx_hip_login binary;
             // A JSON login has had its checks inside Read; only the binary form goes on to the
             // echo check.
             if (Read(HIP_REQUEST_LOGIN, d, n, &json, &binary) != VX_MSG_FORM_BINARY)
                 return;
             if (!vx_hip_login_answered(binary, kLogger))
                 return;
             // The JSON view of a binary login, as a handler would answer it.
             _vx_json_tx_login_t answer;
             // Both texts come straight from input bytes and may hold anything, such as quotes,
             // control characters or invalid UTF-8. The dump must still read back as a JSON
             // object.
             answer.deviceIP = binary.GetText(_vx_hip_login::kAddr);
             answer.deviceMAC = binary.GetText(_vx_hip_login::kMac);
             RequireDumpReadable(answer);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_rx_login_t json;
             s.add("json-defaults", vx_json_dump(json));
             json.productType = ';';
             json.deviceIP = "192.168.219.20";
             SeedJson(s, "json-current", json);
             _vx_hip_login binary;
             binary.Set(_vx_hip_login::kProductType, '3');
             binary.SetText(_vx_hip_login::kAddr, "192.168.219.20");
             binary.SetText(_vx_hip_login::kMac, "A1B2C3D4E5F6");
             binary.Set(_vx_hip_login::kEnableSendStreamBy2_4G, 1);
             s.add("binary-older", Raw(binary));
             // The record is reused, so the two binary seeds differ only in the product type;
             // address, MAC and the 2.4G setting are the same.
             binary.Set(_vx_hip_login::kProductType, ';');
             s.add("binary-current", Raw(binary));
         }},
        {"keepalive_request",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_rx_keepalive_t json;
             _vx_hip_keepalive binary;
             Read(HIP_REQUEST_KEEPALIVE, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_rx_keepalive_t json;
             json.wifiSignal2_4 = -60;
             json.channel = 149;
             SeedJson(s, "json", json);
             _vx_hip_keepalive binary;
             binary.Set(_vx_hip_keepalive::kWifiSignal5, -70);
             binary.SetText(_vx_hip_keepalive::kMac, "A1B2C3D4E5F6");
             s.add("binary", Raw(binary));
             // Holds only the first 20 bytes, to start the fuzzer on bodies cut off before the
             // record ends.
             s.add("binary-short", Raw(binary).substr(0, 20));
         }},
        {"stream_request",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_rx_reqstream_t json;
             vx_hip_req_stream binary;
             Read(HIP_REQUEST_STREAM, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_rx_reqstream_t json;
             json.port = 40005;
             SeedJson(s, "json", json);
             vx_hip_req_stream binary;
             binary.SetText(vx_hip_req_stream::kAddr5G, "192.168.218.20");
             binary.Set(vx_hip_req_stream::kPort5G, 40005);
             s.add("binary", Raw(binary));
         }},
        {"setchannel_request",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_rx_setchannel_t json;
             _vx_hip_setchannel binary;
             Read(HIP_REQUEST_SET_CHANNEL, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_rx_setchannel_t json;
             json.channel = 157;
             SeedJson(s, "json", json);
             _vx_hip_setchannel binary;
             binary.Set(_vx_hip_setchannel::kChannel, 157);
             s.add("binary", Raw(binary));
         }},
        {"version_answer",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_rx_version_t json;
             _vx_hip_version binary;
             Read(HIP_REQUEST_RX_VERSION_INFO, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_rx_version_t json;
             json.productIDV1 = 51;
             SeedJson(s, "json", json);
             _vx_hip_version binary;
             binary.Set(_vx_hip_version::kProductId, 51);
             binary.SetText(_vx_hip_version::kSoftVersion, "V1.0.0.0");
             s.add("binary", Raw(binary));
         }},
        {"version_request",
         [](const uint8_t* d, uint32_t n) {
             // This result does not depend on the input. No record is read for this message, so
             // the log rendering is the only use made of the body.
             vxfuzz::require(!vx_msg_tx_handles(VX_CTRL_LINK_24G, HIP_REQUEST_VERSION,
                                                VX_MSG_KIND_REQUEST, kLogger),
                             "no transmitter handler for the version request");
             RequireMasked(HIP_REQUEST_VERSION, d, n);
         },
         [](vxfuzz::Seeds& s) { s.add("binary", Raw(_vx_hip_version_req())); }},
        {"login_answer",
         [](const uint8_t* d, uint32_t n) {
             // The answer has the same id and binary record as the request; only the JSON record
             // differs.
             _vx_json_tx_login_t json;
             _vx_hip_login binary;
             Read(HIP_REQUEST_LOGIN, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_tx_login_t json;
             s.add("json-refused", vx_json_dump(json));
             json.replyStatus = 0;
             SeedJson(s, "json-accepted", json);
             _vx_hip_login binary;
             binary.SetChnList(_vx_hip_login::kChnList, Channels());
             s.add("binary", Raw(binary));
         }},
        {"keepalive_answer",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_tx_keepalive_t json;
             _vx_hip_keepalive binary;
             Read(HIP_REQUEST_KEEPALIVE, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_tx_keepalive_t json;
             s.add("json-template", vx_json_dump(json));
             json.channelInfo.Fill(Channels());
             json.transInfo.ssid = "VXN_5G_1234";
             // With a pass phrase set, the masking check has something to find; the binary seed
             // below does the same for the field at kPasswd.
             json.transInfo.passwd = kSecret;
             SeedJson(s, "json-unicast", json);
             _vx_hip_keepalive binary;
             binary.SetChnList(_vx_hip_keepalive::kChnList, Channels());
             binary.SetText(_vx_hip_keepalive::kPasswd, kSecret);
             s.add("binary", Raw(binary));
         }},
        {"stream_answer",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_tx_reqstream_t json;
             vx_hip_req_stream binary;
             Read(HIP_REQUEST_STREAM, d, n, &json, &binary);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_tx_reqstream_t json;
             SeedJson(s, "json", json);
             vx_hip_req_stream binary;
             binary.SetText(vx_hip_req_stream::kPasswd, kSecret);
             s.add("binary", Raw(binary));
         }},
        {"devno",
         [](const uint8_t* d, uint32_t n) {
             _vx_json_tx_devno_t json;
             // There is no binary record to fall back on: a body that does not read as a JSON
             // object is simply dropped.
             if (vx_json_read(d, n, &json) == 1)
                 RequireDumpReadable(json);
         },
         [](vxfuzz::Seeds& s) {
             _vx_json_tx_devno_t json;
             json.u8DevNo = 2;
             SeedJson(s, "json", json);
         }},
        {"unasked",  // the binary records the transmitter sends unasked: loaded, then shown
         [](const uint8_t* d, uint32_t n) {
             // All three records load the same bytes, whichever one the body was meant for, so
             // each meets bodies of the wrong length. Only the transmode id has a pass phrase
             // field to check.
             _vx_hip_transmode mode;
             mode.Load(d, n);
             _vx_hip_trigger trigger;
             trigger.Load(d, n);
             _vx_hip_channel channel;
             channel.Load(d, n);
             RequireMasked(HIP_SET_TRANS_MODE, d, n);
         },
         [](vxfuzz::Seeds& s) {
             _vx_hip_transmode mode;
             mode.SetText(_vx_hip_transmode::kPasswd, kSecret);
             s.add("transmode", Raw(mode));
             _vx_hip_trigger trigger;
             trigger.Set(_vx_hip_trigger::kSource, 1);
             s.add("trigger", Raw(trigger));
         }},
    };
    return messages;
}

const Message& ThisMessage()
{
    for (const Message& m : Messages())
        if (std::strcmp(m.name, VX_FUZZ_MSG) == 0)
            return m;
    // A mistyped VX_FUZZ_MSG fails here instead of quietly fuzzing another message; the return
    // below only gives the function a value on this path.
    vxfuzz::require(false, "a message of that name exists");
    return Messages().front();
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    ThisMessage().seeds(seeds);
    seeds.add("empty", "");
    // Valid JSON that is not an object, for the case where parsing succeeds but there are no
    // members to read.
    seeds.add("number", "5");
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Looked up once, on the first input, and reused for the rest of the run.
    static const Message& message = ThisMessage();
    // No body is longer than a session's frame.
    const uint32_t length =
        size < VX_NETCOMM_MAX_FRAME_SIZE ? uint32_t(size) : VX_NETCOMM_MAX_FRAME_SIZE;
    // A longer input is cut to the frame limit, not rejected, so its first bytes are still tested.
    message.read(data, length);
    return 0;
}
