#ifndef FILE_UTILS_H
#define FILE_UTILS_H

// File and directory functions of both programs. Paths are box paths; log lines name them as
// given.

#include <dirent.h>

#include <cstdint>
#include <cstdio>

// An open directory enumeration.
struct tagDIR_CTX {
    DIR* pDir;            // null when closed
    char szDirPath[256];  // the directory, ending with "/"
};

// One directory entry as XFindNextFile() reports it.
struct tagXFileFindData {
    uint8_t bIsDir;
    uint8_t bNoAccess;  // 1 when the entry cannot be both read and written by this process
    uint64_t u64FileSize;
    uint64_t u64AllocSize;  // block count x preferred block size
    uint32_t u32ChangeTime;
    uint32_t u32AccessTime;
    uint32_t u32ModifyTime;
    char szExtName[256];   // as GetFileExtName() gives it
    char szFileName[256];  // the name without its directory
};

// ---- reads and writes ----

// One read (write), repeated while interrupted by a signal. SafeWrite logs each failed write.
int SafeRead(int fd, void* buffer, unsigned int size);
int SafeWrite(int fd, const unsigned char* data, unsigned int length);
// Writes all length bytes; the total, -1 when the first write fails, or the bytes written
// before a later failure.
int FullWrite(int fd, const unsigned char* data, unsigned int length);
// Reads one line into buffer (size bytes), without its line feed. Returns the characters
// stored: 0 for an empty line, size - 1 for a longer line (the rest stays in the stream), what
// there was at the end of the stream; -1 at the end of the stream with nothing read, or for a
// null stream or buffer or a size below 1.
int ReadLine(FILE* stream, char* buffer, int size);
// A new 8000-byte block (the caller frees it) with the file's first 7999 bytes, terminated; null
// when the file cannot be opened.
char* FileRead(const char* path);

// ---- queries ----

int XFilePathExists(const char* path);  // 1 or 0
int IsDirExist(const char* path);       // 0 when it can be opened, else -1
int isDirEmpty(const char* path);       // 1 empty, 0 not, -1 cannot be opened
// 1 with the size (of a symbolic link itself), or 0.
int XGetFileSize(const char* path, uint32_t* size);
// 0 with the size, -1 for a null path, -2 when the file cannot be examined.
int GetFileSize(const char* path, int64_t* size);
// 1 with total and free bytes of the file system, 0 with both 0 on failure.
int XGetDiskPartitionSpace(const char* path, uint64_t* total, uint64_t* free);
int64_t GetTotalSpace(const char* path);  // -1 on failure
int64_t GetFreeSpace(const char* path);
// 1 when "/proc/mounts" lists a file system mounted there, else 0.
int isMounted(const char* mountPoint);
// 1 with the working directory ending in "/", 0 when it cannot be read.
int XGetCurrentPath(char* buffer, int size);
// Points behind the name's last "." (a "." in the first position does not count); an empty
// text when there is none; null for a null or empty name.
const char* GetExtName(const char* name);
// The text behind the last "." of the last path component into extension (256 bytes), empty
// when there is none or when the dot is the path's first character.
void GetFileExtName(const char* path, char* extension);
// 1 with the next entry's name (name holds 256 bytes), 0 at the end or for null arguments.
int GetFileFromDir(DIR* stream, char* name);
// 1 when an entry of exactly length characters equals the first length characters of name.
int IsFileExistInDir(DIR* stream, const char* name, int length);

// ---- creation, removal, enumeration ----

// 1 when the path exists or every missing level was made with mode, 0 when a level failed.
int XCreateFullPathDir(const char* path, unsigned int mode);
// Makes each level with mode 0777, ignoring errors; -1 for a null or empty path, else 0.
int MakeDir(const char* path);
// 0 when the directory exists afterwards, else -1.
int EasyMakeDir(char* path);
int MakeFile(const char* path);          // creates or truncates; 0 or -1
int XDeleteFile(const char* path);       // 1 when unlinked, else 0
int DeleFile(const char* path);          // remove()'s result
int XRemoveDirectory(const char* path);  // an empty directory; 1 or 0
// The whole tree below path, then path itself (symbolic links are removed, not followed);
// the result of the last removal.
int XRemoveDirectory(const char* path, int unused);
// Removes the directories of the path, each one ending in "/", from the deepest upwards while
// they are empty: 1 when all went, 0 at the first that could not.
int XRemoveFullPathEmptyDir(const char* path);
// Removes the files and empty subdirectories directly in path; 0 when it is empty then.
int ClearDir(const char* path);
int DeleDir(const char* path);  // ClearDir(), then the directory; the removal's result
// Moves a file by rename or, to another file system, by copying it (into a new file that then
// replaces the target) and removing the source: 1, or 0 with the source untouched and the
// target as it was. A rename refused for any other reason is not tried by copying.
int XRenameFile(const char* from, const char* to);
int ReName(const char* from, const char* to);  // rename()'s result, -1 for null arguments
void SyncFS();
// Opens the enumeration and reports the first entry: 1, or 0. A directory whose path, with its
// "/", does not fit szDirPath (more than 255 characters) is refused, never cut.
int XFindFirstFile(const char* directory, tagDIR_CTX* context, tagXFileFindData* entry);
// 1 with the next entry ("." and ".." included), 0 at the end or on failure.
int XFindNextFile(tagDIR_CTX* context, tagXFileFindData* entry);
// Closes the enumeration and, when asked, removes the (then empty) directory; 1.
int XCloseFindFile(tagDIR_CTX* context, unsigned char removeDirectory);
// Calls check(0, "directory/entry") for each entry but "." and "..": 1 when it returns 0 for
// one, 0 when never; -1 for bad arguments, a missing directory or an empty one (removed).
int CheckDirIsFail(const char* directory, int (*check)(int, char*));
// -1 for bad arguments, a missing or empty base (removed); else CheckDirIsFail("base/name").
int CheckDir(const char* base, const char* name, int (*check)(int, char*));

#endif
