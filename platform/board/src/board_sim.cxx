// The simulated board's devices: a registry of device models by box path, and the descriptors
// opened on them. Descriptors are numbered far above those of the process's own files, so that
// one is never taken for the other.
#include "board_sim.h"
#include "vx_board.h"

#include <errno.h>

#include <map>

namespace boardsim {
namespace {

constexpr int kFirstDescriptor = 0x40000000;

// The lock guards both maps and the counter. An open descriptor shares ownership of its model, so
// the model outlives its removal from the path map until the descriptor is closed.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<DeviceModel>> models;
    std::map<int, std::shared_ptr<DeviceModel>> open;
    // Only counts up, so a closed descriptor's number is not handed out again and a stale one gets
    // EBADF.
    int next = kFirstDescriptor;
};

// The caller holds the lock, except during the first construction, when no other thread can reach
// the registry yet. Open descriptors are left alone.
void install_power_on_models_locked(Registry& registry)
{
    registry.models.clear();
    registry.models["/dev/gs2972"] = std::make_shared<SdiSerializerModel>();
    auto bus = std::make_shared<I2cBusModel>();
    bus->attach(HdmiReceiverModel::kAddress, std::make_shared<HdmiReceiverModel>());
    registry.models["/dev/i2c-0"] = bus;
}

Registry& registry()
{
    // The initialisation of a local static runs once even when several threads arrive together.
    static Registry& state = *[] {
        auto* fresh = new Registry;  // never destroyed: descriptors may be closed after main()
        install_power_on_models_locked(*fresh);
        return fresh;
    }();
    return state;
}

// The model of an open descriptor; null with errno EBADF for another one.
std::shared_ptr<DeviceModel> opened(int fd)
{
    // The lock is held for the lookup only. The returned pointer keeps the model alive during the
    // device call, even if another thread closes the descriptor meanwhile.
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.open.find(fd);
    if (it == state.open.end()) {
        errno = EBADF;
        return nullptr;
    }
    return it->second;
}

}  // namespace

// The answer of a model that does not override reading; write below does the same.
ssize_t DeviceModel::read(void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t DeviceModel::write(const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

// Replaces a model already at the path, but descriptors opened before keep talking to the old one.
void register_model(const std::string& box_path, std::shared_ptr<DeviceModel> model)
{
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    state.models[box_path] = std::move(model);
}

void unregister_model(const std::string& box_path)
{
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    state.models.erase(box_path);
}

std::shared_ptr<DeviceModel> model(const std::string& box_path)
{
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.models.find(box_path);
    return it == state.models.end() ? nullptr : it->second;
}

// Puts fresh models at the paths; a descriptor opened earlier must be reopened to reach them.
void reset()
{
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    install_power_on_models_locked(state);
}

// Null when the path has no model or one of another type.
std::shared_ptr<SdiSerializerModel> sdi_serializer()
{
    return std::dynamic_pointer_cast<SdiSerializerModel>(model("/dev/gs2972"));
}

}  // namespace boardsim

using boardsim::registry;

// The flags are ignored. Opening a path twice gives two descriptors that share one model and its
// state.
int vx_dev_open(const char* box_path, int)
{
    if (box_path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    auto& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.models.find(box_path);
    // A null pointer registered for a path counts as no device.
    if (it == state.models.end() || !it->second) {
        errno = ENOENT;
        return -1;
    }
    int fd = state.next++;
    state.open[fd] = it->second;
    return fd;
}

int vx_dev_ioctl(int fd, unsigned long request, unsigned long arg)
{
    std::shared_ptr<boardsim::DeviceModel> device = boardsim::opened(fd);
    return device ? device->ioctl(request, arg) : -1;
}

ssize_t vx_dev_read(int fd, void* buffer, size_t length)
{
    std::shared_ptr<boardsim::DeviceModel> device = boardsim::opened(fd);
    return device ? device->read(buffer, length) : -1;
}

ssize_t vx_dev_write(int fd, const void* buffer, size_t length)
{
    std::shared_ptr<boardsim::DeviceModel> device = boardsim::opened(fd);
    return device ? device->write(buffer, length) : -1;
}

// Dropping the entry may destroy the model, if neither a path nor another descriptor nor a running
// call still holds it.
int vx_dev_close(int fd)
{
    auto& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.open.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}
