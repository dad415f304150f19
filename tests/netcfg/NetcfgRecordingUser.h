#ifndef VX_TEST_NETCFG_RECORDING_USER_H
#define VX_TEST_NETCFG_RECORDING_USER_H

#include "vx_netcfg.h"

#include <functional>
#include <mutex>
#include <vector>

namespace vxtest {

// The user of the library: records every event and answers queries as told.
struct NetcfgRecordingUser {
    struct Event {
        VX_NETCFG_UCMD_E id;
        uint32_t len;
        std::vector<uint8_t> data;  // as the library handed it in
    };

    std::mutex mutex;
    std::vector<Event> events;
    std::function<void(VX_NETCFG_UCMD_E, void*, uint32_t)> answer;

    static int handle(VX_NETCFG_UCMD_E id, void* data, uint32_t len, void* user)
    {
        auto* self = static_cast<NetcfgRecordingUser*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            const auto* bytes = static_cast<const uint8_t*>(data);
            self->events.push_back({id, len, std::vector<uint8_t>(bytes, bytes + len)});
        }
        if (self->answer)
            self->answer(id, data, len);
        return 1;
    }

    // The events so far, taken under the lock (the library raises them on its own threads).
    std::vector<Event> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

}  // namespace vxtest

#endif
