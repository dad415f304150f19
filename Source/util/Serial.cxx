/*
 * Drives a serial port through termios. Open stores the caller's description, opens the device if
 * no descriptor is held and has configure turn the description's indices into termios flags; a
 * failure there closes the port again. Read either goes straight to the descriptor or first waits
 * for data with a limit, and Write sends a whole buffer under the mutex. The descriptor m_fd is
 * the shared state: -1 means closed, and Read, Write and SetBaudRate refuse to work then.
 */
#include "Serial.h"

#include "FileUtils.h"
#include "Function.h"
#include "vx_log.h"
#include "vx_path.h"
#include "vx_wait.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const kLogger = "util.serial";

const int kMinTimeoutMs = 100;
const int kMaxReadTimeTenths = 255;  // VTIME is one byte
const unsigned kReadFailurePauseMs = 100;

// The speed of a baud index; false for an index outside the table.
bool baudSpeed(uint32_t index, speed_t* speed)
{
    // The order must match emSerialBaudRate, since the index is the enum value: 5 gives B115200,
    // and 9 is refused.
    static const speed_t kSpeeds[] = {B2400,   B4800,   B9600,   B19200,  B57600,
                                      B115200, B230400, B460800, B3000000};
    if (index >= sizeof(kSpeeds) / sizeof(kSpeeds[0]))
        return false;
    *speed = kSpeeds[index];
    return true;
}

tcflag_t characterSize(uint32_t index)
{
    // Index 0 and any value above 3 give five data bits.
    switch (index) {
        case 1:
            return CS6;
        case 2:
            return CS7;
        case 3:
            return CS8;
        default:
            return CS5;
    }
}

void applyParity(struct termios* settings, uint32_t parity)
{
    // An unknown value leaves the parity flags as they were read from the port.
    switch (parity) {
        case 0:
            settings->c_cflag &= ~PARENB;
            settings->c_iflag &= ~INPCK;
            break;
        case 1:
            settings->c_cflag |= PARENB | PARODD;
            settings->c_iflag |= INPCK;
            break;
        case 2:
            settings->c_cflag |= PARENB;
            settings->c_cflag &= ~PARODD;
            settings->c_iflag |= INPCK;
            break;
        case 3:
            settings->c_cflag &= ~(PARENB | CSTOPB);
            break;
        default:
            break;
    }
}

void applyStopBits(struct termios* settings, uint32_t stopBits)
{
    if (stopBits == 0)
        settings->c_cflag &= ~CSTOPB;
    else if (stopBits == 1)
        settings->c_cflag |= CSTOPB;
}

void applyHardwareFlow(struct termios* settings, uint32_t flow)
{
    // Flow 1, the software kind, is set in applyRawMode.
    if (flow == 0)
        settings->c_cflag &= ~CRTSCTS;
    else if (flow == 2)
        settings->c_cflag |= CRTSCTS;
}

// Raw mode: a read waits for the first byte, then returns when no further byte comes within
// the read time-out or the buffer is full.
void applyRawMode(struct termios* settings, int timeout_ms, uint32_t flow)
{
    // Whole tenths only: 250 ms becomes 2, and 30000 ms becomes 300, which is cut to 255 (25.5 s).
    int tenths = timeout_ms / 100;
    settings->c_cc[VTIME] =
        static_cast<cc_t>(tenths > kMaxReadTimeTenths ? kMaxReadTimeTenths : tenths);
    // With VMIN at 1 the VTIME timer starts after the first byte, so a read on a silent line
    // blocks without limit; Read waits on the descriptor first when a limit is needed.
    settings->c_cc[VMIN] = 1;
    settings->c_oflag &= ~(OPOST | ONLCR | OCRNL);
    settings->c_cflag |= CREAD | CLOCAL;
    settings->c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG | IEXTEN);
    settings->c_iflag &= ~(BRKINT | IGNPAR | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Has to follow the clearing above, which removes IXON.
    if (flow == 1)
        settings->c_iflag |= IXON | IXOFF;
}

}  // namespace

CSerial::CSerial() : m_fd(-1), m_pInfo(nullptr), m_mutex("CSerial") {}

CSerial::~CSerial()
{
    Close();
}

const char* CSerial::device() const
{
    return m_pInfo != nullptr ? m_pInfo->szDevice : "";
}

int CSerial::Open(const vx_uart_mnt_info_t* info, int timeout_ms)
{
    if (info == nullptr)
        return 0;
    // Set before the open, because device() takes the path from it. The pointer is kept, not a
    // copy, and later calls read through it.
    m_pInfo = info;
    if (m_fd < 0) {
        // O_NOCTTY keeps the port from becoming the controlling terminal of the process.
        m_fd = open(vx_path(device()).c_str(), O_RDWR | O_NOCTTY);
        if (m_fd < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "open %s error", device());
            return 0;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "#### Open %s OK. m_fd = %d ####", device(), m_fd);
    }
    if (!configure(timeout_ms)) {
        // A port left open but unconfigured would pass for a working link.
        Close();
        return 0;
    }
    return 1;
}

