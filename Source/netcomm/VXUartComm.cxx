/*
 * Runs a thread that reads frames from a serial port and hands them to one registered callback,
 * while other threads may send, close the port or open it again. Reads and writes hold m_portLock
 * shared, and changes of the port hold it exclusively. m_u8LinkOpen tells the thread whether to
 * read at all; m_u32PortOpens tells it that the port was opened anew, so that it drops a half-read
 * frame. Init opens the port before it starts the thread, and CleanUp ends the thread before it
 * closes the port.
 */
#include "VXUartComm.h"

#include "Function.h"
#include "vx_clock.h"
#include "vx_log.h"
#include "vx_objname.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kLogger = "sys.uartcomm";

const int kReadTimeoutMs = 3000;
const int kReadSliceMs = 100;
const unsigned kIdleSleepMs = 1000;
const unsigned kStartPauseMs = 100;
// Bytes of a frame dumped: what fits in one log line.
const int kDumpBytes = 320;
const int kDumpCommandByte = 11;

}  // namespace

CVXUartComm::CVXUartComm(const char* name, const vx_uart_mnt_info_t* info)
    : CThread(0, 0, 0, name),
      m_stUartInfo(),
      m_stPortInfo(),
      m_reader(info != nullptr ? info->u8LinkType : static_cast<uint8_t>(VX_UART_LINK_PC)),
      m_portReader(*this)
{
    vx_copy_name(m_szName, name);
    if (info != nullptr)
        m_stUartInfo = *info;
    // The caller's array may be full without a terminator, and the name is later logged as a
    // string.
    m_stUartInfo.szDevice[sizeof(m_stUartInfo.szDevice) - 1] = '\0';
    m_stPortInfo = m_stUartInfo;
}

CVXUartComm::~CVXUartComm()
{
    DestroyThread(1, 1);
}

// Runs change with the port held exclusively. The count goes up before the lock is requested and
// comes down after its release: the reader waits for zero between its slices, as it could
// otherwise retake the shared lock at once and keep the change waiting. A count rather than a flag
// lets overlapping changes hold the reader back until the last is done.
template <typename Change>
int CVXUartComm::changePort(Change change)
{
    {
        std::lock_guard<std::mutex> guard(m_changeMutex);
        ++m_s32PortChanges;
    }
    int result;
    {
        std::unique_lock<std::shared_mutex> port(m_portLock);
        result = change();
    }
    {
        std::lock_guard<std::mutex> guard(m_changeMutex);
        --m_s32PortChanges;
    }
    m_changeDone.notify_all();
    return result;
}

// Under the exclusive port lock.
int CVXUartComm::reopenPort(const vx_uart_mnt_info_t& info)
{
    m_serial.Close();
    m_stPortInfo = info;
    const int opened = m_serial.Open(&m_stPortInfo, kReadTimeoutMs);
    // Counted for a failed open too, so the reader drops its partial frame after any attempt.
    ++m_u32PortOpens;
    return opened;
}

int CVXUartComm::Init()
{
    const int opened = changePort([this] {
        const int result = reopenPort(m_stUartInfo);
        m_u8LinkOpen = result ? 1 : 0;
        return result;
    });
    VX_LOG(kLogger, VX_LOG_DEBUG, "open serial [%s], type is [%d]", m_stUartInfo.szDevice,
           m_stUartInfo.u8LinkType);
    if (!opened)
        VX_LOG(kLogger, VX_LOG_WARN, "OPEN SERIAL ERROR!");
    // The thread starts even when the open failed: it idles while m_u8LinkOpen is 0, and a later
    // Start can open the port. The result is that of the thread's creation, not of the open.
    return CreateThread(0);
}

int CVXUartComm::CleanUp()
{
    DestroyThread(1, 1);
    VX_LOG(kLogger, VX_LOG_DEBUG, "open serial [%s], type is [%d]", m_stUartInfo.szDevice,
           m_stUartInfo.u8LinkType);
    changePort([this] { return m_serial.Close(); });
    return 1;
}

