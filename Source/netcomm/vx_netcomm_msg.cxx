// The transmitter-receiver message table, the binary login rule and the log rendering of a body.
#include "vx_netcomm_msg.h"

#include <algorithm>

namespace {

// Answers three questions about transmitter-receiver messages: whether a link takes an id in a
// given kind, whether a binary login gets an answer, and how a body looks in a log. The first is a
// scan of a constant table, and a second table names the bytes that the log must mask. Nothing
// here keeps state between calls.
struct MsgHandler {
    uint32_t u32MsgId;
    uint8_t u8Kind;
    bool bOn24G;
    bool bOn5G;
};

// A message is accepted only through a row here, and the kind must match too: 0x61 passes as a
// response on 5 GHz but is refused as a request.
const MsgHandler kTxHandlers[] = {
    {HIP_REQUEST_SET_CHANNEL, VX_MSG_KIND_REQUEST, true, true},
    {HIP_REQUEST_LOGIN, VX_MSG_KIND_REQUEST, true, true},
    {HIP_REQUEST_KEEPALIVE, VX_MSG_KIND_REQUEST, true, true},
    {HIP_REQUEST_STREAM, VX_MSG_KIND_REQUEST, false, true},
    {HIP_REQUEST_IDR_FRAME, VX_MSG_KIND_REQUEST, true, false},
    {HIP_GET_TRIGGER, VX_MSG_KIND_REQUEST, true, false},
    {HIP_CHANGE_CHANNEL, VX_MSG_KIND_REQUEST, true, false},
    {HIP_REQUEST_RX_VERSION_INFO, VX_MSG_KIND_RESPONSE, false, true},
};

// The pass phrase field of the binary records that carry one.
struct SecretField {
    uint32_t u32MsgId;
    vx_hip_text stField;
};

// Offsets and widths come from the record types, so the masks follow a change of layout. A binary
// record gaining a pass phrase needs a row here, or its bytes appear in the log as hex.
const SecretField kBinarySecrets[] = {
    {HIP_REQUEST_KEEPALIVE, _vx_hip_keepalive::kPasswd},
    {HIP_REQUEST_STREAM, vx_hip_req_stream::kPasswd},
    {HIP_SET_TRANS_MODE, _vx_hip_transmode::kPasswd},
};

// The largest record: no binary body shows more in a log line.
const uint32_t kLogBytes = _vx_hip_keepalive::kSize;

}  // namespace

bool vx_msg_tx_handles(VX_CTRL_LINK_E enLink, uint32_t u32MsgId, uint8_t u8Kind, const char* logger)
{
    for (const MsgHandler& h : kTxHandlers) {
        // Any link value other than 5 GHz is looked up in the 2.4 GHz column.
        if (h.u32MsgId == u32MsgId && h.u8Kind == u8Kind &&
            (enLink == VX_CTRL_LINK_5G ? h.bOn5G : h.bOn24G))
            return true;
    }
    VX_LOG_LIMITED(logger, VX_LOG_ERROR, "invalid cmd:%#x ", u32MsgId);
    return false;
}

bool vx_hip_login_answered(const _vx_hip_login& stLogin, const char* logger)
{
    // The comparison is strict, so a type equal to the limit is still answered.
    if (stLogin.Get(_vx_hip_login::kProductType) > VX_PRODUCT_TYPE_OLDEST) {
        VX_LOG_LIMITED(logger, VX_LOG_DEBUG, "######4826 old#######");
        return false;
    }
    return true;
}

std::string vx_msg_log_text(uint32_t u32MsgId, const void* pBody, uint32_t u32Len)
{
    std::string text;
    // A negative result means the body is not JSON, and only then is it dumped as hex.
    if (vx_json_log_text(pBody, u32Len, &text) >= 0)
        return text;
    static const char digits[] = "0123456789abcdef";
    const uint8_t* pu8Body = static_cast<const uint8_t*>(pBody);
    // A null body shows no bytes, yet its stated length is still printed: length 5 gives "binary 5
    // bytes: ...".
    const uint32_t u32Shown = pu8Body != nullptr ? std::min(u32Len, kLogBytes) : 0;
    for (uint32_t i = 0; i < u32Shown; ++i) {
        bool bSecret = false;
        // The test runs per byte, so both hex digits of a secret byte become '*' and the text
        // keeps its alignment with the record offsets.
        for (const SecretField& s : kBinarySecrets)
            bSecret = bSecret || (s.u32MsgId == u32MsgId && i >= s.stField.u32Offset &&
                                  i < s.stField.u32Offset + s.stField.u32Width);
        text += bSecret ? '*' : digits[pu8Body[i] >> 4];
        text += bSecret ? '*' : digits[pu8Body[i] & 0x0F];
    }
    if (u32Shown < u32Len)
        text += "...";
    return "binary " + std::to_string(u32Len) + " bytes: " + text;
}
