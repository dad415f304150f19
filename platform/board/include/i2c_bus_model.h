#ifndef I2C_BUS_MODEL_H
#define I2C_BUS_MODEL_H

// The simulated board's I2C bus "/dev/i2c-0", answering as the kernel's i2c-dev does, with the
// chips on it. Part of board_sim.h, which includes it: include that one.
//
// A descriptor of the bus addresses one chip at a time: I2C_SLAVE and I2C_SLAVE_FORCE (the
// 7-bit address as the argument; above 0x7F is EINVAL) set it, read(2) and write(2) are one
// transfer to it. I2C_RDWR runs up to 42 messages (more, none, or a message beyond 8192 bytes is
// EINVAL), each to its own address, and gives the count of messages run. A transfer to an
// address without a chip, or one that the chip does not acknowledge, fails with ENXIO. The bus
// keeps one line per transfer (transfers()), for tests that judge the traffic itself:
//   "SLAVE_FORCE 0x2b", "RDWR w 80 21 | r 4", "write 81 12 05", "read 4".

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boardsim {

// One chip on the bus. Each call is one transfer; false: not acknowledged (ENXIO).
class I2cChip {
public:
    virtual ~I2cChip() = default;
    virtual bool i2c_write(const uint8_t* data, size_t length) = 0;
    virtual bool i2c_read(uint8_t* data, size_t length) = 0;
};

class I2cBusModel : public DeviceModel {
public:
    static constexpr unsigned kMaxMessages = 42;  // I2C_RDWR_IOCTL_MAX_MSGS
    static constexpr size_t kMaxMessageLength = 8192;

    int ioctl(unsigned long request, unsigned long arg) override;
    ssize_t read(void* buffer, size_t length) override;
    ssize_t write(const void* buffer, size_t length) override;

    // Puts a chip at a 7-bit address (null removes it).
    void attach(uint8_t address, std::shared_ptr<I2cChip> chip);
    std::shared_ptr<I2cChip> chip(uint8_t address) const;

    std::vector<std::string> transfers() const;
    void clear_transfers();

private:
    std::shared_ptr<I2cChip> chipLocked(uint8_t address) const;
    void recordLocked(std::string line);

    mutable std::mutex m_lock;
    std::map<uint8_t, std::shared_ptr<I2cChip>> m_chips;
    // The address set by I2C_SLAVE(_FORCE). The bus keeps one for all its descriptors: the
    // firmware opens it once.
    int m_address = -1;
    std::vector<std::string> m_transfers;
};

// The registered bus model at "/dev/i2c-0", null when none.
std::shared_ptr<I2cBusModel> i2c_bus();

}  // namespace boardsim

#endif
