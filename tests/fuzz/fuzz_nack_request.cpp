// Reads an arbitrary datagram as the broadcast sender's request socket receives it, and plans
// the answer for every way the block may already be recorded. A request is read only from a
// datagram of at least 16 bytes with the type 48 and a body that fits the 100-byte receive
// buffer; an answer never names a fragment outside the kept parity 12 to 19.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "MediatransSamples.h"
#include "WifiBroadcastSender.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    for (const samples::NamedBytes& seed : samples::messageSeeds())
        seeds.add(seed.name, std::string(seed.bytes.begin(), seed.bytes.end()));
    uint8_t type[2];
    ByteWriter<uint16_t, 2>::WriteLittleEndian(type, kMessageTypeNack);
    seeds.word(std::string(type, type + sizeof(type)));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NackInfo request;
    const int read = WifiReadNackRequest(data, size, &request);
    if (read != 0)
        return 0;
    const size_t kept = std::min<size_t>(size, 100);
    vxfuzz::require(kept >= kMessageBodyOffset &&
                        ByteReader<uint16_t, 2>::ReadLittleEndian(data + kMessageTypeOffset) ==
                            kMessageTypeNack,
                    "only a retransmission request is read");
    const block_lost_info_ records[] = {{0, 0}, {3, 1}, {8, 255}, {0xffffffffu, 0}};
    for (const block_lost_info_& record : records) {
        for (const block_lost_info_* recorded :
             {&record, static_cast<const block_lost_info_*>(nullptr)}) {
            const WifiResendPlan plan = WifiPlanResend(recorded, request);
            vxfuzz::require(plan.u8First >= 12 && plan.u8First <= plan.u8Last && plan.u8Last <= 20,
                            "an answer names only kept parity fragments of the block");
        }
    }
    return 0;
}
