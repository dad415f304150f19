// Writes the seed corpus of the media datagram fuzzers: every datagram of the golden cases of
// one layout, as the tests' own cutters make them, one file each.
//   seeds_media_datagram normal|app|slice|feedback DIR
#include "GoldenDatagrams.h"

#include <cstdio>
#include <string>

namespace {

// Succeeds only if the whole datagram was written and the close worked: stdio buffers its output,
// so a full disk may show up only in fclose. The directory must already exist, since fopen creates
// the file but no path.
bool writeFile(const std::string& path, const mediatest::Bytes& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the condition, so the file is closed after a short write too.
    return fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s normal|app|slice|feedback DIR\n", argv[0]);
        return 2;
    }
    const std::string layout = argv[1];
    const std::string dir = argv[2];
    int written = 0;
    if (layout == "feedback") {
        for (const mediatest::FeedbackWriteCase& c : mediatest::feedbackWriteCases()) {
            if (!writeFile(dir + "/" + c.name, mediatest::feedback(c.words)))
                return 1;
            ++written;
        }
    } else {
        // Checked before the mapping below, whose last branch would take any other word as Slice.
        if (layout != "normal" && layout != "app" && layout != "slice") {
            fprintf(stderr, "unknown layout %s\n", layout.c_str());
            return 2;
        }
        mediatest::Layout wanted = layout == "normal" ? mediatest::Layout::Normal
                                   : layout == "app"  ? mediatest::Layout::App
                                                      : mediatest::Layout::Slice;
        for (const mediatest::GoldenCase& c : mediatest::goldenCases()) {
            if (c.layout != wanted)
                continue;
            mediatest::Cut cut = c.cut();
            for (size_t i = 0; i < cut.datagrams.size(); ++i) {
                // The index keeps the parts of one case apart: a case cut into three gives name_0,
                // name_1 and name_2.
                if (!writeFile(dir + "/" + c.name + "_" + std::to_string(i), cut.datagrams[i]))
                    return 1;
                ++written;
            }
        }
    }
    // A run that wrote no file fails, so an empty corpus is not taken for a good one.
    return written > 0 ? 0 : 1;
}
