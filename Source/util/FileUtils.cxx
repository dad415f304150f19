/*
 * Wraps POSIX file calls for callers that work with box paths. A path goes through host() just
 * before the system call, while log lines and paths joined from directory entries keep the box
 * form. An enumeration lives in a tagDIR_CTX: XFindFirstFile() fills it, XFindNextFile() is called
 * until it returns 0, and XCloseFindFile() releases it; the recursive removal is built on this
 * sequence. Success is 1 in some functions and 0 in others, so a result must be tested by the
 * convention of the function called.
 */
#include "FileUtils.h"

#include "vx_log.h"
#include "vx_path.h"
#include "vx_replace_file.h"

#include <securec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kLogger = "util.file";

// GetFileExtName() and GetFileFromDir() take no buffer size and use this one for the caller's
// buffer, so a caller must provide at least this many bytes.
const size_t kPathSize = 256;
const size_t kFileReadSize = 8000;
const size_t kCopyBlock = 4096;

std::string host(const char* path)
{
    return vx_path(path);
}

bool isDirectory(const std::string& hostPath)
{
    // stat() follows symbolic links, so a link to a directory counts as a level that already
    // exists.
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes every missing level of the path (each prefix ending in "/", and the whole path) with
// mode; false at the first level that cannot be made when stopOnError is set.
bool makeLevels(const std::string& path, mode_t mode, bool stopOnError)
{
    // path must not be empty, as back() is read at once; both callers reject that case first.
    std::string levels = path;
    if (levels.back() != '/')
        levels += '/';
    // Starting at 1 passes over a leading "/", which would give an empty level. "/a/b" becomes
    // "/a/b/", whose slashes at 2 and 4 give the levels "/a" and "/a/b".
    for (size_t slash = levels.find('/', 1); slash != std::string::npos;
         slash = levels.find('/', slash + 1)) {
        std::string level = host(levels.substr(0, slash).c_str());
        if (isDirectory(level))
            continue;
        // The process's umask still takes bits out of mode. Without stopOnError the deeper levels
        // are tried even so, and the caller has to check what came of it.
        if (mkdir(level.c_str(), mode) < 0 && stopOnError)
            return false;
    }
    return true;
}

// Whether the directory has entries besides "." and ".."; -1 when it cannot be opened.
int hasEntries(const char* path)
{
    DIR* stream = opendir(host(path).c_str());
    if (stream == nullptr)
        return -1;
    // One real entry settles the answer, so a large directory is not read to its end.
    int found = 0;
    while (struct dirent* entry = readdir(stream)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            found = 1;
            break;
        }
    }
    closedir(stream);
    return found;
}