int CVXUartComm::Start()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "Start Recv Uart Msg...");
    XSleep(kStartPauseMs);
    // Opens with the settings given at construction, replacing those of an earlier RestartSerial.
    const int opened = changePort([this] {
        const int result = reopenPort(m_stUartInfo);
        m_u8LinkOpen = result ? 1 : 0;
        return result;
    });
    if (!opened) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Restart Serial error!");
        return 0;
    }
    return 1;
}

int CVXUartComm::Stop()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "Stop Recv Uart Msg!");
    // Cleared before the close, so the reader gives up at its next slice instead of reading a
    // closed port.
    m_u8LinkOpen = 0;
    changePort([this] { return m_serial.Close(); });
    return 1;
}

// Reopens the port with other settings, which go into m_stPortInfo; m_stUartInfo, and with it the
// link type used to pack and dump frames, stays as constructed. Success leaves m_u8LinkOpen alone,
// so a stopped link remains idle until Start.
int CVXUartComm::RestartSerial(const vx_uart_mnt_info_t* info)
{
    if (info == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Restart Serial error!");
        return 0;
    }
    vx_uart_mnt_info_t copy = *info;
    copy.szDevice[sizeof(copy.szDevice) - 1] = '\0';
    const int opened = changePort([this, &copy] {
        const int result = reopenPort(copy);
        // A closed port with the flag set would have the thread read nothing in a loop.
        if (!result)
            m_u8LinkOpen = 0;
        return result;
    });
    if (!opened) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Restart Serial error!");
        return 0;
    }
    return 1;
}

int CVXUartComm::writePort(const unsigned char* data, int length)
{
    // Shared, so a write need not wait for the reader's slice, yet the port cannot be closed or
    // reopened during it.
    std::shared_lock<std::shared_mutex> port(m_portLock);
    return m_serial.Write(reinterpret_cast<const char*>(data), length);
}

int CVXUartComm::SendFrame(VX_UART_CMD_T cmd, const unsigned char* data, unsigned short length)
{
    unsigned char frame[VX_UART_FRAME_BUF_SIZE];
    const int size =
        vx_uart_pack_frame(m_stUartInfo.u8LinkType, cmd, data, length, frame, sizeof(frame));
    if (size < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Send Frame error!");
        return -1;
    }
    dumpFrame("SOC->MCU", frame, size);
    // A short write counts as a failure; on success the caller gets the size of the whole packed
    // frame, not of its payload.
    if (writePort(frame, size) < size) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Send Frame error!");
        return -1;
    }
    return size;
}

int CVXUartComm::SendRawFrame(const unsigned char* data, unsigned short length)
{
    if (data == nullptr || length == 0 || writePort(data, length) < length) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Send Raw Frame error!");
        return -1;
    }
    return length;
}

int CVXUartComm::RegisterUartEventCallback(UartEventCallback callback, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    // One callback at a time: a second registration is refused until the first is removed.
    if (callback == nullptr || m_stCallback.m_pCallback != nullptr)
        return 0;
    m_stCallback.m_pCallback = callback;
    m_stCallback.m_pUser = user;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Register UartEventCallback OK.");
    return 1;
}

// Callback and user must both match the registered pair. As deliver holds the same lock during the
// call, another thread returning from here knows that the callback has finished; the lock is
// recursive, so the callback can also unregister itself.
int CVXUartComm::UnregisterUartEventCallback(UartEventCallback callback, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (callback == nullptr || m_stCallback.m_pCallback != callback || m_stCallback.m_pUser != user)
        return 0;
    m_stCallback.m_pCallback = nullptr;
    m_stCallback.m_pUser = nullptr;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Unregister UartEventCallback OK.");
    return 1;
}

void CVXUartComm::DumpMcuFrameInfo(const char* direction, const unsigned char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return;
    // Frames with either value at index 11 are kept out of the log; one of 11 bytes or fewer has
    // no such byte and is dumped.
    if (length > kDumpCommandByte &&
        (bytes[kDumpCommandByte] == 0x31 || bytes[kDumpCommandByte] == 0xA3))
        return;
    const int shown = length < kDumpBytes ? length : kDumpBytes;
    std::string hex;
    // Two digits and a space per byte: a full dump of 320 bytes takes 960 characters.
    hex.reserve(static_cast<size_t>(shown) * 3);
    for (int i = 0; i < shown; ++i) {
        char pair[4];
        snprintf(pair, sizeof(pair), "%02x ", bytes[i]);
        hex += pair;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "%s, len=%d, %s", direction != nullptr ? direction : "", length,
           hex.c_str());
}

