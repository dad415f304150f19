#ifndef VX_TEST_BOXPAIR_H
#define VX_TEST_BOXPAIR_H

#include "Program.h"

#include <functional>
#include <string>

namespace vxtest {

// The two-box link simulation of sim/boxpair in a temporary folder: box roots "tx" and "rx1",
// each in its own network namespace, joined by the 2.4 GHz and 5 GHz links, the transmitter
// streaming to the receiver (in unicast mode, or in broadcast mode: sim/boxpair up --broadcast).
// Making it needs the right to create namespaces (and nftables for broadcast mode); without it
// ok() is false and why() tells the reason (use VXTEST_REQUIRE_BOXPAIR). The namespaces and the
// folder go with the object.
class BoxPair {
public:
    // The lightest input that shows a link at 60 pictures a second, which the two-box tests use
    // unless they say why they need more: 1280 x 720p60, video mode 14.
    static constexpr const char* kLightInput = "1280x720p60";
    static constexpr int kLightInputMode = 14;

    enum class Mode { Unicast, Broadcast };

    explicit BoxPair(Mode mode = Mode::Unicast);
    ~BoxPair();
    BoxPair(const BoxPair&) = delete;
    BoxPair& operator=(const BoxPair&) = delete;

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }

    // The host path of a box path in a box ("tx" or "rx1").
    std::string path(const std::string& box, const std::string& boxPath) const;
    std::string readFile(const std::string& box, const std::string& boxPath) const;
    void writeFile(const std::string& box, const std::string& boxPath,
                   const std::string& content) const;

    // The picture the transmitter's board presents ("sim/video_input", as "1280x720p60") and the
    // stream the receiver is granted for it ("sim/transmitter_stream": the stream type, 1 the
    // H.265 main stream or 0 the H.264 sub-stream, and the input's video mode). Set before the
    // programs start.
    void setInput(const std::string& input, int videoMode, int streamType = 1) const;

    // Starts the program in the box: its namespace, VX_ROOT set to its box root.
    bool start(Program& program, const std::string& box) const;
    // The path of the box's network namespace (for NetNamespace).
    std::string netns(const std::string& box) const;
    // The output of a shell command run in the box (sim/boxpair exec: its namespace, with its
    // own view of /sys/class/net).
    std::string exec(const std::string& box, const std::string& command) const;
    // Runs work on the calling thread inside the box's network namespace, and returns to the
    // thread's own: false when the namespace could not be entered, else what work gave.
    bool inNetwork(const std::string& box, const std::function<bool()>& work) const;

    // Random loss of percent (0 to 100) of the frames on the 5 GHz link towards the receiver
    // (sim/boxpair loss): false when the rule could not be set.
    bool setLoss(int percent) const;
    // The frames the loss rule dropped and let through since it was last set.
    struct LossFigures {
        long dropped = 0;
        long passed = 0;
    };
    LossFigures lossFigures() const;

private:
    std::string m_dir;
    bool m_ok = false;
    std::string m_why;
};

}  // namespace vxtest

// Skips the current test with the reason when the pair could not be made.
#define VXTEST_REQUIRE_BOXPAIR(pair)                                                      \
    do {                                                                                  \
        if (!(pair).ok())                                                                 \
            GTEST_SKIP() << "needs the two-box network of sim/boxpair: " << (pair).why(); \
    } while (0)

#endif
