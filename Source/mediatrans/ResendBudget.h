#ifndef VX_RESEND_BUDGET_H
#define VX_RESEND_BUDGET_H

// How much one sender may resend on request: its stream's receivers ask again for what they
// lost, and a request costs far more to answer than to send, so answers are held to a budget.
//
// The model: the sender counts the bytes of its own stream as it sends them (CountStream) and
// asks before each resend (Admit). A resend is admitted when
//   - the bytes resent in the current second, this one included, stay within a share of the
//     stream's bytes of the previous second (in the first second, of the bytes so far), and
//   - the piece (a key of the sender's own: a sequence, a block's fragment) has been resent
//     fewer than kMaxResends times while the sender keeps it.
// A refused resend is counted by its reason and not sent. The repeat count of a piece lives in
// a fixed table of kRepeatSlots keys, each key in the slot of its remainder: a key replaces the
// older key of its slot, so the table holds the newest pieces of a sender whose keys count on
// (its history spans fewer keys than the table has slots).
//
// Time is the process clock's (vx_clock.h). Thread-safe: the sending thread counts while the
// thread that answers requests admits.

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <mutex>

// The share of its stream's rate that a sender may resend, in percent (a build setting).
#ifndef VX_RESEND_SHARE_PERCENT
#define VX_RESEND_SHARE_PERCENT 50
#endif

class ResendBudget {
public:
    // A receiver asks for one piece at most twice (unicast) or four times (broadcast).
    static constexpr uint8_t kMaxResends = 4;
    static constexpr size_t kRepeatSlots = 4096;
    static constexpr int64_t kWindowMs = 1000;

    enum Verdict { kAdmitted, kOverRate, kOverRepeats };

    struct Counts {
        uint64_t u64Admitted = 0;  // resends admitted
        uint64_t u64AdmittedBytes = 0;
        uint64_t u64OverRate = 0;     // refused: the second's budget was spent
        uint64_t u64OverRepeats = 0;  // refused: the piece was resent kMaxResends times
    };

    explicit ResendBudget(unsigned sharePercent = VX_RESEND_SHARE_PERCENT);

    // The stream's own bytes, as sent.
    void CountStream(size_t bytes);
    // Whether the piece of the key may be resent with that many bytes; an admitted resend is
    // counted against the budget at once.
    Verdict Admit(uint64_t key, size_t bytes);
    Counts GetCounts() const;

private:
    struct Repeat {
        uint64_t u64Key = 0;
        uint8_t u8Resends = 0;
        bool bUsed = false;
    };

    // Starts a new second when the current one is over. Under the mutex.
    void rollLocked(int64_t nowMs);

    const unsigned m_sharePercent;
    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_hasPrevious = false;  // a whole second has passed since the first count
    int64_t m_windowStartMs = 0;
    uint64_t m_streamPrevious = 0;  // stream bytes of the previous second
    uint64_t m_streamCurrent = 0;   // and of the current one so far
    uint64_t m_resentCurrent = 0;   // bytes resent in the current second
    Counts m_counts;
    std::array<Repeat, kRepeatSlots> m_repeats;
};

#endif
