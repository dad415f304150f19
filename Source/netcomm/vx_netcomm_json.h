#ifndef VX_NETCOMM_JSON_H
#define VX_NETCOMM_JSON_H

// The JSON bodies of the transmitter-receiver messages, as current peers send them.
//
// A body is one JSON object written compactly (no blanks, no terminating NUL), its members in
// ascending byte order of their keys; the keys are the member names of the records below.
//
// A default-constructed record holds its initial values: for what a receiver sends (the _rx_
// records), the values the transmitter takes for absent keys; for what the transmitter answers
// (the _tx_ records), its reply template. Every answer starts from a fresh template, so a member
// the answer does not fill never carries what an earlier answer put in it. No template holds a
// secret.
//
// Reading (vx_json_read) overwrites only the members whose key is present with the member's
// type: an integer within the member's width, a string for a text. Any other key, or a key of
// another type or out of range, leaves the member as it was, so a reader starts from the
// defaults it wants (a default-constructed record, or a receiver's own). A text is kept to the
// width of the field that carries it in the binary form (vx_netcomm_hip.h).

#include "vx_chnlist.h"

#include <stdint.h>

#include <array>
#include <string>

// The transmitter's product type in every JSON answer, and the receivers' in their requests.
#define VX_PRODUCT_TYPE_CURRENT ';'
// The default product type of a receiver's records.
#define VX_PRODUCT_TYPE_DEFAULT ':'
// The product type of the transmitter's binary answers and the receivers' version product id.
#define VX_PRODUCT_TYPE_4806 '3'
// The highest product type of an older receiver; a binary login above it gets no answer.
#define VX_PRODUCT_TYPE_OLDEST '9'

#define VX_JSON_CHANNEL_LIST_SIZE 24

// Login request (0x21).
struct _vx_json_rx_login_t {
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;
    std::string deviceIP = "192.168.218.101";
    std::string deviceMAC = "001A2B3C4D5E";  // 12 hex digits without separators
    uint8_t enableSendStreamBy2_4G = 1;      // 1: the stream may go over the 2.4 GHz link
    uint8_t streamType = 1;
    int8_t groupId = 1;
    uint8_t isUHD60Compatible = 1;
};

// Login answer (0x21).
struct _vx_json_tx_login_t {
    uint8_t replyStatus = 1;  // 0 accepted, 1 refused
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;
    std::string deviceMAC = "001A2B3C4D5E";    // accepted: the transmitter's MAC
    std::string deviceIP = "192.168.218.101";  // accepted: the request's address
    uint8_t deviceNum = 1;  // accepted: 0 to 3 on the 2.4 GHz link, 255 on the 5 GHz link
    uint8_t streamType = 0;
};

// Keepalive request (0x22).
struct _vx_json_rx_keepalive_t {
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;
    int32_t wifiSignal2_4 = 0;  // dBm
    int32_t wifiSignal_5 = 0;   // dBm
    uint32_t channel = 0;
    std::string devMac = "001A2B3C4D5E";
    uint8_t streamType = 1;  // not read by the transmitter
    uint8_t u8StreamStatus = 0;
    uint8_t isUHD60Compatible = 1;
};

// The transmitter's 5 GHz channel list in a keepalive answer: always 24 entries, of which the
// first channelNum are the list's.
struct _vx_json_channel_info_t {
    std::string country = "CN";
    int32_t channelNum = 13;
    std::array<int32_t, VX_JSON_CHANNEL_LIST_SIZE> channelList = {1, 2, 3,  4,  5,  6, 7,
                                                                  8, 9, 10, 11, 12, 13};

    // Takes the list's country, count and first channels; at most 24 of them, and channelNum
    // says how many were taken. The entries after them keep what they hold.
    void Fill(const _vx_chnlist_info& stList);
};

// Transport mode and how to reach the transmitter's 5 GHz network (2.4 GHz keepalive answer).
struct _vx_json_trans_info_t {
    int32_t transMode = 0;                // 0 unicast, 1 broadcast
    std::string devMac = "001A2B3C4D5E";  // broadcast: the transmitter's 5 GHz MAC
    std::string ssid;                     // unicast: the 5 GHz SSID
    std::string passwd;                   // unicast: the 5 GHz pass phrase; never logged
};

