/*
 * Feeds one layout's golden datagrams to the seed corpus, cutting each matching case once.
 */
#include "GoldenDatagramSeeds.h"

#include <string>

namespace vxfuzz {

void addGoldenDatagrams(Seeds& seeds, mediatest::Layout layout)
{
    for (const mediatest::GoldenCase& c : mediatest::goldenCases()) {
        if (c.layout != layout)
            continue;
        const mediatest::Cut cut = c.cut();
        for (size_t i = 0; i < cut.datagrams.size(); ++i) {
            const mediatest::Bytes& datagram = cut.datagrams[i];
            // The index counts from 0, so a case's third datagram ends in "_2".
            seeds.add(c.name + "_" + std::to_string(i),
                      std::string(datagram.begin(), datagram.end()));
        }
    }
}

}  // namespace vxfuzz
