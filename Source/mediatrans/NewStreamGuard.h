#ifndef NEW_STREAM_GUARD_H
#define NEW_STREAM_GUARD_H

// Tells a sender that started again from a stray datagram, for a receiver that orders what it
// takes by a counter (a slice sequence, a datagram sequence, a block index).
//
// Model. The receiver hands the guard every datagram whose counter lies far outside its window
// (far behind what it has taken, or further ahead than it can hold); it takes nothing of such a
// datagram itself. The guard holds a copy: it may be the first of a new stream (the sender
// restarted and counts from 0 again, or its counter wrapped), or a stray one (forged, damaged or
// replayed). The datagrams after it decide. kConfirmCount far datagrams in a row, each within
// the span of the one before it, confirm a new stream: the receiver resets its window and takes
// the held datagrams in their order, then the one that confirmed. A datagram in the window ends
// the run: the held ones were strays, dropped and counted. A far datagram that does not fit the
// run ends it the same way and starts a run of its own.
//
// Counters are given as 64-bit values; "within the span" compares them as signed distances.
// Not thread-safe: the receiver's own lock covers it.

#include <stddef.h>
#include <stdint.h>

#include <vector>

class NewStreamGuard {
public:
    // The far datagram that starts a run and those after it that confirm it.
    static constexpr size_t kConfirmCount = 4;

    struct Held {
        uint64_t position;
        std::vector<uint8_t> bytes;
    };

    // span: how far a datagram of a run may lie from the one before it, either way.
    explicit NewStreamGuard(uint64_t span) : m_span(span) {}

    // A far datagram at position. True when it confirms a new stream: takeRun then gives the
    // datagrams held before it. False when it is held (bytes copied; a run it does not fit is
    // dropped as stray first).
    bool confirms(uint64_t position, const uint8_t* bytes, size_t length);
    // After confirms gave true: the held datagrams, oldest first; the guard holds none then.
    std::vector<Held> takeRun();
    // A datagram in the window: a run held is dropped as stray. The number dropped.
    size_t inWindow() { return m_run.empty() ? 0 : dropRun(); }
    // Forgets a run held without counting it (the receiver was reset).
    void clear();

    // Datagrams dropped as strays so far.
    uint64_t strays() const { return m_strays; }

private:
    size_t dropRun();

    const uint64_t m_span;
    std::vector<Held> m_run;
    uint64_t m_strays = 0;
};

#endif
