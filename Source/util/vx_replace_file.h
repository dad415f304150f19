#ifndef VX_REPLACE_FILE_H
#define VX_REPLACE_FILE_H

#include <stddef.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Replacing a file so that it is never seen truncated or half written, by this process or any
// other: the new content goes into a file of its own beside it ("<file>.tmp.XXXXXX", made by
// mkstemp in the same folder, so that writers never share one), is flushed to the disk and
// renamed over the file, and the rename is flushed too. Whatever fails, the file stays as it
// was and the new one is removed. Paths are host paths (vx_path()).

enum vx_replace_result {
    VX_REPLACE_DONE = 0,
    VX_REPLACE_OPEN_FAILED,   // the new file could not be made (errno tells why)
    VX_REPLACE_WRITE_FAILED,  // filling, flushing or renaming it failed (errno tells why)
};

// fill writes the whole content to the descriptor and returns whether it did (errno set when
// not). The new file gets the permission bits of mode.
vx_replace_result vx_replace_file(const std::string& hostPath, mode_t mode,
                                  const std::function<bool(int fd)>& fill);

// The same with a content held in memory.
vx_replace_result vx_replace_file_bytes(const std::string& hostPath, mode_t mode, const void* data,
                                        size_t length);

// Removes the new files that replacements of hostPath left behind when their process was
// killed. Only for a caller that holds a lock every writer of the file takes: the new file of
// a replacement under way would go too. Returns how many were removed.
int vx_replace_file_clean(const std::string& hostPath);

#endif
