/*
 * Opens and closes the 5G stream and keeps the record that GetTXInfo hands out. Init passes the
 * granted stream type to the transport and codec managers, creates the receiver, then stores the
 * record and switches the screen to video; CleanUp destroys the receiver and empties the record.
 * m_sessionMutex spans each of the two, while m_mutex covers just the access to m_stTxInfo, so
 * GetTXInfo does not wait for a setup in progress.
 */
#include "VXNetComm5GMng.h"

#include "GrantedStream.h"
#include "VXCodecMng.h"
#include "VXGuiMng.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcomm5gmng";
const char* const kTransmitter = "192.168.218.10";
const uint16_t kMediaPort = 40005;
const uint16_t kSecondLocalPort = 57180;
}  // namespace

int CVXNetComm5GMng::Init()
{
    CMutexLocker session(m_sessionMutex);
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    // The stream type first, so that the first datagram already takes its path.
    const _vx_tx_info granted = GrantedStream(kLogger);
    CVXMediaTransMng* trans = CVXMediaTransMng::instance();
    trans->SetStreamType(uint8_t(granted.u32StreamType));
    CVXCodecMng::instance()->SetStreamType(uint8_t(granted.u32StreamType));
    CVXCodecMng::instance()->BufReset();
    if (trans->CreateReceiver(0, kTransmitter, kMediaPort, kSecondLocalPort, nullptr) != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create 5G receiver from %s:%u fail", kTransmitter,
               kMediaPort);
        // m_u8Inited is still 0 here, so a later Init runs the whole sequence again.
        return 0;
    }
    {
        CMutexLocker lock(m_mutex);
        m_stTxInfo = granted;
    }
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
    CMutexLocker session(m_sessionMutex);
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    CVXMediaTransMng::instance()->DestroyReceiver(0, kTransmitter, kMediaPort);
    {
        CMutexLocker lock(m_mutex);
        // Stream type and video mode go too: GetTXInfo still returns 0 afterwards, but with a
        // zeroed record.
        m_stTxInfo = {};
    }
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
