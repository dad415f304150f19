#ifndef VX_NETCOMM_MSG_H
#define VX_NETCOMM_MSG_H

// The messages of the transmitter-receiver dialogue: their ids, which manager of the
// transmitter takes which, and how a body is read.
//
// Each message is one generic frame on a control session: a 16-bit id, a kind (0 request,
// 1 response) and a body. A body is JSON (vx_netcomm_json.h), the form of current peers, or a
// fixed binary record (vx_netcomm_hip.h), the form of older ones. A reader parses the body as
// JSON first and takes it as the binary record of its id only when that fails; whoever answers,
// answers in the form of the request.

#include "vx_log.h"
#include "vx_netcomm_hip.h"
#include "vx_netcomm_json.h"

#include <stdint.h>

#include <string>

enum _VX_HIP_MSG_ID : uint32_t {
    // Receiver: set the transmitter's 5 GHz channel (both links; no answer). Transmitter: follow
    // its channel change (2.4 GHz link; the 4-byte _vx_hip_channel).
    HIP_REQUEST_SET_CHANNEL = 0x18,
    HIP_REQUEST_LOGIN = 0x21,      // both links, answered
    HIP_REQUEST_KEEPALIVE = 0x22,  // both links, about once a second, answered
    HIP_REQUEST_STREAM = 0x2A,     // 5 GHz link, answered
    HIP_SET_TRIGGER = 0x2D,        // transmitter, 2.4 GHz link, a response sent unasked
    HIP_SET_DEV_NO = 0x4B,         // transmitter to receiver; JSON only
    HIP_SET_TRANS_MODE = 0x5D,     // transmitter, 2.4 GHz link; binary only
    HIP_REQUEST_IDR_FRAME = 0x5E,  // receiver, 2.4 GHz link; any body ignored
    HIP_GET_TRIGGER = 0x5F,        // receiver, 2.4 GHz link; answered with 0x2D
    HIP_CHANGE_CHANNEL = 0x60,     // receiver, 2.4 GHz link; no body
    // Transmitter, 5 GHz link, an empty request after a granted stream; the receiver's answer
    // carries its versions.
    HIP_REQUEST_RX_VERSION_INFO = 0x61,
    HIP_REQUEST_VERSION = 0xFFFF,  // 2.4 GHz receiver; no transmitter handler
};

// The transmitter's two receiver links.
enum VX_CTRL_LINK_E {
    VX_CTRL_LINK_24G = 0,
    VX_CTRL_LINK_5G = 1,
};

#define VX_MSG_KIND_REQUEST 0
#define VX_MSG_KIND_RESPONSE 1

// Whether the transmitter's manager of the link has a handler for the id in this kind: the
// 5 GHz manager the requests 0x18, 0x21, 0x22 and 0x2A and the response 0x61, the 2.4 GHz
// manager the requests 0x18, 0x21, 0x22, 0x5E, 0x5F and 0x60. Any other message is logged
// "invalid cmd:%#x " (level 2) with the logger and is to be dropped unanswered.
bool vx_msg_tx_handles(VX_CTRL_LINK_E enLink, uint32_t u32MsgId, uint8_t u8Kind,
                       const char* logger);

enum VX_MSG_FORM_E {
    VX_MSG_FORM_JSON = 0,     // the JSON record was read
    VX_MSG_FORM_BINARY = 1,   // the binary record was read
    VX_MSG_FORM_DROPPED = 2,  // neither: logged, to be dropped unanswered
};

// An empty keepalive is no report: it is dropped ("###### recvData  is null").
template <typename B>
inline constexpr bool kVxEmptyBodyDropped = false;
template <>
inline constexpr bool kVxEmptyBodyDropped<_vx_hip_keepalive> = true;

// Reads a body of the message whose records are J and B: a JSON object into *pJson (the keys
// present with their type and width; the rest keep what *pJson holds), anything that does not
// parse as JSON into *pBinary (vx_hip_record::Load). JSON that is not an object is logged and
// dropped: it is neither form.
template <typename J, typename B>
VX_MSG_FORM_E vx_msg_read(const void* pBody, uint32_t u32Len, J* pJson, B* pBinary,
                          const char* logger)
{
    if (kVxEmptyBodyDropped<B> && u32Len == 0) {
        VX_LOG_LIMITED(logger, VX_LOG_DEBUG, "###### recvData  is null");
        return VX_MSG_FORM_DROPPED;
    }
    switch (vx_json_read(pBody, u32Len, pJson)) {
        case 1:
            return VX_MSG_FORM_JSON;
        case 0:
            VX_LOG_LIMITED(logger, VX_LOG_ERROR, "JSON body that is no object dropped (%u bytes)",
                           u32Len);
            return VX_MSG_FORM_DROPPED;
        default:
            pBinary->Load(pBody, u32Len);
            return VX_MSG_FORM_BINARY;
    }
}

// Whether a binary login is answered: a product type above '9' is none of the older receivers
// that speak binary ("######4826 old#######", level 5, and no answer).
bool vx_hip_login_answered(const _vx_hip_login& stLogin, const char* logger);

// A body of the message as a log line shows it: JSON as its compact text, binary as hex (at
// most one record's worth); pass phrases masked in both.
std::string vx_msg_log_text(uint32_t u32MsgId, const void* pBody, uint32_t u32Len);

#endif
