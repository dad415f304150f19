/*
 * Opens and closes the 2.4G stream. Init creates the receiver, gives the granted stream type to
 * the transport and codec managers and stores the record that GetTXInfo copies out. m_sessionMutex
 * keeps Init and CleanUp from overlapping; m_mutex guards the record and the trigger status and is
 * not held during calls to other managers.
 */
#include "VXNetCommMng.h"

#include "GrantedStream.h"
#include "VXCodecMng.h"
#include "VXMediaTransMng.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcommmng";
const char* const kTransmitter = "192.168.219.10";
const uint16_t kSessionPort = 40006;
}  // namespace

int CVXNetCommMng::Init()
{
    CMutexLocker session(m_sessionMutex);
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    const _vx_tx_info granted = GrantedStream(kLogger);
    CVXMediaTransMng* trans = CVXMediaTransMng::instance();
    // Comes first, so a failure returns before the stream type is handed on or the record stored,
    // and Init can be called again.
    if (trans->CreateReceiver_24G(0, kTransmitter, kSessionPort, kSessionPort, nullptr) != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create 2.4G receiver from %s:%u fail", kTransmitter,
               unsigned(kSessionPort));
        return 0;
    }
    trans->SetStreamType(uint8_t(granted.u32StreamType));
    CVXCodecMng::instance()->SetStreamType(uint8_t(granted.u32StreamType));
    {
        CMutexLocker lock(m_mutex);
        m_stTxInfo = granted;
    }
    m_u8Inited = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng Init OK");
    return 1;
}

int CVXNetCommMng::CleanUp()
{
    CMutexLocker session(m_sessionMutex);
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    CVXMediaTransMng::instance()->DestroyReceiver_24G(0, kTransmitter, kSessionPort);
    {
        CMutexLocker lock(m_mutex);
        // Only the connect status is cleared; the last session's stream type and video mode can
        // still be read.
        m_stTxInfo.bConnectStatus = 0;
    }
    m_u8Inited = 0;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng CleanUp OK");
    return 1;
}

int CVXNetCommMng::GetTXInfo(_vx_tx_info* info)
{
    if (info == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "Bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    *info = m_stTxInfo;
    return 0;
}

uint8_t CVXNetCommMng::SetTriggerStatus(uint8_t u8Status)
{
    CMutexLocker lock(m_mutex);
    // Stored whether or not a session is open, and CleanUp leaves it as it is.
    m_u8TriggerStatus = u8Status;
    return u8Status;
}
