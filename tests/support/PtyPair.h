#ifndef VX_TEST_PTYPAIR_H
#define VX_TEST_PTYPAIR_H

#include <chrono>
#include <string>

namespace vxtest {

// A pseudo-terminal whose slave side is linked at a box path (such as "/dev/ttyAMA2"), so the
// firmware opens it as its serial port; the test plays the peer on the master side. The pair
// keeps a slave descriptor of its own open, so the line survives the firmware's Close and Open.
class PtyPair {
public:
    explicit PtyPair(const std::string& boxPath);
    ~PtyPair();  // removes the link
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0; }
    int master() const { return m_master; }
    // The slave side's own descriptor, to look at the line settings the firmware made.
    int slave() const { return m_slave; }
    const std::string& slaveName() const { return m_slaveName; }

    // Writes all bytes to the master side.
    bool write(const std::string& bytes) const;
    // Reads from the master side until count bytes came or the time-out (native, stretched under
    // the emulator) passed.
    std::string read(size_t count, std::chrono::milliseconds timeout) const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
    std::string m_link;
};

}  // namespace vxtest

#endif
