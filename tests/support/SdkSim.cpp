/*
 * Gives tests access to the simulated SDK: its filtered call log, the board's settings as files
 * under sim in the box root, and pictures sent to and read back from a video output. A picture
 * sent with a stamp can be recognised later by outputStamp, which goes through a saved PNG file.
 * The settings and the PNG need VX_ROOT in the environment and throw without it.
 */
#include "SdkSim.h"

#include "ss_mpi_sys.h"
#include "ss_mpi_vo.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vxtest {

std::vector<std::string> SdkSim::calls(std::initializer_list<const char*> prefixes) const
{
    std::vector<std::string> selected;
    for (const std::string& line : sssim::calls()) {
        // With no prefixes every line is wanted; otherwise one match at the very start of the line
        // is enough.
        bool wanted = prefixes.size() == 0;
        for (const char* prefix : prefixes)
            wanted = wanted || line.rfind(prefix, 0) == 0;
        if (wanted)
            selected.push_back(line);
    }
    return selected;
}

void SdkSim::writeSetting(const std::string& name, const std::string& text)
{
    const char* root = std::getenv("VX_ROOT");
    if (root == nullptr)
        throw std::runtime_error("VX_ROOT is not set");
    // An ofstream does not create folders and would fail without a word. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    std::filesystem::create_directories(std::string(root) + "/sim");
    std::ofstream(std::string(root) + "/sim/" + name) << text << "\n";
}

int32_t SdkSim::sendStampedFrame(int32_t layer, int32_t chn, uint32_t width, uint32_t height,
                                 uint32_t frame) const
{
    const sssim::Stamp stamp{frame, 1000u * frame};
    return sendFrame(layer, chn, width, height, &stamp);
}

int32_t SdkSim::sendFrame(int32_t layer, int32_t chn, uint32_t width, uint32_t height,
                          const sssim::Stamp* stamp) const
{
    const uint32_t lumaBytes = width * height;
    // A full luma plane and an interleaved chroma plane of half the height, rounded up for odd
    // heights. For 1920x1080: 2073600 + 1920 * 540 = 3110400 bytes.
    const uint32_t size = lumaBytes + width * ((height + 1) / 2);
    ss_vb_blk blk = ss_mpi_vb_get_blk(SS_VB_INVALID_POOL_ID, size, nullptr);
    if (blk == SS_VB_INVALID_HANDLE)
        return -1;
    uint64_t phys = ss_mpi_vb_handle_to_phys_addr(blk);
    auto* memory = static_cast<uint8_t*>(ss_mpi_sys_mmap(phys, size));
    if (memory == nullptr) {
        // The block goes back on this path too, or the common pool would have one fewer for later
        // frames.
        ss_mpi_vb_release_blk(blk);
        return -1;
    }
    // 128 is mid grey in luma and no colour in chroma, so one fill serves both planes. The stamp
    // is written over it and must come second.
    std::memset(memory, 128, size);
    if (stamp != nullptr)
        sssim::write_stamp(memory, width, height, width, *stamp);
    ss_video_frame_info info = {};
    info.frame.width = width;
    info.frame.height = height;
    info.frame.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    // Both planes lie in the one block without padding: chroma starts right after the luma bytes,
    // and both strides equal the width.
    info.frame.phys_addr[0] = phys;
    info.frame.phys_addr[1] = phys + lumaBytes;
    info.frame.virt_addr[0] = memory;
    info.frame.virt_addr[1] = memory + lumaBytes;
    info.frame.stride[0] = width;
    info.frame.stride[1] = width;
    info.frame.time_ref = stamp != nullptr ? stamp->frame : 0;
    info.pool_id = ss_mpi_vb_handle_to_pool_id(blk);
    info.blk = blk;
    int32_t result = ss_mpi_vo_send_frame(layer, chn, &info, 0);
    ss_mpi_sys_munmap(memory, size);
    ss_mpi_vb_release_blk(blk);  // the output keeps its own copy
    return result;
}

bool SdkSim::outputStamp(int32_t dev, sssim::Stamp* stamp) const
{
    const char* root = std::getenv("VX_ROOT");
    if (root == nullptr)
        throw std::runtime_error("VX_ROOT is not set");
    std::filesystem::create_directories(std::string(root) + "/sim");
    std::string path = std::string(root) + "/sim/sdksim_vo" + std::to_string(dev) + ".png";
    sssim::LumaPicture picture;
    // Each step needs the one before it, and the chain stops at the first failure. The file is
    // named after the device, so a later call for that device reuses the path.
    return sssim::vo_save_png(dev, path) && sssim::load_png_luma(path, &picture) &&
           sssim::read_stamp(picture.luma.data(), picture.width, picture.height, picture.width,
                             stamp);
}

}  // namespace vxtest
