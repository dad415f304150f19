#ifndef BOARD_SIM_H
#define BOARD_SIM_H

// The simulated board's devices behind vx_board.h, for tests and the box simulation. Not part
// of the board's interface: the firmware never includes this header.
//
// A device model answers the requests of one box path. The registry holds the models of the
// devices the board has at power-on (the SDI serializer at "/dev/gs2972", the I2C bus
// "/dev/i2c-0" with the HDMI receiver chip); a test may replace
// a model, remove one (the device is then missing) or restore the power-on set with reset().
// A descriptor keeps the model it was opened on until it is closed.

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boardsim {

class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // One request of an open descriptor; the result, or -1 with errno set.
    virtual int ioctl(unsigned long request, unsigned long arg) = 0;
    // Bytes read or written; a model that does not stream bytes refuses (EINVAL).
    virtual ssize_t read(void* buffer, size_t length);
    virtual ssize_t write(const void* buffer, size_t length);
};

// Registers a model for a box path, in place of the one there.
void register_model(const std::string& box_path, std::shared_ptr<DeviceModel> model);
// Removes the model of a path: the device is missing from then on.
void unregister_model(const std::string& box_path);
// The model registered for a path, null when none.
std::shared_ptr<DeviceModel> model(const std::string& box_path);
// The devices of the board at power-on, each in its power-on state.
void reset();

// The GS2972 SDI serializer's driver ("/dev/gs2972"). It records each request as one line,
// oldest first: "0x<request> <value>" for a request whose argument is a value, and
// "0x1004 {<word0>, <word1>}" for the rate request, whose argument points to two 32-bit words.
// Every known request succeeds with 0; an unknown one is refused (ENOTTY) and recorded too.
class SdiSerializerModel : public DeviceModel {
public:
    static constexpr unsigned long kInsertPayload = 0x1001;
    static constexpr unsigned long kReadPayload = 0x1002;
    static constexpr unsigned long kSetRate = 0x1004;
    static constexpr unsigned long kSetTrigger = 0x1005;

    int ioctl(unsigned long request, unsigned long arg) override;
    std::vector<std::string> requests() const;
    void clear_requests();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
};

// The registered SDI serializer model, null when "/dev/gs2972" has none (or another model).
std::shared_ptr<SdiSerializerModel> sdi_serializer();

}  // namespace boardsim

// The I2C bus "/dev/i2c-0" and the HDMI receiver chip on it.
#include "i2c_bus_model.h"
#include "hdmi_receiver_model.h"

#endif
