// Media feedback messages (retransmit lists, I-frame requests, loss rates) that the transmitter
// reads on its unicast media sockets from anyone on the network.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "GoldenDatagrams.h"
#include "MediaFrames.h"
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    for (const mediatest::FeedbackWriteCase& c : mediatest::feedbackWriteCases()) {
        const mediatest::Bytes message = mediatest::feedback(c.words);
        seeds.add(c.name, std::string(message.begin(), message.end()));
    }
    // The first words of the messages.
    for (uint32_t type : {VX_MEDIA_FEEDBACK_RETRANSMIT, VX_MEDIA_FEEDBACK_I_FRAME_REQUEST,
                          VX_MEDIA_FEEDBACK_LOSS_RATE}) {
        uint8_t word[4];
        ByteWriter<uint32_t, 4>::WriteBigEndian(word, type);
        seeds.word(std::string(word, word + sizeof(word)));
    }
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_media_feedback_t message;
    const VX_SYSNET_CHECK_E check = vx_media_feedback_read(data, size, &message);
    vxfuzz::require(message.u32Count <= VX_MEDIA_FEEDBACK_WORDS_MAX,
                    "the word count fits the message's words");
    if (check == VX_SYSNET_CHECK_OK && message.u32Type == VX_MEDIA_FEEDBACK_LOSS_RATE)
        vxfuzz::require(message.u32Count >= 1, "a loss report read carries its rate");
    return 0;
}
