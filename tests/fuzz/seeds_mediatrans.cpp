// Writes the seed corpora of the broadcast-link harnesses: valid inputs made by the tests' own
// builders, one file per input, in DIR/fuzz_radiotap_iterator, DIR/fuzz_wifi_frame and
// DIR/fuzz_nack_message.
//   seeds_mediatrans DIR
#include "MediatransSamples.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Stops at the first error and leaves the files already written in place. A seed whose name occurs
// twice in the list would overwrite the earlier one.
bool writeCorpus(const std::string& dir, const std::vector<samples::NamedBytes>& seeds)
{
    // An existing directory is accepted, so the program can run again over an old corpus.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        perror(dir.c_str());
        return false;
    }
    for (const samples::NamedBytes& seed : seeds) {
        const std::string path = dir + "/" + seed.name;
        FILE* out = fopen(path.c_str(), "wb");
        if (out == nullptr ||
            fwrite(seed.bytes.data(), 1, seed.bytes.size(), out) != seed.bytes.size()) {
            // Reported before the fclose below, which may change errno.
            perror(path.c_str());
            if (out != nullptr)
                fclose(out);
            return false;
        }
        // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
        if (fclose(out) != 0) {
            perror(path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: seeds_mediatrans DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The parent comes first because mkdir creates only the last part of a path.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        perror(dir.c_str());
        return 1;
    }
    // The && chain skips the remaining corpora once one has failed.
    const bool written = writeCorpus(dir + "/fuzz_radiotap_iterator", samples::radiotapSeeds()) &&
                         writeCorpus(dir + "/fuzz_wifi_frame", samples::frameSeeds()) &&
                         writeCorpus(dir + "/fuzz_nack_message", samples::messageSeeds());
    return written ? 0 : 1;
}
