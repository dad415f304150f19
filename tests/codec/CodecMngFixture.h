#ifndef VX_TEST_CODECMNGFIXTURE_H
#define VX_TEST_CODECMNGFIXTURE_H

// The transmitter's codec manager over the real facade and the simulated SDK, with its AV
// buffer channels, in a fresh box root for each test.

#include "BoxRoot.h"
#include "SdkSim.h"
#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "VXNetCfgMng.h"
#include "VXNetCommMng.h"
#include "vx_param.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/uio.h>

#include <cstring>
#include <string>
#include <vector>

namespace vxtest {

// A buffer whose address fits the 32-bit pack addresses of the frame header, as the encoder's
// stream buffers do.
class LowBuffer {
public:
    explicit LowBuffer(size_t size) : m_size(size)
    {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;
#endif
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~LowBuffer()
    {
        if (m_data != nullptr)
            munmap(m_data, m_size);
    }
    LowBuffer(const LowBuffer&) = delete;
    LowBuffer& operator=(const LowBuffer&) = delete;

    unsigned char* data() const
    {
        return m_data;
    }
    uint32_t address() const
    {
        return uint32_t(reinterpret_cast<uintptr_t>(m_data));
    }
    size_t size() const
    {
        return m_size;
    }

private:
    unsigned char* m_data;
    size_t m_size;
};

class CodecMngTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vx_param_register_groups();
        vx_param_init(VX_PARAM_GROUP_DEVICE);
        vx_param_init(VX_PARAM_GROUP_CODEC);
    }
    void SetUp() override
    {
        m_sdk.setInput("1920x1080p60");
        CVXNetCfgMng::instance()->SetTransMode(0);
        CVXNetCommMng::instance()->SetInputInfo(0, 0);
        ASSERT_EQ(m_bufMng->Init(), 1);
        ASSERT_EQ(m_codec->Init(), 0);
        m_videoBase = m_codec->VideoRecordCount();
        m_audioBase = m_codec->AudioRecordCount();
    }
    void TearDown() override
    {
        // No source: the encoders stop and the next input given is a change.
        applyInput(0, 0, 0, false, VX_VIDEO_SOURCE_NONE);
        for (void* reader : m_readers)
            m_bufMng->close(reader);
        m_codec->CleanUp();
        m_bufMng->CleanUp();
    }

    void* openReader(unsigned channel)
    {
        void* reader = m_bufMng->open(channel, VX_AVBUF_MODE_READ);
        if (reader != nullptr)
            m_readers.push_back(reader);
        return reader;
    }
    // One record of a reader (empty when none came within the time-out).
    std::vector<unsigned char> readRecord(void* reader, unsigned timeoutMs = 0)
    {
        // One buffer for every read: a slow reader falls behind the encoders and loses records.
        m_readBuffer.resize(0x7FFFF0);
        struct iovec entry = {m_readBuffer.data(), m_readBuffer.size()};
        int n = m_bufMng->read(reader, &entry, 1, timeoutMs);
        return std::vector<unsigned char>(m_readBuffer.begin(),
                                          m_readBuffer.begin() + (n > 0 ? n : 0));
    }

    // Applies an input description to the codec manager.
    int applyInput(uint32_t width, uint32_t height, uint32_t rate, bool interlaced,
                   uint32_t type = VX_VIDEO_SOURCE_HDMI, uint8_t restart = 0)
    {
        _vx_sysmnginput_info info = {};
        info.u32Width = width;
        info.u32Height = height;
        info.u32FrameRate = rate;
        info.u32Interlaced = interlaced ? 1 : 0;
        info.u32VideoType = type;
        return m_codec->SetVideoInputInfo(&info, sizeof(info), restart);
    }

    // Records written since the test began (the counters restart only with the encoders).
    int32_t videoRecords() const { return m_codec->VideoRecordCount() - m_videoBase; }
    int32_t audioRecords() const { return m_codec->AudioRecordCount() - m_audioBase; }

    BoxRoot m_box;
    SdkSim m_sdk;
    CVXAVBufMng* m_bufMng = CVXAVBufMng::instance();
    CVXCodecMng* m_codec = CVXCodecMng::instance();
    std::vector<void*> m_readers;
    std::vector<unsigned char> m_readBuffer;
    int32_t m_videoBase = 0;
    int32_t m_audioBase = 0;
};

}  // namespace vxtest

#endif
