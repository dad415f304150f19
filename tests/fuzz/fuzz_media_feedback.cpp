// Media feedback messages (retransmit lists, I-frame requests, loss rates) that the transmitter
// reads on its unicast media sockets from anyone on the network.
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_media_feedback_t message;
    VX_SYSNET_CHECK_E check = vx_media_feedback_read(data, size, &message);
    if (message.u32Count > VX_MEDIA_FEEDBACK_WORDS_MAX ||
        (check == VX_SYSNET_CHECK_OK && message.u32Type == VX_MEDIA_FEEDBACK_LOSS_RATE &&
         message.u32Count == 0))
        __builtin_trap();
    return 0;
}