int CSerial::configure(int timeout_ms)
{
    struct termios settings;
    // Starting from the port's current settings preserves the flags that nothing below touches.
    if (tcgetattr(m_fd, &settings) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Get Serial[%s] Configs Error!", device());
        return 0;
    }
    // The size is a bit field, so old bits must go before the new ones are ORed in: CS5 over a
    // leftover CS8 would stay CS8.
    settings.c_cflag &= ~CSIZE;
    speed_t speed;
    if (!baudSpeed(m_pInfo->u32BaudRate, &speed)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Not Implement Serial Bound Rate!");
        return 0;
    }
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    settings.c_cflag |= characterSize(m_pInfo->u32DataBits);
    applyParity(&settings, m_pInfo->u32Parity);
    applyStopBits(&settings, m_pInfo->u32StopBits);
    applyHardwareFlow(&settings, m_pInfo->u32FlowCtrl);
    // Below 100 ms the division in applyRawMode would give 0 tenths, which turns the inter-byte
    // timer off.
    if (timeout_ms < kMinTimeoutMs)
        return 0;
    applyRawMode(&settings, timeout_ms, m_pInfo->u32FlowCtrl);

    // Drops bytes queued under the previous settings before the new ones take effect.
    tcflush(m_fd, TCIFLUSH);
    tcflush(m_fd, TCOFLUSH);
    tcflush(m_fd, TCIOFLUSH);
    tcflush(m_fd, TCIOFLUSH);
    if (tcsetattr(m_fd, TCSANOW, &settings) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Config Serial Error.\n");
        return 0;
    }
    return 1;
}

int CSerial::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        VX_LOG(kLogger, VX_LOG_DEBUG, "[%s] #### Close Serial OK. m_fd = %d ####", device(), m_fd);
        // Marks the port closed, so another Close, such as the destructor's, does not close a
        // descriptor number that may since belong to something else.
        m_fd = -1;
    }
    return 1;
}

// Changes the speed of the open port only; the description keeps its own rate, which the next Open
// applies again.
int CSerial::SetBaudRate(emSerialBaudRate rate)
{
    if (m_fd < 0)
        return 0;
    struct termios settings;
    if (tcgetattr(m_fd, &settings) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "tcgetattr()...");
        return 0;
    }
    tcflush(m_fd, TCIOFLUSH);
    speed_t speed;
    if (!baudSpeed(static_cast<uint32_t>(rate), &speed)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Not Implement Serial Bound Rate...\n");
        return 0;
    }
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(m_fd, TCSANOW, &settings) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "tcsetattr()...\n");
        return 0;
    }
    // Bytes that arrived around the switch may have been sampled at the wrong speed, so they are
    // discarded.
    tcflush(m_fd, TCIOFLUSH);
    return 1;
}

int CSerial::Read(char* buffer, int size, unsigned char plain, int timeout_ms)
{
    if (m_fd < 0 || buffer == nullptr || size <= 0)
        return -1;
    // Returns SafeRead's result as it is; timeout_ms plays no part here.
    if (plain)
        return SafeRead(m_fd, buffer, size);

    int ready = -1;
    // A negative time-out is refused rather than taken as endless; errno is set so that the
    // message below names a cause.
    if (timeout_ms < 0)
        errno = EINVAL;
    else
        ready = vx_wait_fd(m_fd, VX_WAIT_READ, timeout_ms);
    if (ready < 0) {
        fprintf(stderr, "select(): %s\n", strerror(errno));
        return -1;
    }
    // A quiet line is normal, so a time-out is not logged.
    if (ready == 0)
        return -1;
    // Zero bytes after data was announced counts as a failure too.
    int count = SafeRead(m_fd, buffer, size);
    if (count > 0)
        return count;
    VX_LOG(kLogger, VX_LOG_ERROR, "[%s] SafeRead Error. %s", device(), strerror(errno));
    // Keeps a caller that reads in a loop from spinning when the descriptor stays readable but
    // each read fails.
    XSleep(kReadFailurePauseMs);
    return -1;
}

int CSerial::Write(const char* data, int length)
{
    if (m_fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Write fd error!");
        return -1;
    }
    if (data == nullptr || length <= 0)
        return -1;
    // Held for the whole buffer, and by writers only, so a long write does not hold up Read.
    CMutexLocker lock(m_mutex);
    return FullWrite(m_fd, reinterpret_cast<const unsigned char*>(data),
                     static_cast<unsigned int>(length));
}
