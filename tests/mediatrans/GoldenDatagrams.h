#ifndef VX_TEST_GOLDENDATAGRAMS_H
#define VX_TEST_GOLDENDATAGRAMS_H

// The golden vectors of the media link's datagrams: frames cut at the boundary lengths of each
// layout, with the bytes each datagram must have, written by hand from the layouts; and the
// feedback messages' words with their bytes. The table tests and the capture test share them.

#include "MediaFrames.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mediatest {

// Bytes from hexadecimal pairs separated by blanks.
Bytes hex(const std::string& text);
Bytes operator+(Bytes a, const Bytes& b);
Bytes le32(uint32_t value);

// Start counters of the cases: normal-mode sequence; slice sequence and frame sequence.
extern const Counters kNormalStart;
extern const Counters kSliceStart;

enum class Layout { Normal, App, Slice };

struct GoldenCase {
    std::string name;
    Layout layout;
    uint32_t frameLen;
    std::function<Cut()> cut;
    std::vector<Bytes> golden;
    Counters after;
};

inline void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<GoldenCase> goldenCases();

struct FeedbackWriteCase {
    std::string name;
    std::vector<uint32_t> words;
    Bytes golden;
};

inline void PrintTo(const FeedbackWriteCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<FeedbackWriteCase> feedbackWriteCases();

}  // namespace mediatest

#endif
