/*
 * Puts new content in place by filling a temporary file in the target's folder and renaming it
 * over the target; one folder means one file system, which rename needs. The byte variant only
 * supplies the filling step, and the cleaning function recognises leftovers by the name pattern
 * that the replacement uses.
 */
#include "vx_replace_file.h"

#include "vx_misc.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// A new file is "<file>.tmp." followed by the six characters mkstemp picks.
const char* const kTempInfix = ".tmp.";
// mkostemp demands exactly six X at the end of the name, and kTempRandomLength must stay equal to
// this text's length.
const char* const kTempRandom = "XXXXXX";
const size_t kTempRandomLength = 6;

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename in the folder durable.
void syncFolder(const std::string& folder)
{
    // A failure here goes unreported, because the rename has already taken place.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The length must match exactly, so "x.json.tmp.Ab12Cd" belongs to "x.json" while a longer or
// shorter ending does not.
bool isTempOf(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + kTempRandomLength ||
        entry.compare(0, prefix.size(), prefix))
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    }
    return true;
}

}  // namespace

vx_replace_result vx_replace_file(const std::string& hostPath, mode_t mode,
                                  const std::function<bool(int fd)>& fill)
{
    std::string pattern = hostPath + kTempInfix + kTempRandom;
    // mkostemp writes the chosen name into its argument, so it needs a writable, terminated
    // buffer.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return VX_REPLACE_OPEN_FAILED;
    // fchmod is not subject to the umask, so the file gets just the bits asked for. The fsync
    // comes before the rename, so that after a power loss the name cannot lead to content that
    // never reached the disk.
    bool written = fchmod(fd, mode & 07777) == 0 && fill(fd) && fsync(fd) == 0;
    // Saved at once, since close and unlink may change errno; the first failure is the one
    // reported.
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temp.data(), hostPath.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temp.data());
        errno = error;
        return VX_REPLACE_WRITE_FAILED;
    }
    syncFolder(folderOf(hostPath));
    return VX_REPLACE_DONE;
}

vx_replace_result vx_replace_file_bytes(const std::string& hostPath, mode_t mode, const void* data,
                                        size_t length)
{
    // full_write is given an int count, so a longer content is refused before a temporary file is
    // made.
    if (length > INT_MAX) {
        errno = EFBIG;
        return VX_REPLACE_WRITE_FAILED;
    }
    const int count = static_cast<int>(length);
    return vx_replace_file(hostPath, mode, [data, count](int fd) {
        return full_write(fd, static_cast<const unsigned char*>(data), count) == count;
    });
}

int vx_replace_file_clean(const std::string& hostPath)
{
    const std::string folder = folderOf(hostPath);
    const std::string prefix = nameOf(hostPath) + kTempInfix;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (isTempOf(entry->d_name, prefix) && unlink((folder + "/" + entry->d_name).c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}
