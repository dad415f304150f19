// The simulated I2C bus: i2c-dev's requests over the chips attached to it.
#include "board_sim.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>

namespace boardsim {
namespace {

// Puts a space before every byte but the first, so {0x1a, 0x05} gives "1a 05" and a length of 0
// gives an empty string. The longest piece, a space and two digits, fills the four-byte buffer
// with its NUL.
std::string HexBytes(const uint8_t* data, size_t length)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
        snprintf(byte, sizeof(byte), i == 0 ? "%02x" : " %02x", data[i]);
        text += byte;
    }
    return text;
}

}  // namespace

// The slave requests only store an address for later read() and write() calls. I2C_RDWR ignores
// that address and uses the one in each message. Requests refused with EINVAL, EFAULT or ENOTTY
// return before recordLocked, so they leave no line in the transfer log.
int I2cBusModel::ioctl(unsigned long request, unsigned long arg)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
        // Addresses have seven bits: 0x7F is accepted, 0x80 is refused and the address chosen
        // earlier stays in force.
        if (arg > 0x7F) {
            errno = EINVAL;
            return -1;
        }
        m_address = static_cast<int>(arg);
        char line[32];
        snprintf(line, sizeof(line), "%s 0x%02lx", request == I2C_SLAVE ? "SLAVE" : "SLAVE_FORCE",
                 arg);
        recordLocked(line);
        return 0;
    }
    if (request != I2C_RDWR) {
        errno = ENOTTY;
        return -1;
    }
    const auto* transfer = reinterpret_cast<const struct i2c_rdwr_ioctl_data*>(arg);
    if (transfer == nullptr || transfer->msgs == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (transfer->nmsgs == 0 || transfer->nmsgs > kMaxMessages) {
        errno = EINVAL;
        return -1;
    }
    // All messages are checked before the first one runs, so a bad third message cannot leave the
    // first two already carried out on a chip.
    for (unsigned i = 0; i < transfer->nmsgs; ++i) {
        if (transfer->msgs[i].len > kMaxMessageLength || transfer->msgs[i].buf == nullptr) {
            errno = EINVAL;
            return -1;
        }
    }
    std::string line = "RDWR";
    int result = static_cast<int>(transfer->nmsgs);
    for (unsigned i = 0; i < transfer->nmsgs; ++i) {
        struct i2c_msg& message = transfer->msgs[i];
        bool reading = (message.flags & I2C_M_RD) != 0;
        line += i == 0 ? " " : " | ";
        // A read logs only its length, as its data does not exist yet. Writing 0x10 and then
        // reading two bytes gives "RDWR w 10 | r 2".
        line += reading ? "r " + std::to_string(message.len)
                        : "w " + HexBytes(message.buf, message.len);
        // This shared_ptr keeps the chip alive while the lock is released, even if attach()
        // replaces or removes it meanwhile.
        std::shared_ptr<I2cChip> target = chipLocked(static_cast<uint8_t>(message.addr));
        guard.unlock();  // a chip may take its own lock and time
        bool acknowledged = target && (reading ? target->i2c_read(message.buf, message.len)
                                               : target->i2c_write(message.buf, message.len));
        guard.lock();
        // An address without a chip counts as not acknowledged. The messages after it are skipped,
        // but the line, with the failed message in it, is still recorded.
        if (!acknowledged) {
            result = -1;
            break;
        }
    }
    recordLocked(line);
    if (result < 0)
        errno = ENXIO;
    return result;
}

ssize_t I2cBusModel::read(void* buffer, size_t length)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (length > kMaxMessageLength) {
        errno = EINVAL;
        return -1;
    }
    recordLocked("read " + std::to_string(length));
    // A negative m_address means no chip is selected, and the call then fails with ENXIO like an
    // unanswered one. The read is already logged by this point.
    std::shared_ptr<I2cChip> target = m_address < 0 ? nullptr : chipLocked(m_address);
    guard.unlock();
    if (!target || !target->i2c_read(static_cast<uint8_t*>(buffer), length)) {
        errno = ENXIO;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

ssize_t I2cBusModel::write(const void* buffer, size_t length)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (length > kMaxMessageLength) {
        errno = EINVAL;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes are logged before the chip is asked, so a write that fails is in the log too.
    recordLocked("write " + HexBytes(bytes, length));
    std::shared_ptr<I2cChip> target = m_address < 0 ? nullptr : chipLocked(m_address);
    guard.unlock();
    if (!target || !target->i2c_write(bytes, length)) {
        errno = ENXIO;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

// A null chip detaches whatever is at the address; a chip given for a taken address replaces the
// old one.
void I2cBusModel::attach(uint8_t address, std::shared_ptr<I2cChip> chip)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (chip)
        m_chips[address] = std::move(chip);
    else
        m_chips.erase(address);
}

std::shared_ptr<I2cChip> I2cBusModel::chip(uint8_t address) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return chipLocked(address);
}

// The caller must hold m_lock. Code that already holds it must use this and not chip(), which
// would lock the same non-recursive mutex again.
std::shared_ptr<I2cChip> I2cBusModel::chipLocked(uint8_t address) const
{
    auto it = m_chips.find(address);
    return it == m_chips.end() ? nullptr : it->second;
}

void I2cBusModel::recordLocked(std::string line)
{
    // The latest transfers only: a simulated box runs for hours.
    constexpr size_t kKept = 20000;
    // Dropping half at once keeps the costly shift of the vector rare: at 20000 lines the oldest
    // 10000 go, and the next shift comes 10000 records later.
    if (m_transfers.size() >= kKept)
        m_transfers.erase(m_transfers.begin(), m_transfers.begin() + kKept / 2);
    m_transfers.push_back(std::move(line));
}

std::vector<std::string> I2cBusModel::transfers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_transfers;
}

void I2cBusModel::clear_transfers()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_transfers.clear();
}

// Gives null when the model under this path is not an I2cBusModel.
std::shared_ptr<I2cBusModel> i2c_bus()
{
    return std::dynamic_pointer_cast<I2cBusModel>(model("/dev/i2c-0"));
}

}  // namespace boardsim
