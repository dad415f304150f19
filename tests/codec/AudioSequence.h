#ifndef VX_TEST_AUDIOSEQUENCE_H
#define VX_TEST_AUDIOSEQUENCE_H

// The sequence numbers of the audio records a test reads. As on the board, the audio encoder
// keeps a few frames (30) for the firmware to take; a frame that finds them all taken or
// waiting is lost, which a loaded machine can cause, and the next record's number shows the
// gap. A test of audio records counts such gaps instead of failing on them, and checks that
// each one is a frame the encoder lost: none may go missing in the firmware.

#include "ss_sim.h"

#include <cstdint>

namespace vxtest {

class AudioSequence {
public:
    // The firmware encodes its audio on encoder channel 0.
    static constexpr int32_t kEncoderChannel = 0;

    AudioSequence() : m_lostBefore(sssim::aenc_stats(kEncoderChannel).lost) {}

    // Takes the next record's number: how many numbers were skipped before it, or -1 for a
    // number repeated or out of order.
    int64_t next(uint32_t seq)
    {
        if (m_started && seq <= m_last)
            return -1;
        int64_t skipped = m_started ? int64_t(seq) - int64_t(m_last) - 1 : 0;
        m_skipped += uint64_t(skipped);
        m_started = true;
        m_last = seq;
        return skipped;
    }

    // The numbers skipped so far.
    uint64_t skipped() const { return m_skipped; }
    // The frames the encoder channel lost since this object was made.
    uint64_t encoderLost() const { return sssim::aenc_stats(kEncoderChannel).lost - m_lostBefore; }

private:
    uint64_t m_lostBefore;
    bool m_started = false;
    uint32_t m_last = 0;
    uint64_t m_skipped = 0;
};

}  // namespace vxtest

#endif
