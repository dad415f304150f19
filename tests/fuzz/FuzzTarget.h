#ifndef VX_FUZZ_TARGET_H
#define VX_FUZZ_TARGET_H

// The frame of every libFuzzer harness in this folder.
//
// A harness is one source file. It defines LLVMFuzzerTestOneInput, which hands one input to its
// parser the way the firmware does (the same function, the same box paths and buffer sizes),
// and the two functions declared at the end of this header. The frame defines
// LLVMFuzzerInitialize: before the first input it makes a box root (VX_ROOT, a BoxRoot in
// TMPDIR) and sends every log line, at every level, to an appender that drops it, so that the
// firmware's own formatting of what it logs runs on every input too.
//
// Run with VX_FUZZ_SEEDS=DIR, a harness does not fuzz: it writes its seed corpus into
// DIR/seeds and its dictionary (when it has words) into DIR/dict, and exits. Seeds are valid
// inputs made by the code that makes such inputs on the box or in the tests (the firmware's own
// writers, the box root's real tools, the tests' builders), never typed in by hand.
//
// A harness checks more than "no crash" only where the parser promises something a caller
// relies on (a text NUL-terminated within its buffer, a document the firmware wrote that it can
// read back); vxfuzz::require() turns a broken promise into a crash that libFuzzer reports.

#include "BoxRoot.h"

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

namespace vxfuzz {

// What a harness writes in seed mode.
class Seeds {
public:
    explicit Seeds(const std::string& dir);

    // One input of the corpus, stored as DIR/seeds/<name>. An input equal to one already
    // written is left out.
    void add(const std::string& name, const std::string& bytes);
    // One dictionary entry: a keyword or token of the format.
    void word(const std::string& bytes);
    // JSON's own tokens, and the name of every member of the document (at any depth).
    void jsonWords(const std::string& document);
    // Writes the dictionary. Called by the frame after the harness's vx_fuzz_seeds().
    void finish() const;

private:
    std::string m_dir;
    std::set<std::string> m_inputs;
    std::set<std::string> m_words;
};

// The box root of this run.
const vxtest::BoxRoot& box();

// Aborts, naming the broken promise, when the condition is false.
void require(bool condition, const char* promise);

// Reads every byte of a range a parser handed back (a payload it points to), so that
// AddressSanitizer reports a range that reaches outside the input.
void readEvery(const uint8_t* bytes, size_t size);

}  // namespace vxfuzz

// Defined by each harness: its seed corpus and dictionary.
void vx_fuzz_seeds(vxfuzz::Seeds& seeds);
// Defined by each harness: what it needs once before the first input, in the run's box root
// (not called in seed mode). May do nothing.
void vx_fuzz_prepare();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