bool isDotEntry(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

int64_t fileSystemSpace(const char* path, bool freeSpace)
{
    uint64_t total = 0;
    uint64_t free = 0;
    if (!XGetDiskPartitionSpace(path, &total, &free))
        return -1;
    return static_cast<int64_t>(freeSpace ? free : total);
}

// Copies from one open file to the other; false on a read error or a short write.
bool copyContents(int from, int to)
{
    // The block is filled again for each round, so a file of any size needs only this much memory.
    unsigned char block[kCopyBlock];
    for (;;) {
        int count = SafeRead(from, block, sizeof(block));
        if (count == 0)
            return true;
        // FullWrite() returns -1 or a smaller total on failure, so the one comparison with count
        // catches both.
        if (count < 0 || FullWrite(to, block, count) != count)
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// reads and writes

int SafeRead(int fd, void* buffer, unsigned int size)
{
    ssize_t result;
    do {
        // The count may be less than size without an error, and 0 means the end of the file; a
        // caller that needs more has to read again.
        result = read(fd, buffer, size);
    } while (result < 0 && errno == EINTR);
    return static_cast<int>(result);
}

int SafeWrite(int fd, const unsigned char* data, unsigned int length)
{
    ssize_t result;
    for (;;) {
        result = write(fd, data, length);
        if (result >= 0 || errno != EINTR)
            break;
    }
    if (result < 0) {
        // Logging may itself change errno, so the error of write() is kept and put back for the
        // caller.
        int error = errno;
        VX_LOG(kLogger, VX_LOG_ERROR, "Safe Write error! %s. fd = %d, count = %d", strerror(error),
               fd, static_cast<int>(length));
        errno = error;
    }
    return static_cast<int>(result);
}

int FullWrite(int fd, const unsigned char* data, unsigned int length)
{
    // write() may accept only part of the data, so each round goes on behind what is written. Of
    // 10 bytes, 4 and then 6 give 10; if the second write fails, the result is 4. A length of 0
    // gives 0 without any write.
    unsigned int written = 0;
    while (written < length) {
        int result = SafeWrite(fd, data + written, length - written);
        // A write that accepts nothing counts as a failure as well, otherwise the loop could go
        // round for ever.
        if (result <= 0)
            return written == 0 ? -1 : static_cast<int>(written);
        written += static_cast<unsigned int>(result);
    }
    return static_cast<int>(written);
}

int ReadLine(FILE* stream, char* buffer, int size)
{
    if (stream == nullptr || buffer == nullptr || size < 1)
        return -1;
    int stored = 0;
    // One byte is kept for the terminator. With size 4, the line "abcdef" comes as "abc" and
    // "def", 3 each; its line feed is still in the stream then, so a third call returns 0. With
    // size 1 nothing is read and the result is 0.
    while (stored < size - 1) {
        int c = fgetc(stream);
        if (c == EOF) {
            buffer[stored] = '\0';
            return stored == 0 ? -1 : stored;
        }
        if (c == '\n') {
            // An empty line is a line: 0 characters, its line feed taken from the stream.
            buffer[stored] = '\0';
            return stored;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    return stored;
}

char* FileRead(const char* path)
{
    FILE* file = path != nullptr ? fopen(host(path).c_str(), "rb") : nullptr;
    if (file == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "fopen %s error!", path != nullptr ? path : "");
        return nullptr;
    }
    // A failed allocation also gives null, but without the log line of a failed open.
    char* block = static_cast<char*>(calloc(kFileReadSize, 1));
    if (block != nullptr) {
        // The count is not handed to the caller, who can only go by the terminator: contents with
        // a zero byte seem to end there.
        size_t count = fread(block, 1, kFileReadSize - 1, file);
        block[count] = '\0';
    }
    fclose(file);
    return block;
}

// ---------------------------------------------------------------------------------------------
// queries

int XFilePathExists(const char* path)
{
    // access() follows symbolic links, so a link whose target is missing counts as absent.
    return path != nullptr && access(host(path).c_str(), F_OK) == 0 ? 1 : 0;
}

int IsDirExist(const char* path)
{
    if (path == nullptr)
        return -1;
    // Opening the directory needs read permission, so one that exists but may not be read gives -1
    // too.
    DIR* stream = opendir(host(path).c_str());
    if (stream == nullptr)
        return -1;
    closedir(stream);
    return 0;
}

int isDirEmpty(const char* path)
{
    if (path == nullptr)
        return -1;
    int entries = hasEntries(path);
    return entries < 0 ? -1 : !entries;
}

int XGetFileSize(const char* path, uint32_t* size)
{
    // lstat() examines a link itself, where GetFileSize() below follows it. The result holds 32
    // bits, so files of 4 GiB and more need GetFileSize().
    struct stat info;
    if (path == nullptr || size == nullptr || lstat(host(path).c_str(), &info) < 0)
        return 0;
    *size = static_cast<uint32_t>(info.st_size);
    return 1;
}

int GetFileSize(const char* path, int64_t* size)
{
    if (path == nullptr)
        return -1;
    // A null size gives -2 like a file that cannot be examined; only a null path gives -1.
    struct stat info;
    if (size == nullptr || stat(host(path).c_str(), &info) < 0)
        return -2;
    *size = info.st_size;
    return 0;
}

int XGetDiskPartitionSpace(const char* path, uint64_t* total, uint64_t* free)
{
    // Takes the place of a result the caller did not ask for, so the code below can write both
    // without testing again. Both are zeroed before the path is examined, which gives the zeros on
    // failure.
    uint64_t ignored;
    uint64_t* totalOut = total != nullptr ? total : &ignored;
    uint64_t* freeOut = free != nullptr ? free : &ignored;
    *totalOut = 0;
    *freeOut = 0;
    // The free figure comes from f_bfree, which includes the blocks reserved for the superuser; an
    // ordinary process may be able to use fewer.
    struct statfs info;
    if (path == nullptr || statfs(host(path).c_str(), &info) < 0)
        return 0;
    *totalOut = static_cast<uint64_t>(info.f_blocks) * info.f_bsize;
    *freeOut = static_cast<uint64_t>(info.f_bfree) * info.f_bsize;
    return 1;
}

int64_t GetTotalSpace(const char* path)
{
    return fileSystemSpace(path, false);
}

int64_t GetFreeSpace(const char* path)
{
    return fileSystemSpace(path, true);
}

int isMounted(const char* mountPoint)
{
    if (mountPoint == nullptr)
        return 0;
    FILE* mounts = fopen(vx_path("/proc/mounts").c_str(), "r");
    if (mounts == nullptr)
        return 0;
    char line[512];
    int found = 0;
    while (!found && fgets(line, sizeof(line), mounts) != nullptr) {
        char device[256];
        char point[256];
        // The second field of a line is the mount point. The width 255 leaves room for the
        // terminator in each array. The comparison is exact: "/mnt/" does not match a listed
        // "/mnt".
        if (sscanf(line, "%255s %255s", device, point) == 2 && strcmp(point, mountPoint) == 0)
            found = 1;
    }
    fclose(mounts);
    return found;
}

int XGetCurrentPath(char* buffer, int size)
{
    char cwd[4096];
    if (buffer == nullptr || size <= 0 || getcwd(cwd, sizeof(cwd)) == nullptr)
        return 0;
    std::string path = vx_box_path(cwd);
    if (path.empty() || path.back() != '/')
        path += '/';
    // The terminator has to fit as well: "/tmp/" has 5 characters and needs a size of 6. A buffer
    // that is too small is left untouched.
    if (path.size() >= static_cast<size_t>(size))
        return 0;
    strncpy_s(buffer, size, path.c_str(), path.size());
    return 1;
}

const char* GetExtName(const char* name)
{
    if (name == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "filename can't be null!");
        return nullptr;
    }
    if (name[0] == '\0')
        return nullptr;
    // Searching from the second character makes ".profile" a name without extension, while
    // "a.tar.gz" gives "gz". Directories are not split off, so "dir.d/file" gives "d/file". The
    // result points into name and lives only as long as it.
    const char* dot = strrchr(name + 1, '.');
    return dot != nullptr ? dot + 1 : name + strlen(name);
}

void GetFileExtName(const char* path, char* extension)
{
    if (extension == nullptr)
        return;
    extension[0] = '\0';
    if (path == nullptr)
        return;
    // Only the last component is searched, so the dot in "/a.b/c" yields no extension.
    const char* slash = strrchr(path, '/');
    const char* component = slash != nullptr ? slash + 1 : path;
    const char* dot = strrchr(component, '.');
    // The dot is compared with the start of the whole path, not of the component: ".profile" gives
    // an empty text, but "/root/.profile" gives "profile".
    if (dot == nullptr || dot == path)
        return;
    strncpy_s(extension, kPathSize, dot + 1, kPathSize - 1);
}

int GetFileFromDir(DIR* stream, char* name)
{
    if (stream == nullptr || name == nullptr)
        return 0;
    struct dirent* entry = readdir(stream);
    if (entry == nullptr)
        return 0;
    strncpy_s(name, kPathSize, entry->d_name, kPathSize - 1);
    return 1;
}

int IsFileExistInDir(DIR* stream, const char* name, int length)
{
    if (stream == nullptr || name == nullptr || length < 0)
        return 0;
    // The search starts where the stream stands and a match leaves it behind the matching entry,
    // so a second search needs rewinddir() first to see the whole directory.
    while (struct dirent* entry = readdir(stream)) {
        // With length 3 and name "abcdef", the entry "abc" matches and "abcd" does not. name needs
        // no terminator after its length characters.
        if (strlen(entry->d_name) == static_cast<size_t>(length) &&
            strncmp(entry->d_name, name, length) == 0)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// creation, removal, enumeration

int XCreateFullPathDir(const char* path, unsigned int mode)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    // Anything that exists under this path is enough here, a plain file included.
    if (XFilePathExists(path))
        return 1;
    return makeLevels(path, mode, true) ? 1 : 0;
}

int MakeDir(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    makeLevels(path, 0777, false);
    return 0;
}

int EasyMakeDir(char* path)
{
    if (IsDirExist(path) == 0)
        return 0;
    if (MakeDir(path) < 0)
        return -1;
    // MakeDir() returns 0 even when a level could not be made, so only this second look tells
    // whether the directory is there.
    return IsDirExist(path);
}

int MakeFile(const char* path)
{
    if (path == nullptr)
        return -1;
    int fd = open(host(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

int XDeleteFile(const char* path)
{
    if (path == nullptr)
        return 0;
    VX_LOG(kLogger, VX_LOG_ERROR, "DELETE FILE %s", path);
    // unlink() refuses a directory, whereas remove() in DeleFile() also takes an empty one.
    return unlink(host(path).c_str()) == 0 ? 1 : 0;
}

int DeleFile(const char* path)
{
    if (path == nullptr)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Delete File %s\n", path);
    return remove(host(path).c_str());
}

int XRemoveDirectory(const char* path)
{
    if (path == nullptr)
        return 0;
    VX_LOG(kLogger, VX_LOG_ERROR, "RM DIR %s.", path);
    return rmdir(host(path).c_str()) == 0 ? 1 : 0;
}

// The second parameter only selects this overload; its value has no effect.
int XRemoveDirectory(const char* path, int unused)
{
    // Each level of the recursion has its own context and keeps its directory open until the
    // subtree is done, so a deep tree takes one descriptor per level.
    tagDIR_CTX context;
    tagXFileFindData entry;
    if (XFindFirstFile(path, &context, &entry)) {
        do {
            // szDirPath ends in "/", so the name can be appended directly. bIsDir comes from
            // lstat(), which sends a link to a directory to XDeleteFile(). Without the test for
            // "." and ".." the recursion would enter the same directory again or climb to its
            // parent.
            std::string child = std::string(context.szDirPath) + entry.szFileName;
            if (!entry.bIsDir)
                XDeleteFile(child.c_str());
            else if (!isDotEntry(entry.szFileName))
                XRemoveDirectory(child.c_str(), unused);
        } while (XFindNextFile(&context, &entry));
        XCloseFindFile(&context, 0);
    }
    return XRemoveDirectory(path);
}

int XRemoveFullPathEmptyDir(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string levels = path;
    // Walks back from slash to slash, and text behind the last one is left alone: "a/b/c" tries
    // "a/b/" and then "a/". Levels that do not exist are skipped, so the path may be partly gone
    // already.
    for (size_t end = levels.size(); end > 0; --end) {
        if (levels[end - 1] != '/')
            continue;
        std::string level = levels.substr(0, end);
        if (XFilePathExists(level.c_str()) && !XRemoveDirectory(level.c_str()))
            return 0;
    }
    return 1;
}

int ClearDir(const char* path)
{
    if (path == nullptr)
        return -1;
    DIR* stream = opendir(host(path).c_str());
    if (stream == nullptr)
        return -1;
    std::string base = path;
    if (base.empty() || base.back() != '/')
        base += '/';
    while (struct dirent* entry = readdir(stream)) {
        // remove() takes files and empty subdirectories; a subdirectory with contents stays.
        // Single failures are not counted, as the check after the loop looks at what is left.
        if (!isDotEntry(entry->d_name))
            DeleFile((base + entry->d_name).c_str());
    }
    closedir(stream);
    return isDirEmpty(path) == 1 ? 0 : -1;
}

int DeleDir(const char* path)
{
    if (path == nullptr)
        return -1;
    // The result is not needed: if anything is left, rmdir() fails on its own.
    ClearDir(path);
    return rmdir(host(path).c_str());
}

int XRenameFile(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr)
        return 0;
    std::string source = host(from);
    std::string target = host(to);
    if (rename(source.c_str(), target.c_str()) == 0)
        return 1;
    // Only a move to another file system is done by copying; any other refusal stands.
    if (errno != EXDEV)
        return 0;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    // The copy replaces the target only once it is complete, keeping the source's permissions.
    struct stat info;
    // Reads from the source's descriptor, which therefore stays open until vx_replace_file() has
    // returned.
    auto copy = [in](int out) { return copyContents(in, out); };
    bool copied =
        fstat(in, &info) == 0 && vx_replace_file(target, info.st_mode, copy) == VX_REPLACE_DONE;
    close(in);
    // The source goes only after the replacement is reported done, so a failed copy leaves it in
    // place.
    return copied && unlink(source.c_str()) == 0 ? 1 : 0;
}

int ReName(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr)
        return -1;
    // There is no copying here: a move to another file system fails with -1, where XRenameFile()
    // would carry it out.
    return rename(host(from).c_str(), host(to).c_str());
}

void SyncFS()
{
    sync();
}

int XFindFirstFile(const char* directory, tagDIR_CTX* context, tagXFileFindData* entry)
{
    if (directory == nullptr || directory[0] == '\0' || context == nullptr || entry == nullptr)
        return 0;
    // Clearing first means a refused directory leaves pDir null, which the next and close
    // functions accept. The context must not hold an open enumeration, since its stream would be
    // lost here.
    memset_s(context, sizeof(*context), 0, sizeof(*context));
    std::string path = directory;
    if (path.back() != '/')
        path += '/';
    // The entries' paths are built from the context's copy: a directory whose path does not fit
    // there is refused, as a cut copy would name another directory.
    if (path.size() >= sizeof(context->szDirPath)) {
        // No system call has failed at this point, so the error text is chosen by hand instead of
        // taken from errno.
        VX_LOG(kLogger, VX_LOG_ERROR, "OPEN DIR %s VXLOG_MSG_ERR. %s", directory,
               strerror(ENAMETOOLONG));
        return 0;
    }
    context->pDir = opendir(host(directory).c_str());
    if (context->pDir == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "OPEN DIR %s VXLOG_MSG_ERR. %s", directory, strerror(errno));
        return 0;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "********   OPEN DIR %s", directory);
    strncpy_s(context->szDirPath, sizeof(context->szDirPath), path.c_str(), path.size());
    return XFindNextFile(context, entry);
}

int XFindNextFile(tagDIR_CTX* context, tagXFileFindData* entry)
{
    if (context == nullptr || context->pDir == nullptr || entry == nullptr)
        return 0;
    struct dirent* found = readdir(context->pDir);
    if (found == nullptr)
        return 0;
    std::string path = std::string(context->szDirPath) + found->d_name;
    std::string hostPath = host(path.c_str());
    struct stat info;
    // lstat() reports a link as itself, never as the directory it points to; the recursive removal
    // relies on that.
    if (lstat(hostPath.c_str(), &info) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "lstat64 %s error. %s", path.c_str(), strerror(errno));
        return 0;
    }
    memset_s(entry, sizeof(*entry), 0, sizeof(*entry));
    entry->bIsDir = S_ISDIR(info.st_mode) ? 1 : 0;
    entry->bNoAccess = access(hostPath.c_str(), R_OK | W_OK) == 0 ? 0 : 1;
    entry->u64FileSize = static_cast<uint64_t>(info.st_size);
    entry->u64AllocSize = static_cast<uint64_t>(info.st_blocks) * info.st_blksize;
    entry->u32ChangeTime = static_cast<uint32_t>(info.st_ctime);
    entry->u32AccessTime = static_cast<uint32_t>(info.st_atime);
    entry->u32ModifyTime = static_cast<uint32_t>(info.st_mtime);
    // The full path is passed, so the rule for a dot at the start does not apply: an entry
    // ".profile" is reported with the extension "profile".
    GetFileExtName(path.c_str(), entry->szExtName);
    strncpy_s(entry->szFileName, sizeof(entry->szFileName), found->d_name,
              sizeof(entry->szFileName) - 1);
    return 1;
}

int XCloseFindFile(tagDIR_CTX* context, unsigned char removeDirectory)
{
    if (context == nullptr)
        return 1;
    if (context->pDir != nullptr) {
        if (closedir(context->pDir) < 0)
            VX_LOG(kLogger, VX_LOG_ERROR, "********* CLOSE DIR %s error. %s", context->szDirPath,
                   strerror(errno));
        else
            VX_LOG(kLogger, VX_LOG_DEBUG, "********* CLOSE DIR %s", context->szDirPath);
    }
    // This needs szDirPath and so has to come before the context is cleared. Its result is
    // dropped; the function returns 1 either way.
    if (removeDirectory)
        XRemoveDirectory(context->szDirPath);
    memset_s(context, sizeof(*context), 0, sizeof(*context));
    return 1;
}

int CheckDirIsFail(const char* directory, int (*check)(int, char*))
{
    if (directory == nullptr || check == nullptr)
        return -1;
    DIR* stream = opendir(host(directory).c_str());
    if (stream == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "open %s error\n", directory);
        return -1;
    }
    int result = -1;  // stays so when the directory holds nothing
    while (struct dirent* entry = readdir(stream)) {
        if (isDotEntry(entry->d_name))
            continue;
        // check() takes a writable char*, so it gets a string of its own. The text is gone after
        // this round, and check() must not keep the pointer.
        std::string path = std::string(directory) + "/" + entry->d_name;
        if (check(0, &path[0]) == 0) {
            result = 1;
            break;
        }
        result = 0;
    }
    closedir(stream);
    // Only a directory without real entries still has -1 here. It is removed after its stream is
    // closed, and the caller gets -1 as for a missing one.
    if (result < 0)
        XRemoveDirectory(directory);
    return result;
}

int CheckDir(const char* base, const char* name, int (*check)(int, char*))
{
    if (base == nullptr || name == nullptr || check == nullptr)
        return -1;
    int entries = hasEntries(base);
    if (entries < 0)
        return -1;
    if (entries == 0) {
        XRemoveDirectory(base);
        return -1;
    }
    // From here on only the subdirectory can be removed: if "base/name" is empty it goes, and base
    // stays.
    std::string path = std::string(base) + "/" + name;
    return CheckDirIsFail(path.c_str(), check);
}
