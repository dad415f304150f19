#ifndef VX_TEST_FRAMECOLLECTOR_H
#define VX_TEST_FRAMECOLLECTOR_H

#include "vx_codec_info.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace vxtest {

// One frame as a user callback saw it: the arguments and the whole record (the header followed
// by the bytes its packs point at).
struct CollectedFrame {
    uint32_t slot;
    EM_STREAM_TYPE_T type;
    void* context;
    _vx_frame_info header;
    std::vector<uint8_t> payload;
};

// A user callback of the codec layer that copies every frame it is handed.
class FrameCollector {
public:
    static int callback(uint32_t slot, EM_STREAM_TYPE_T type, _vx_frame_info* header, void* context)
    {
        static_cast<FrameCollector*>(context)->add(slot, type, *header, context);
        return 0;
    }

    size_t count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames.size();
    }
    std::vector<CollectedFrame> frames() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }

private:
    void add(uint32_t slot, EM_STREAM_TYPE_T type, const _vx_frame_info& header, void* context)
    {
        CollectedFrame frame{slot, type, context, header, {}};
        for (uint16_t i = 0; i < header.u16PackCount && i < VX_FRAME_MAX_PACKS; ++i) {
            const _vx_frame_pack& pack = header.stPack[i];
            const uint8_t* data = reinterpret_cast<const uint8_t*>(uintptr_t(pack.u32Addr));
            frame.payload.insert(frame.payload.end(), data, data + pack.u32Len);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(std::move(frame));
    }

    mutable std::mutex m_lock;
    std::vector<CollectedFrame> m_frames;
};

}  // namespace vxtest

#endif
