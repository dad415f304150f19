#include "VXNetComm5GMng.h"

#include "VXCodecMng.h"
#include "VXGuiMng.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"
#include "vx_input_info.h"
#include "vx_path.h"

#include <fstream>
#include <sstream>

namespace {
const char* const kLogger = "sys.netcomm5gmng";
const char* const kTransmitter = "192.168.218.10";
const uint16_t kMediaPort = 40005;
const uint16_t kSecondLocalPort = 57180;
const uint8_t kMainStream = 1;
const VX_VI_MODE_E kDefaultMode = 15;  // 1920 x 1080p60
const char* const kStreamSetting = "/sim/transmitter_stream";

// What the transmitter's answers would say: the stream type it grants and the video mode of its
// input (0: no source), from the setting's one line "<stream type 0|1> <video mode>"; the H.265
// main stream of a 1080p60 input when the setting is missing or malformed (logged).
_vx_tx_info grantedStream()
{
    _vx_tx_info info = {1, 1, uint32_t(kDefaultMode), kMainStream};
    std::ifstream in(vx_path(kStreamSetting));
    if (!in)
        return info;
    std::string line, rest;
    std::getline(in, line);
    std::istringstream fields(line);
    int type = -1, mode = -1;
    if (!(fields >> type >> mode) || (fields >> rest) || (type != 0 && type != 1) || mode < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s: not <stream type 0|1> <video mode>", kStreamSetting);
        return info;
    }
    info.bVideoSrcStatus = mode == 0 ? 0 : 1;
    info.u32VideoMode = uint32_t(mode);
    info.u32StreamType = uint32_t(type);
    return info;
}
}  // namespace

int CVXNetComm5GMng::Init()
{
    CMutexLocker lock(m_mutex);
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    // The stream type first, so that the first datagram already takes its path.
    const _vx_tx_info granted = grantedStream();
    CVXMediaTransMng* trans = CVXMediaTransMng::instance();
    trans->SetStreamType(uint8_t(granted.u32StreamType));
    CVXCodecMng::instance()->SetStreamType(uint8_t(granted.u32StreamType));
    CVXCodecMng::instance()->BufReset();
    if (trans->CreateReceiver(0, kTransmitter, kMediaPort, kSecondLocalPort, nullptr) != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create 5G receiver from %s:%u fail", kTransmitter,
               kMediaPort);
        return 0;
    }
    m_stTxInfo = granted;
    m_u8Inited = 1;
    // Logged in: the screen shows the video.
    int videoPresent = 1;
    CVXGuiMng::instance()->GuiSetStatus(0, VX_OSD_STATUS_VIDEO);
    CVXGuiMng::instance()->GuiSetInfo(0, OSD_INFO_VIDEO_PRESENT, &videoPresent);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetComm5GMng Init OK");
    return 1;
}

int CVXNetComm5GMng::CleanUp()
{
    CMutexLocker lock(m_mutex);
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    CVXMediaTransMng::instance()->DestroyReceiver(0, kTransmitter, kMediaPort);
    m_stTxInfo = {};
    m_u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetComm5GMng CleanUp OK");
    return 1;
}

int CVXNetComm5GMng::GetTXInfo(_vx_tx_info* info)
{
    if (info == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "Bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    *info = m_stTxInfo;
    return 0;
}