void CVXUartComm::DumpPcFrameInfo(const char*, const unsigned char*, int) {}

void CVXUartComm::DumpFpgaFrameInfo(const char*, const unsigned char*, int) {}

void CVXUartComm::dumpFrame(const char* direction, const unsigned char* bytes, int length)
{
    switch (m_stUartInfo.u8LinkType) {
        case VX_UART_LINK_MCU:
            DumpMcuFrameInfo(direction, bytes, length);
            break;
        case VX_UART_LINK_FPGA:
            DumpFpgaFrameInfo(direction, bytes, length);
            break;
        case VX_UART_LINK_UVC:
            break;
        default:
            DumpPcFrameInfo(direction, bytes, length);
            break;
    }
}

// One refill of the receive buffer: waits up to the read time-out for data. The wait is made of
// short reads, so that a change of the port or the end of the thread never waits long for it.
int CVXUartComm::PortReader::ReadBytes(uint8_t* buffer, int size)
{
    // Checked after each quiet slice, so a silent port is given up after about 30 slices of 100
    // ms.
    const auto deadline = vx_clock_steady_now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (m_link.m_bRunning) {
        {
            // The mutex is released before the port lock is taken; a change that arrives in
            // between waits for one slice at most.
            std::unique_lock<std::mutex> guard(m_link.m_changeMutex);
            m_link.m_changeDone.wait(guard, [this] { return m_link.m_s32PortChanges == 0; });
        }
        std::shared_lock<std::shared_mutex> port(m_link.m_portLock);
        // A frame begun on the port before it was opened again is not continued.
        if (!m_link.m_u8LinkOpen || m_link.m_u32PortOpens != m_link.m_u32OpensSeen)
            return -1;
        // Cleared so that an older error is not taken for a failure of this read.
        errno = 0;
        const int count =
            m_link.m_serial.Read(reinterpret_cast<char*>(buffer), size, 0, kReadSliceMs);
        if (count > 0)
            return count;
        // A failed read (it set errno) ends the wait; a quiet slice goes on to the next.
        if (errno != 0 || vx_clock_steady_now() >= deadline)
            return -1;
    }
    return -1;
}

// Runs the callback on the reading thread with the callback lock held, so a slow callback delays
// both the next read and any registration. A non-zero result is logged and the frame is not
// offered again.
void CVXUartComm::deliver(const UartFrame& frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_stCallback.m_pCallback == nullptr) {
        VX_LOG(kLogger, VX_LOG_WARN, "Not Register UartEvent Callback!");
        return;
    }
    const int result =
        m_stCallback.m_pCallback(frame.cmd, frame.payload, frame.length, m_stCallback.m_pUser);
    if (result != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Do _notifyUartEvent Error. s32Ret = %d", result);
}

void CVXUartComm::ThreadProc()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "Enter CVXUartComm %s Thread, thread PID = %d, PPID = %d.",
           m_szName, static_cast<int>(getpid()), static_cast<int>(getppid()));
    while (m_bRunning) {
        if (!m_u8LinkOpen) {
            XSleep(kIdleSleepMs);
            continue;
        }
        // Copied once: if the port is opened again after this, the counters differ, ReadBytes
        // refuses to read, and the next pass resets the reader.
        const unsigned opens = m_u32PortOpens;
        if (opens != m_u32OpensSeen) {
            m_reader.Reset();
            m_u32OpensSeen = opens;
        }
        // Time-outs, failed reads and port changes also end here without a frame; the loop then
        // checks the run flag, the link flag and the open count afresh.
        if (m_reader.ReadFrame(m_portReader) != UartFrameReader::FRAME)
            continue;
        dumpFrame("MCU->SOC", m_reader.frameBytes(), static_cast<int>(m_reader.frameSize()));
        deliver(m_reader.frame());
    }
}
