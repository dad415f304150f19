/*
 * Has the test clip made if it is missing, then cuts its raw files into timed frames that stay in
 * memory for the whole process. mediaClip() triggers load() once; load() takes a file lock, runs
 * the maker if needed, and passes each file to the splitter for its format. The splitters find
 * frame borders from the bytes alone and derive each time from the frame's index. The H.264
 * splitter and h264NalTypes() share one start code scanner.
 */
#include "MediaClip.h"

#include "HostTool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vxtest {

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Tests only that the four files can be read, not what they hold.
bool complete(const std::string& folder)
{
    for (const char* name : {"clip.h264", "clip.aac", "clip.alaw", "clip.ulaw"}) {
        if (access((folder + "/" + name).c_str(), R_OK) != 0)
            return false;
    }
    return true;
}

// The NAL units of an Annex B stream: the offset after each start code and the unit's length.
struct Unit {
    size_t begin;
    size_t end;
};

std::vector<Unit> nalUnits(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> starts;  // of the 00 00 01
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i);
    }
    std::vector<Unit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        // A four-byte start code is found at its second byte, so its leading zero would otherwise
        // count as the end of this unit. In 00 00 00 01 67 AA 00 00 00 01 68 the starts are 1 and
        // 7, and the first unit is bytes 4 and 5.
        if (k + 1 < starts.size() && end > 0 && stream[end - 1] == 0)
            --end;  // the next start code's fourth byte
        units.push_back({starts[k] + 3, end});
    }
    return units;
}

bool isSlice(int type)
{
    return type == 1 || type == 5;
}

// Access units: a new one begins at an SEI, SPS, PPS or delimiter, or at a slice whose first
// macroblock is 0, once the one before holds a slice.
std::vector<ClipFrame> accessUnits(const std::vector<uint8_t>& stream)
{
    std::vector<ClipFrame> frames;
    ClipFrame frame = {{}, 0, false};
    bool hasSlice = false;
    size_t unitStart = 0;
    const std::vector<Unit> units = nalUnits(stream);
    for (size_t k = 0; k < units.size(); ++k) {
        const Unit& unit = units[k];
        const int type = stream[unit.begin] & 0x1F;
        // The slice header begins with the first macroblock's number in Exp-Golomb code, where 0
        // is the single bit 1. A set top bit after the NAL header byte therefore means macroblock
        // 0, and the further slices of the same picture have it clear.
        const bool firstSlice =
            isSlice(type) && unit.end > unit.begin + 1 && (stream[unit.begin + 1] & 0x80) != 0;
        // Without the hasSlice condition, the SPS, PPS and SEI ahead of a key frame's slices would
        // each be split off as a frame of their own.
        if (hasSlice && ((type >= 6 && type <= 9) || firstSlice)) {
            frames.push_back(frame);
            frame = {{}, 0, false};
            hasSlice = false;
        }
        // Each unit with its own start code (of four bytes at the start of a frame).
        unitStart = unit.begin - 3;
        if (unitStart > 0 && stream[unitStart - 1] == 0)
            --unitStart;
        frame.data.insert(frame.data.end(), stream.begin() + long(unitStart),
                          stream.begin() + long(unit.end));
        hasSlice = hasSlice || isSlice(type);
        frame.key = frame.key || type == 5;
    }
    // The last frame has no successor to push it out of the loop. Trailing units without a slice
    // are dropped.
    if (hasSlice)
        frames.push_back(frame);
    // Times come from the index, which fits only a stream in presentation order: frame 3 gets 3 *
    // 1000000 / 25 = 120000.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].pts = uint64_t(i) * 1000000u / kClipFramesPerSecond;
    return frames;
}

std::vector<ClipFrame> adtsFrames(const std::vector<uint8_t>& stream)
{
    std::vector<ClipFrame> frames;
    size_t at = 0;
    while (at + 7 <= stream.size() && stream[at] == 0xFF && (stream[at + 1] & 0xF0) == 0xF0) {
        // The 13-bit frame length is spread over three bytes and includes the header. Bytes 80 2E
        // 7F give 0 + 46 * 8 + 3 = 371.
        const size_t length = size_t(stream[at + 3] & 0x03) << 11 | size_t(stream[at + 4]) << 3 |
                              size_t(stream[at + 5]) >> 5;
        // A length below the header's size cannot be a frame, and 0 would keep the loop in place
        // forever. A frame cut off by the end of the file is left out too.
        if (length < 7 || at + length > stream.size())
            break;
        // Multiplying before dividing keeps rounding from adding up: frame 1 is at 21333 and frame
        // 3 at exactly 64000.
        const uint64_t pts =
            uint64_t(frames.size()) * kClipAudioSamplesPerFrame * 1000000u / kClipAudioRate;
        frames.push_back(
            {std::vector<uint8_t>(stream.begin() + long(at), stream.begin() + long(at + length)),
             pts, false});
        at += length;
    }
    return frames;
}

std::vector<ClipFrame> g711Frames(const std::vector<uint8_t>& stream)
{
    std::vector<ClipFrame> frames;
    // A remainder shorter than a frame is left out: 400 bytes give two frames, at 0 and 20000
    // microseconds.
    for (size_t at = 0; at + kClipG711FrameBytes <= stream.size(); at += kClipG711FrameBytes) {
        frames.push_back({std::vector<uint8_t>(stream.begin() + long(at),
                                               stream.begin() + long(at + kClipG711FrameBytes)),
                          uint64_t(frames.size()) * 20000u, false});
    }
    return frames;
}

MediaClip load()
{
    MediaClip clip;
    clip.folder = VX_MEDIA_CLIP_DIR;
    // One maker at a time: the test programs that start together wait for the first.
    const std::string lockPath = clip.folder + ".lock";
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    // Checked only after the lock is held, so a program that waited finds the first one's files
    // and does not make them again. If the lock file cannot be opened, the work goes on without a
    // lock.
    if (!complete(clip.folder))
        hostOutput("'" VX_MEDIA_CLIP_MAKER "' '" + clip.folder + "' 2>&1");
    if (lock >= 0)
        close(lock);
    if (!complete(clip.folder)) {
        ADD_FAILURE() << "ffmpeg made no media clip in " << clip.folder
                      << " (scripts/setup installs ffmpeg)";
        return clip;
    }
    clip.video = accessUnits(readFile(clip.folder + "/clip.h264"));
    clip.audio = adtsFrames(readFile(clip.folder + "/clip.aac"));
    clip.alaw = g711Frames(readFile(clip.folder + "/clip.alaw"));
    clip.ulaw = g711Frames(readFile(clip.folder + "/clip.ulaw"));
    return clip;
}

}  // namespace

const MediaClip& mediaClip()
{
    // Initialised on the first call, and only once even with several threads. A failed load is
    // kept as well, so later calls return the same empty clip without reporting again.
    static const MediaClip clip = load();
    return clip;
}

std::vector<int> h264NalTypes(const std::vector<uint8_t>& frame)
{
    std::vector<int> types;
    for (const Unit& unit : nalUnits(frame))
        types.push_back(frame[unit.begin] & 0x1F);
    return types;
}

}  // namespace vxtest
