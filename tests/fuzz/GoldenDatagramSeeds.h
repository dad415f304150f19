#ifndef VX_FUZZ_GOLDEN_DATAGRAM_SEEDS_H
#define VX_FUZZ_GOLDEN_DATAGRAM_SEEDS_H

// The seed corpus of the media datagram harnesses: every datagram of the golden cases of one
// layout, as the tests' own cutters make them, named after its case and its place in the cut.

#include "FuzzTarget.h"
#include "GoldenDatagrams.h"

namespace vxfuzz {

void addGoldenDatagrams(Seeds& seeds, mediatest::Layout layout);

}  // namespace vxfuzz

#endif
