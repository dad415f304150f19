/*
 * Turns the FPGA's serial messages into one stored SDI description that other threads copy out.
 * The link's callback decodes each message and passes it through the change filter, while the
 * manager's own thread clears the status when messages stop. Both work on the same description and
 * time stamp under m_mutex. Init resets that state before it registers the callback, and CleanUp
 * stops the watch before it takes the link down.
 */
#include "VXSysMngSdi.h"

#include "Function.h"
#include "TimeMs.h"
#include "vx_log.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

const char* const kLogger = "root";
const char* const kLinkName = "CVXUart2Fpga";

const VX_UART_CMD_T kCmdInputInfo = 1;
const unsigned short kInputInfoBytes = 8;
// The description: every field of a vx_inputinfo before u32Restart.
const size_t kDescriptionBytes = offsetof(vx_inputinfo, u32Restart);
// The filter compares and copies these bytes as one block, so the fields must lie together without
// padding.
static_assert(kDescriptionBytes == 24, "the SDI description is six 32-bit fields");

const uint32_t kStatusPresent = 2;
const uint32_t kScanInterlaced = 0;
// The third consecutive differing message is stored.
const uint32_t kChangesToStore = 3;

const unsigned kWatchPeriodMs = 200;
const uint64_t kSilenceMs = 1000;

uint32_t ReadBe16(const unsigned char* bytes)
{
    // The high byte comes first: 0x07 0x80 gives 1920.
    return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
}

}  // namespace

CVXSysMngSdi::CVXSysMngSdi() : CThread(0, 0, 0, "CVXSysMngSdi") {}

CVXSysMngSdi::~CVXSysMngSdi()
{
    // The thread must stop while this class's mutex and fields still exist, since ThreadProc uses
    // them.
    CleanUp();
}

int CVXSysMngSdi::Init(const vx_uart_mnt_info_t* pstUartInfo)
{
    if (pstUartInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!!");
        return 0;
    }
    {
        CMutexLocker lock(m_mutex);
        if (m_pUartComm != nullptr)
            return 1;
        // A new session forgets the old one, so the watch stays idle until the new link's first
        // message.
        m_u8MsgSeen = 0;
        m_u64LastMsgTime = 0;
        memset(&m_stSdiInfo, 0, sizeof(m_stSdiInfo));
        m_u32ChangeCount = 0;
    }
    CVXUartComm* link = new CVXUartComm(kLinkName, pstUartInfo);
    if (link->Init() != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "CVXSysMngSdi uart init error!");
        goto fail_link;
    }
    if (link->RegisterUartEventCallback(&CVXSysMngSdi::_uartFpgaMsgCallback, this) != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "CVXSysMngSdi RegisterUartEventCallback ERRor!");
        goto fail_registered;
    }
    {
        CMutexLocker lock(m_mutex);
        // From here CleanUp owns the link, which is why the thread failure below calls it rather
        // than jumping to the labels.
        m_pUartComm = link;
    }
    if (CreateThread(0) != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "CVXSysMngSdi thread start error!");
        CleanUp();
        return 0;
    }
    return 1;

// The labels fall through: a refused callback cleans up the started link and then deletes it,
// while a link that did not start is only deleted.
fail_registered:
    link->CleanUp();
fail_link:
    delete link;
    return 0;
}

int CVXSysMngSdi::CleanUp()
{
    DestroyThread(1, 1);
    CVXUartComm* link;
    {
        CMutexLocker lock(m_mutex);
        link = m_pUartComm;
        // With the pointer taken out under the mutex, a later SendUartFpgaMsg returns -1 and a
        // repeated CleanUp finds nothing to delete.
        m_pUartComm = nullptr;
    }
    if (link != nullptr) {
        // Waits for a delivery in progress, which takes m_mutex: never called under it.
        link->UnregisterUartEventCallback(&CVXSysMngSdi::_uartFpgaMsgCallback, this);
        link->CleanUp();
        delete link;
    }
    return 1;
}

