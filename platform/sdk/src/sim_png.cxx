// PNG files of output pictures, through libavcodec's PNG encoder and decoder.
#include "sim_png.h"
#include "ss_sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace sssim {
namespace {

// Writes RGB pictures as PNG files and reads PNG files back as 8-bit luma. Encoding goes from the
// caller's pixels through one libavcodec frame and packet to write_file, which puts the finished
// file in place by renaming. Loading reads the file into memory, decodes it and lets libswscale
// convert it to grey. The deleters release the libav objects on every early return, and failures
// are reported only as false.
struct CodecContextFree {
    // The libav free functions take the address of a pointer and null it; the by-value parameter
    // serves for that.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    // In the same directory, so the rename stays within one file system and readers never see a
    // half-written file under path.
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered data may fail only then.
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool write_png_rgb(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                   uint32_t stride)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr || width == 0 || height == 0)
        return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet)
        return false;
    context->width = int(width);
    context->height = int(height);
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // libavcodec refuses to open a video encoder without a time base, even for a single picture.
    context->time_base = AVRational{1, 1};
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = int(width);
    frame->height = int(height);
    // The frame has no buffer reference of its own, so freeing it leaves the caller's pixels
    // alone.
    frame->data[0] = const_cast<uint8_t*>(rgb);  // the encoder only reads it
    // In bytes, not pixels: a packed row 1920 pixels wide takes 5760.
    frame->linesize[0] = int(stride);
    // PNG codes each picture by itself, so one frame yields its packet without a flush.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0)
        return false;
    return write_file(path, packet->data, size_t(packet->size));
}

bool load_png_luma(const std::string& path, LumaPicture* picture)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    // A missing or unreadable file leaves bytes empty and ends here.
    if (picture == nullptr || bytes.empty() || codec == nullptr)
        return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    // The decoder may read past the data's end, so zeroed padding is added. It must come before
    // data() is taken, since resizing can move the bytes; the packet's size leaves the padding
    // out.
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = bytes.data();
    packet->size = int(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0)
        return false;
    // Source and target sizes are equal, so only the pixel format changes.
    SwsContext* scaler =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return false;
    picture->width = uint32_t(frame->width);
    picture->height = uint32_t(frame->height);
    picture->luma.assign(size_t(picture->width) * picture->height, 0);
    uint8_t* const planes[4] = {picture->luma.data(), nullptr, nullptr, nullptr};
    // Rows are packed without gaps, so the stride equals the width.
    const int strides[4] = {frame->width, 0, 0, 0};
    // sws_scale returns the number of rows written; fewer than the full height counts as failure,
    // though picture has already been resized.
    bool converted = sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes,
                               strides) == frame->height;
    sws_freeContext(scaler);
    return converted;
}

}  // namespace sssim
