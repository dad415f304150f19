// The broadcast receiver fed arbitrary captured frames, as anything on the air can send them: it
// reads no byte outside a frame or a fragment buffer, delivers no payload longer than the link
// carries, keeps its block list below its bound, and does not hang.
//
// An input is a list of operations, each one byte (its value modulo kOperations) and its
// arguments:
//   frame       2 bytes little-endian length, then that many bytes: one captured frame
//   fragment    the same, handed on as the fragment of a well-formed frame (block assembly)
//   advance     1 byte: the clock moves by 10 ms times it
//   clear       the library's restart of broadcast reception
// No request socket is open: requests fail and are logged, as when the bridge has no address.
#include "BroadcastBlocks.h"
#include "ByteIO.h"
#include "FakeClock.h"
#include "FuzzTarget.h"
#include "WifiBroadcastReceiver.h"
#include "WifiBroadcastReceiverPeer.h"
#include "vx_mediatrans_reciever.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Operation : uint8_t { kFrame, kFragment, kAdvance, kClear, kOperations };

using mediatest::Bytes;

int put(void*, const void* data, unsigned length, void*)
{
    vxfuzz::require(data != nullptr, "a payload is delivered with its bytes");
    // Touch every byte delivered, so that a payload outside its buffer is seen.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    volatile uint8_t sum = 0;
    for (unsigned i = 0; i < length; ++i)
        sum = uint8_t(sum + bytes[i]);
    vxfuzz::require(length <= WifiBroadcastReceiver::kWifiFragmentBufferSize,
                    "no payload is longer than a fragment");
    return 0;
}

void append(std::string& input, Operation operation, const Bytes& bytes)
{
    input.push_back(char(operation));
    uint8_t length[2];
    ByteWriter<uint16_t, 2>::WriteLittleEndian(length, uint16_t(bytes.size()));
    input.append(reinterpret_cast<const char*>(length), 2);
    input.append(bytes.begin(), bytes.end());
}

void appendAdvance(std::string& input, uint8_t tens)
{
    input.push_back(char(kAdvance));
    input.push_back(char(tens));
}

std::vector<Bytes> blockPayloads(uint64_t block, size_t length)
{
    std::vector<Bytes> all;
    for (uint8_t i = 0; i < 8; ++i)
        all.push_back(mediatest::blockPayload(block, i, length + i * 13));
    return all;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // Whole blocks, one with a lost data fragment rebuilt from parity, one with a gap.
    std::string complete, recovered, gap;
    for (uint64_t block = 1; block <= 2; ++block) {
        std::vector<Bytes> fragments = mediatest::codedBlock(block, blockPayloads(block, 90));
        for (size_t i = 0; i < 12; ++i) {
            append(complete, kFrame, mediatest::capturedFrame(fragments[i]));
            if (i != 3)
                append(recovered, kFrame, mediatest::capturedFrame(fragments[i]));
        }
    }
    std::vector<Bytes> first = mediatest::codedBlock(1, blockPayloads(1, 300));
    std::vector<Bytes> late = mediatest::codedBlock(4, blockPayloads(4, 300));
    for (size_t i = 0; i < 6; ++i) {
        append(gap, kFragment, first[i]);
        append(gap, kFragment, late[i]);
        appendAdvance(gap, 6);
    }
    append(gap, kClear, Bytes());
    seeds.add("two_blocks", complete);
    seeds.add("one_fragment_rebuilt", recovered);
    seeds.add("skipped_blocks_given_up", gap);
    mediatest::CaptureRadiotap fcs;
    fcs.withFlags = true;
    fcs.flags = 0x10;
    fcs.withSignal = true;
    fcs.signal = -60;
    std::string audio;
    Bytes piece(60, 0x11);
    piece[0] = 1;
    piece[1] = 0;
    append(audio, kFrame,
           mediatest::capturedFrame(mediatest::broadcastFragment(0, 0, piece), fcs, 0x0801,
                                    Bytes{1, 2, 3, 4}));
    seeds.add("audio_with_fcs", audio);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxtest::FakeClock clock;
    vx_mediatrans_inst_t instance = {};
    instance.stCfg.pfnPutData = put;
    vx_mediatrans_reciever_t record{};
    record.pstInst = &instance;
    std::shared_ptr<WifiBroadcastReceiver> receiver = std::make_shared<WifiBroadcastReceiver>();
    vxfuzz::require(receiver->Init() == 0, "the receiver is made");
    receiver->RegisterDataCallback(put, &record);
    size_t at = 0;
    while (at < size) {
        const Operation operation = Operation(data[at++] % kOperations);
        switch (operation) {
            case kFrame:
            case kFragment: {
                if (size - at < 2)
                    return 0;
                const size_t length = std::min<size_t>(
                    ByteReader<uint16_t, 2>::ReadLittleEndian(data + at), size - at - 2);
                at += 2;
                // A copy of its own length, so that a read past the frame is seen.
                const Bytes bytes(data + at, data + at + length);
                at += length;
                if (operation == kFrame)
                    WifiBroadcastReceiverPeer(*receiver).frame(bytes.data(), bytes.size());
                else
                    WifiBroadcastReceiverPeer(*receiver).process(bytes.data(), bytes.size());
                vxfuzz::require(WifiBroadcastReceiverPeer(*receiver).blocks().size() <
                                    WifiBroadcastReceiver::kMaxBlocks,
                                "the block list stays below its bound");
                break;
            }
            case kAdvance:
                if (at < size)
                    clock.advance(std::chrono::milliseconds(10 * data[at++]));
                break;
            case kClear:
                receiver->Clear();
                break;
            default:
                break;
        }
    }
    // Released without UnInit, whose pause for a running loop would only slow the fuzzing: this
    // receiver never started one.
    return 0;
}