int CVXSysMngSdi::GetSDIInfo(vx_inputinfo* pstInfo)
{
    if (pstInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!!");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    memcpy(pstInfo, &m_stSdiInfo, kDescriptionBytes);
    return 0;
}

int CVXSysMngSdi::SendUartFpgaMsg(VX_UART_CMD_T cmd, const unsigned char* data,
                                  unsigned short length)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "send vimode to fpga");
    // Held across the send, so that CleanUp does not delete the link under it.
    CMutexLocker lock(m_mutex);
    if (m_pUartComm == nullptr)
        return -1;
    return m_pUartComm->SendFrame(cmd, data, length);
}

int CVXSysMngSdi::_uartFpgaMsgCallback(VX_UART_CMD_T cmd, const unsigned char* data,
                                       unsigned short length, void* user)
{
    return static_cast<CVXSysMngSdi*>(user)->_onUartFpgaMsg(cmd, data, length);
}

int CVXSysMngSdi::_onUartFpgaMsg(VX_UART_CMD_T cmd, const unsigned char* data,
                                 unsigned short length)
{
    if (cmd != kCmdInputInfo) {
        VX_LOG(kLogger, VX_LOG_ERROR, "illegal cmd: %02x", cmd);
        return 0;
    }
    // The link delivers eight bytes; anything shorter is not read at all.
    if (data == nullptr || length < kInputInfoBytes) {
        VX_LOG(kLogger, VX_LOG_ERROR, "short sdi info msg, len:%d", length);
        return 0;
    }
    _fpgaMsgSetInputInfo(data);
    return 0;
}

void CVXSysMngSdi::_fpgaMsgSetInputInfo(const unsigned char* data)
{
    CMutexLocker lock(m_mutex);
    m_u8MsgSeen = 1;
    m_u64LastMsgTime = static_cast<uint64_t>(GetMonoTimeMs());

    // Starting from the stored description keeps the fields a message does not carry.
    vx_inputinfo candidate = m_stSdiInfo;
    candidate.u32Width = ReadBe16(&data[0]);
    candidate.u32Height = ReadBe16(&data[2]);
    candidate.u32Refresh = data[4];
    candidate.u32Interlaced = data[5];
    // An interlaced 1080 is stored as 540, the height the SDI mode table lists for 1080I. Scan
    // code 1, a progressive picture sent as two fields, keeps 1080.
    if (candidate.u32Interlaced == kScanInterlaced)
        candidate.u32Height /= 2;
    candidate.u32Status = data[6] != 0 ? kStatusPresent : 0;
    candidate.u32Trigger = data[7];

    if (memcmp(&candidate, &m_stSdiInfo, kDescriptionBytes) == 0) {
        m_u32ChangeCount = 0;
        return;
    }
    // Counts 1 and 2 leave the stored description alone and 3 replaces it. An equal message in
    // between sets the count back to 0.
    if (++m_u32ChangeCount < kChangesToStore)
        return;
    VX_LOG(kLogger, VX_LOG_DEBUG, "u32Status:%d", static_cast<int>(candidate.u32Status));
    memcpy(&m_stSdiInfo, &candidate, kDescriptionBytes);
    m_u32ChangeCount = 0;
}

void CVXSysMngSdi::ThreadProc()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "Enter CVXSysMngSdi Thread, thread PID = %d, PPID = %d.",
           static_cast<int>(getpid()), static_cast<int>(getppid()));
    while (m_bRunning) {
        XSleep(kWatchPeriodMs);
        {
            CMutexLocker lock(m_mutex);
            if (m_u8MsgSeen) {
                const uint64_t now = static_cast<uint64_t>(GetMonoTimeMs());
                // A zero stamp counts as not set, so the silence is measured from this pass.
                if (m_u64LastMsgTime == 0) {
                    m_u64LastMsgTime = now;
                } else if (m_stSdiInfo.u32Status != 0 && now - m_u64LastMsgTime > kSilenceMs) {
                    // Only the status changes, so when the same input returns its messages differ
                    // from the stored description and the third one restores it.
                    VX_LOG(kLogger, VX_LOG_DEBUG, "sdi uart timeout, no sdi input!!!");
                    m_stSdiInfo.u32Status = 0;
                }
            }
        }
        ++m_u64WatchPasses;
    }
}