// Keepalive answer (0x22).
struct _vx_json_tx_keepalive_t {
    uint32_t vidSrcStatus = 0;  // 1 with an input signal
    uint32_t viMode = 15;       // VX_VI_MODE_E
    uint8_t colorSpace = 0;
    uint8_t quantizationRange = 0;
    uint8_t mcs = 0;  // broadcast MCS, 1 to 4
    int8_t groupId = 0;
    uint32_t channel = 0;  // the transmitter's 5 GHz channel
    uint8_t autoChangeChnStatus = 0;
    _vx_json_channel_info_t channelInfo;
    uint32_t sceneMode = 1;
    uint8_t clearLastFrame = 0;  // 1 when the codec's clear-last-frame setting is 0
    _vx_json_trans_info_t transInfo;
    uint8_t bindSwitch = 0;
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;
    uint8_t streamType = 1;
    uint8_t u8Interlaced = 0;
    uint8_t u8DevNo = 0;
    uint8_t u8CamStat = 0;
    uint8_t u8TxFocusEnable = 0;
};

// Stream request (0x2A, 5 GHz link).
struct _vx_json_rx_reqstream_t {
    int8_t groupId = 0;
    std::string ipAddr = "192.168.218.101";  // must be the session's peer address
    uint16_t port = 40004;
    std::string devMac = "001A2B3C4D5E";
    uint8_t streamType = 1;
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;  // not read by the transmitter
    uint8_t isUHD60Compatible = 0;
};

// Stream answer (0x2A).
struct _vx_json_tx_reqstream_t {
    uint8_t reqStatus = 0;  // 0 granted, 1 refused
    int32_t devNo = 1;      // granted: 0 to 3; refused: the admission check's result or 0
    std::string devMac = "001A2B3C4D5E";  // granted: the transmitter's MAC
    uint8_t streamType = 0;
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;
};

// Set-channel request of a receiver (0x18).
struct _vx_json_rx_setchannel_t {
    uint32_t channel = 0;
    uint8_t productType = VX_PRODUCT_TYPE_DEFAULT;  // not read by the transmitter
};

// Version answer of a receiver (0x61).
struct _vx_json_rx_version_t {
    uint8_t productIDV1 = 0;  // receivers send 51
    std::string rxSoftVersion = "V1.0.0.0";
    std::string rxHardVersion = "V1.0.0.0";
};

// Device number for a receiver (0x4B).
struct _vx_json_tx_devno_t {
    uint8_t u8DevNo = 0;
};

// The compact body of a record. Never throws: bytes that are not UTF-8 (a text echoed from a
// binary record) are written as U+FFFD.
std::string vx_json_dump(const _vx_json_rx_login_t& stRecord);
std::string vx_json_dump(const _vx_json_tx_login_t& stRecord);
std::string vx_json_dump(const _vx_json_rx_keepalive_t& stRecord);
std::string vx_json_dump(const _vx_json_tx_keepalive_t& stRecord);
std::string vx_json_dump(const _vx_json_rx_reqstream_t& stRecord);
std::string vx_json_dump(const _vx_json_tx_reqstream_t& stRecord);
std::string vx_json_dump(const _vx_json_rx_setchannel_t& stRecord);
std::string vx_json_dump(const _vx_json_rx_version_t& stRecord);
std::string vx_json_dump(const _vx_json_tx_devno_t& stRecord);

// Reads a body into the record as the header says. 1 when the body is a JSON object; 0 when
// it is JSON of another kind (the record is untouched); -1 when it is not JSON.
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_rx_login_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_tx_login_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_rx_keepalive_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_tx_keepalive_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_rx_reqstream_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_tx_reqstream_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_rx_setchannel_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_rx_version_t* pstRecord);
int vx_json_read(const void* pBody, uint32_t u32Len, _vx_json_tx_devno_t* pstRecord);

// A body as a log line may show it: when it is JSON, its compact text with the value of every
// pass phrase member masked, and 1 for an object, 0 for other JSON; -1 when it is not JSON
// (the text is untouched).
int vx_json_log_text(const void* pBody, uint32_t u32Len, std::string* pText);

#endif
