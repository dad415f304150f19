/*
 * Tests the FileUtils helpers and DebugSwitch on files inside a BoxRoot that each fixture object
 * owns. The helpers are given box paths such as /tmp/data, while direct C calls like open() or
 * unlink() need the host path from m_box.path(). Success is 1 for some helpers and 0 for others,
 * so an expectation cannot be carried over from one to the next. Derived fixtures add paths too
 * long for the find context and a second file system for renames that have to copy.
 */
#include "FileUtils.h"

#include "BoxRoot.h"
#include "DebugSwitch.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "vx_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vxtest::LogCapture;

const char* const kLogger = "util.file";

class FileUtils : public testing::Test {
protected:
    bool exists(const std::string& boxPath) const
    {
        // lstat() looks at the link itself, so a dangling symbolic link still counts as existing
        // and cannot pass for a removed entry.
        struct stat info;
        return lstat(m_box.path(boxPath).c_str(), &info) == 0;
    }
    // The caller closes the stream. The content goes to one fixed path, so a second call in the
    // same test replaces the first text.
    FILE* openText(const std::string& content)
    {
        m_box.writeFile("/tmp/text", content);
        return fopen(m_box.path("/tmp/text").c_str(), "r");
    }

    vxtest::BoxRoot m_box;
};

// ---- ReadLine ----

TEST_F(FileUtils, ReadLineCutsALongLine)
{
    FILE* stream = openText(std::string(300, 'x') + "\nnext\n");
    ASSERT_NE(stream, nullptr);
    char buffer[256];
    // A 256-byte buffer takes 255 characters and the terminator. The next call goes on in the same
    // line with the remaining 300 - 255 = 45, and the line end is neither stored nor counted.
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 255);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 45);  // the rest of the line
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "next");
    fclose(stream);
}

TEST_F(FileUtils, ReadLineTellsEmptyLinesFromTheEnd)
{
    FILE* stream = openText("first\n\nlast");
    ASSERT_NE(stream, nullptr);
    char buffer[64];
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 5);
    EXPECT_STREQ(buffer, "first");
    // The old text shows that an empty line clears the buffer. Its result 0 must stay distinct
    // from the -1 at the end, or a read loop would stop at the first blank line.
    std::strcpy(buffer, "stale");
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), 4);  // a final line without line end
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(ReadLine(stream, buffer, sizeof(buffer)), -1);
    fclose(stream);

    FILE* empty = openText("");
    EXPECT_EQ(ReadLine(empty, buffer, sizeof(buffer)), -1);
    // A null stream and a buffer of size 0 give the same -1 as the end of the file.
    EXPECT_EQ(ReadLine(nullptr, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(ReadLine(empty, buffer, 0), -1);
    fclose(empty);
}

// ---- reads and writes ----

TEST_F(FileUtils, FullWriteToAPipeWithoutReaderFailsOnce)
{
    // By default SIGPIPE would kill the test process during the write. Ignored, it lets write()
    // fail with EPIPE, which is the error FullWrite has to report.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous;
    sigaction(SIGPIPE, &ignore, &previous);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    LogCapture log;
    const unsigned char data[] = "payload";
    EXPECT_EQ(FullWrite(fds[1], data, sizeof(data)), -1);
    // Exactly one message: the write is given up at the first error and not repeated.
    EXPECT_EQ(log.find(kLogger, "Safe Write error! ").size(), 1u);
    close(fds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(FileUtils, FullWriteAndSafeReadMoveEveryByte)
{
    int fd = open(m_box.path("/tmp/data").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string data(100000, 'q');
    EXPECT_EQ(FullWrite(fd, reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              static_cast<int>(data.size()));
    // The write left the file offset at the end, so it has to go back to the start before there is
    // anything to read.
    lseek(fd, 0, SEEK_SET);
    char buffer[10];
    EXPECT_EQ(SafeRead(fd, buffer, sizeof(buffer)), 10);
    close(fd);

    char* block = FileRead("/tmp/data");
    ASSERT_NE(block, nullptr);
    // FileRead gives at most the first 7999 bytes of this 100000-byte file, followed by a
    // terminator. The block belongs to the caller, who releases it with free().
    EXPECT_EQ(std::strlen(block), 7999u);
    free(block);
    LogCapture log;
    EXPECT_EQ(FileRead("/tmp/none"), nullptr);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "fopen /tmp/none error!"));
}

// ---- queries ----

TEST_F(FileUtils, ExistenceAndSizes)
{
    m_box.writeFile("/tmp/dir/file.txt", "12345");
    // Mind the opposite conventions: IsDirExist gives 0 for a directory that exists, whereas
    // XFilePathExists gives 1.
    EXPECT_EQ(IsDirExist("/tmp/dir"), 0);
    EXPECT_EQ(IsDirExist("/tmp/missing"), -1);
    EXPECT_EQ(isDirEmpty("/tmp/dir"), 0);
    EXPECT_EQ(XCreateFullPathDir("/tmp/empty", 0755), 1);
    EXPECT_EQ(isDirEmpty("/tmp/empty"), 1);
    // The result has three values, so a missing directory (-1) also counts as true in a bare
    // condition.
    EXPECT_EQ(isDirEmpty("/tmp/missing"), -1);
    EXPECT_EQ(XFilePathExists("/tmp/dir/file.txt"), 1);
    EXPECT_EQ(XFilePathExists("/tmp/dir/none"), 0);
    EXPECT_EQ(XFilePathExists(nullptr), 0);
    uint32_t size = 0;
    EXPECT_EQ(XGetFileSize("/tmp/dir/file.txt", &size), 1);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(XGetFileSize("/tmp/dir/none", &size), 0);
    int64_t size64 = 0;
    EXPECT_EQ(GetFileSize("/tmp/dir/file.txt", &size64), 0);
    EXPECT_EQ(size64, 5);
    EXPECT_EQ(GetFileSize(nullptr, &size64), -1);
    // GetFileSize tells its failures apart, -1 for a null path and -2 for a missing file, whereas
    // XGetFileSize gives 0.
    EXPECT_EQ(GetFileSize("/tmp/dir/none", &size64), -2);
    uint64_t total = 0;
    uint64_t free = 0;
    EXPECT_EQ(XGetDiskPartitionSpace("/tmp", &total, &free), 1);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_EQ(GetTotalSpace("/tmp"), static_cast<int64_t>(total));
    EXPECT_EQ(GetFreeSpace("/tmp/missing"), -1);
    EXPECT_EQ(XGetDiskPartitionSpace("/tmp/missing", &total, &free), 0);
    // A failed query clears the total left from the successful one above, so a caller does not go
    // on with an old figure.
    EXPECT_EQ(total, 0u);
}

TEST_F(FileUtils, MountCheckReadsTheMountTable)
{
    m_box.writeFile("/proc/mounts",
                    "/dev/root / ext4 rw 0 0\n/dev/mmcblk0p1 /mnt/mmc0 vfat rw 0 0\n");
    EXPECT_EQ(isMounted("/mnt/mmc0"), 1);
    EXPECT_EQ(isMounted("/mnt/usb"), 0);
    // /mnt is only the beginning of a listed mount point. The whole path must match, or a parent
    // folder would pass for a mounted card.
    EXPECT_EQ(isMounted("/mnt"), 0);
    // Without a mount table the answer is 0, the same as for a path that is not mounted.
    unlink(m_box.path("/proc/mounts").c_str());
    EXPECT_EQ(isMounted("/mnt/mmc0"), 0);
}

struct ExtCase {
    const char* label;
    const char* name;
    const char* extName;      // GetExtName, null for none
    const char* fileExtName;  // GetFileExtName
};

// GetExtName looks for the last dot in the whole string, so `/a.b/c` gives `b/c`; GetFileExtName
// gives an empty text there. For an empty name the first returns null, but for a name without a
// dot an empty string.
class Extension : public testing::TestWithParam<ExtCase> {};

TEST_P(Extension, TextBehindTheLastDot)
{
    const char* ext = GetExtName(GetParam().name);
    if (GetParam().extName == nullptr)
        EXPECT_EQ(ext, nullptr);
    else
        EXPECT_STREQ(ext, GetParam().extName);
    // The old content shows that the buffer is written even when there is no extension.
    char fileExt[256] = "stale";
    GetFileExtName(GetParam().name, fileExt);
    EXPECT_STREQ(fileExt, GetParam().fileExtName);
}

// The label serves as the test name, because names such as `/a.b/c` contain characters GoogleTest
// does not allow there.
INSTANTIATE_TEST_SUITE_P(
    Names, Extension,
    testing::Values(ExtCase{"NoDot", "abc", "", ""}, ExtCase{"OneDot", "a.b", "b", "b"},
                    ExtCase{"TwoDots", "x.tar.gz", "gz", "gz"},
                    ExtCase{"DotFile", ".profile", "", ""}, ExtCase{"Empty", "", nullptr, ""},
                    ExtCase{"DotInFolder", "/a.b/c", "b/c", ""},
                    ExtCase{"FullPath", "/tmp/v.h264", "h264", "h264"}),
    [](const testing::TestParamInfo<ExtCase>& info) { return std::string(info.param.label); });

TEST(ExtensionOfNull, IsRefusedWithALog)
{
    LogCapture log;
    EXPECT_EQ(GetExtName(nullptr), nullptr);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "filename can't be null!"));
}

TEST_F(FileUtils, DirectoryStreamLookups)
{
    m_box.writeFile("/tmp/d/alpha", "");
    DIR* stream = opendir(m_box.path("/tmp/d").c_str());
    ASSERT_NE(stream, nullptr);
    // The length limits the name that is looked for: the first 5 characters of `alphabet` are
    // `alpha`, which is the entry. `alp` is merely the start of it and does not match.
    EXPECT_EQ(IsFileExistInDir(stream, "alphabet", 5), 1);
    // Each lookup reads the stream onward, so it has to be rewound before the next one.
    rewinddir(stream);
    EXPECT_EQ(IsFileExistInDir(stream, "alp", 3), 0);
    rewinddir(stream);
    char name[256];
    int names = 0;
    while (GetFileFromDir(stream, name))
        ++names;
    EXPECT_EQ(names, 3);  // ".", ".." and alpha
    closedir(stream);
    EXPECT_EQ(GetFileFromDir(nullptr, name), 0);
}

TEST_F(FileUtils, CurrentPathEndsWithASlash)
{
    char previous[4096];
    // The working directory belongs to the whole process. It is saved here and restored at the end
    // so that later tests do not run inside this box.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(XCreateFullPathDir("/tmp/work", 0755), 1);
    ASSERT_EQ(chdir(m_box.path("/tmp/work").c_str()), 0);
    char buffer[256];
    EXPECT_EQ(XGetCurrentPath(buffer, sizeof(buffer)), 1);
    // The result is the path as seen in the box, without the host directory in front. It needs 10
    // characters and a terminator, so the 5-byte buffer below is refused.
    EXPECT_STREQ(buffer, "/tmp/work/");
    EXPECT_EQ(XGetCurrentPath(buffer, 5), 0);
    ASSERT_EQ(chdir(previous), 0);
}

// ---- creation and removal ----

TEST_F(FileUtils, FullPathDirMakesEveryMissingLevel)
{
    // The process mask would take bits out of the requested mode (027 turns 0755 into 0750), so it
    // is cleared during the call and the exact mode can be checked.
    mode_t mask = umask(0);
    EXPECT_EQ(XCreateFullPathDir("/tmp/a/b/c", 0755), 1);
    umask(mask);
    for (const char* level : {"/tmp/a", "/tmp/a/b", "/tmp/a/b/c"}) {
        struct stat info;
        ASSERT_EQ(stat(m_box.path(level).c_str(), &info), 0) << level;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0755u) << level;
    }
    m_box.writeFile("/tmp/plain", "");
    // A plain file in the middle of the path cannot become a directory, so creation fails.
    EXPECT_EQ(XCreateFullPathDir("/tmp/plain/sub", 0755), 0);
    EXPECT_EQ(MakeDir("/tmp/m/n"), 0);
    EXPECT_TRUE(exists("/tmp/m/n"));
    EXPECT_EQ(MakeDir(""), -1);
    // EasyMakeDir is given a writable array, not a string literal.
    char path[] = "/tmp/e/f";
    EXPECT_EQ(EasyMakeDir(path), 0);
    char blocked[] = "/tmp/plain/x";
    EXPECT_EQ(EasyMakeDir(blocked), -1);
    EXPECT_EQ(MakeFile("/tmp/e/f/new"), 0);
    EXPECT_TRUE(exists("/tmp/e/f/new"));
    // Unlike the directory helpers, MakeFile does not create missing parents.
    EXPECT_EQ(MakeFile("/tmp/none/new"), -1);
}

TEST_F(FileUtils, RemovalsLogWhatTheyRemove)
{
    m_box.writeFile("/tmp/r/file", "x");
    LogCapture log;
    EXPECT_EQ(XDeleteFile("/tmp/r/file"), 1);
    // Successful removals through the X functions are logged at error level, but DeleFile logs at
    // debug level. Both texts and levels are part of what is checked.
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "DELETE FILE /tmp/r/file"));
    EXPECT_EQ(XDeleteFile("/tmp/r/file"), 0);
    EXPECT_EQ(XRemoveDirectory("/tmp/r"), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "RM DIR /tmp/r."));
    m_box.writeFile("/tmp/s", "x");
    EXPECT_EQ(DeleFile("/tmp/s"), 0);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "Delete File /tmp/s\n"));
    EXPECT_FALSE(exists("/tmp/s"));
}

TEST_F(FileUtils, TreeRemovalLeavesNothingAndFollowsNoLink)
{
    m_box.writeFile("/tmp/keep/precious", "x");
    m_box.writeFile("/tmp/t/a/b/file", "x");
    m_box.writeFile("/tmp/t/top", "x");
    // The link inside the tree points to a folder outside it. Removal has to delete the link
    // itself; descending through it would delete the precious file.
    ASSERT_EQ(symlink(m_box.path("/tmp/keep").c_str(), m_box.path("/tmp/t/a/link").c_str()), 0);
    EXPECT_EQ(XRemoveDirectory("/tmp/t", 0), 1);
    EXPECT_FALSE(exists("/tmp/t"));
    EXPECT_TRUE(exists("/tmp/keep/precious"));
}

TEST_F(FileUtils, EmptyParentsGoFromTheDeepestUp)
{
    ASSERT_EQ(XCreateFullPathDir("/tmp/p/q/r", 0755), 1);
    m_box.writeFile("/tmp/p/other", "x");
    // r and q are empty and go in that order. p still holds another entry, which ends the climb
    // and gives 0.
    EXPECT_EQ(XRemoveFullPathEmptyDir("/tmp/p/q/r/"), 0);  // stops at /tmp/p
    EXPECT_FALSE(exists("/tmp/p/q"));
    EXPECT_TRUE(exists("/tmp/p/other"));
    EXPECT_EQ(XRemoveFullPathEmptyDir("relative/"), 1);
}

TEST_F(FileUtils, ClearAndDeleteADirectory)
{
    m_box.writeFile("/tmp/c/one", "1");
    m_box.writeFile("/tmp/c/two", "2");
    ASSERT_EQ(XCreateFullPathDir("/tmp/c/emptysub", 0755), 1);
    // Files and empty subdirectories go, while the directory itself stays and is then reported as
    // empty.
    EXPECT_EQ(ClearDir("/tmp/c"), 0);
    EXPECT_EQ(isDirEmpty("/tmp/c"), 1);
    m_box.writeFile("/tmp/c/full/x", "x");
    EXPECT_EQ(ClearDir("/tmp/c"), -1);  // a subdirectory with content stays
    // DeleDir meets the same subdirectory with content and fails as well. A directory holding just
    // files, as below, is removed completely.
    EXPECT_EQ(DeleDir("/tmp/c"), -1);
    m_box.writeFile("/tmp/d/x", "x");
    EXPECT_EQ(DeleDir("/tmp/d"), 0);
    EXPECT_FALSE(exists("/tmp/d"));
}

// Paths longer than the 255 characters of the find context: the directory a cut copy would
// name ("victim") holds an entry of the same name as the long directory.
class LongPath : public FileUtils {
protected:
    // 266 characters: a 200-character level and a 60-character one below it.
    const std::string m_long = "/tmp/" + std::string(200, 'a') + "/" + std::string(60, 'b');
    // Cut to 255 characters, the path keeps 255 - 206 = 49 of the 60 letters b, which names a
    // sibling of the long directory. m_long must stay declared before this member, whose initial
    // value is taken from it.
    const std::string m_victim = m_long.substr(0, 255);

    void placeVictim() const { m_box.writeFile(m_victim + "/x", "other"); }
    bool victimIntact() const { return m_box.readFile(m_victim + "/x") == "other"; }
};

TEST_F(LongPath, TreeRemovalIsRefusedAndTouchesNoOtherDirectory)
{
    const std::string tree = "/tmp/" + std::string(250, 'd');  // 255 characters, 256 with "/"
    // With its slash this path has exactly 255 characters. It is the directory a shortened copy of
    // the longer path would lead to, so its file must survive.
    const std::string cut = tree.substr(0, 254);
    m_box.writeFile(tree + "/x", "mine");
    m_box.writeFile(cut + "/x", "other");
    LogCapture log;
    EXPECT_EQ(XRemoveDirectory(tree.c_str(), 0), 0);
    EXPECT_EQ(m_box.readFile(cut + "/x"), "other");
    EXPECT_EQ(m_box.readFile(tree + "/x"), "mine");
    // The refusal carries the reason ENAMETOOLONG, so the log tells an overlong path from a
    // missing directory.
    EXPECT_FALSE(log.find(kLogger, "OPEN DIR " + tree + " VXLOG_MSG_ERR. " + strerror(ENAMETOOLONG))
                     .empty());
}

struct FindPathCase {
    const char* name;
    std::string path;
    int found;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from FileUtils.
class FindPath : public FileUtils, public testing::WithParamInterface<FindPathCase> {};

TEST_P(FindPath, FitsTheContextWithItsSlashOrIsRefused)
{
    const FindPathCase& c = GetParam();
    m_box.writeFile(c.path + "/entry", "x");
    tagDIR_CTX context;
    tagXFileFindData entry;
    EXPECT_EQ(XFindFirstFile(c.path.c_str(), &context, &entry), c.found);
    if (c.found) {
        // The context stores the path with one slash at its end. 254 characters plus a slash just
        // fit into 255, as do 255 that already end in one; 255 without it would need 256.
        std::string stored = c.path.back() == '/' ? c.path : c.path + "/";
        EXPECT_EQ(std::string(context.szDirPath), stored);
        // A successful find leaves a directory stream open in the context, so it is closed in that
        // case alone.
        XCloseFindFile(&context, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, FindPath,
    testing::Values(FindPathCase{"Chars254", "/tmp/" + std::string(249, 'e'), 1},
                    FindPathCase{"Chars255EndingInSlash", "/tmp/" + std::string(249, 'e') + "/", 1},
                    FindPathCase{"Chars255", "/tmp/" + std::string(250, 'e'), 0}),
    [](const testing::TestParamInfo<FindPathCase>& info) { return std::string(info.param.name); });

TEST_F(LongPath, DirectoriesAreMadeAndRemovedWhole)
{
    EXPECT_EQ(XCreateFullPathDir(m_long.c_str(), 0755), 1);
    EXPECT_TRUE(exists(m_long));
    // Had the path been cut on the way, the directory would have appeared under the shorter name
    // instead.
    EXPECT_FALSE(exists(m_victim));
    EXPECT_EQ(XRemoveFullPathEmptyDir((m_long + "/").c_str()), 0);  // stops at /tmp
    // The first 205 characters are /tmp/ and the 200-letter level, so both long levels are gone.
    EXPECT_FALSE(exists(m_long.substr(0, 205)));

    EXPECT_EQ(MakeDir(m_long.c_str()), 0);
    EXPECT_TRUE(exists(m_long));
    EXPECT_FALSE(exists(m_victim));
}

TEST_F(LongPath, ClearingDeletesOnlyItsOwnEntries)
{
    m_box.writeFile(m_long + "/x", "mine");
    placeVictim();
    // Both directories hold an entry named x. Deleting by a shortened path would hit the other one
    // and leave this one in place.
    EXPECT_EQ(ClearDir(m_long.c_str()), 0);
    EXPECT_FALSE(exists(m_long + "/x"));
    EXPECT_TRUE(victimIntact());
}

// CheckDir takes a plain function pointer that cannot carry state, so the path it passes is kept
// in this global.
std::string g_checkedPath;

int recordsThePath(int, char* path)
{
    g_checkedPath = path;
    return 0;
}

TEST_F(LongPath, CheckGetsTheWholePath)
{
    // Base and name are the two levels of m_long. Joined by a slash they have 205 + 1 + 60 = 266
    // characters, and the entry makes it 272.
    const std::string base = m_long.substr(0, 205);
    const std::string name = std::string(60, 'b');
    m_box.writeFile(m_long + "/entry", "x");
    EXPECT_EQ(CheckDir(base.c_str(), name.c_str(), recordsThePath), 1);
    EXPECT_EQ(g_checkedPath, m_long + "/entry");
}

// ---- rename ----

// A box folder on another file system (tmpfs), when the machine has one.
class CrossFileSystem : public FileUtils {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/dev/shm/vxother.XXXXXX";
        if (access("/dev/shm", W_OK) != 0 || mkdtemp(pattern) == nullptr)
            GTEST_SKIP() << "no second file system at /dev/shm";
        // Set once the folder exists, which is how TearDown knows whether there is one to delete.
        // TearDown also runs after a skip in SetUp.
        m_other = pattern;
        struct stat here;
        struct stat there;
        stat(m_box.dir().c_str(), &here);
        stat(m_other.c_str(), &there);
        // On the same device a plain rename would succeed and the copying would not be tested.
        if (here.st_dev == there.st_dev)
            GTEST_SKIP() << "/dev/shm is on the box root's file system";
        // The link makes the folder reachable from the box as /mnt/other, while direct checks use
        // the host path in m_other.
        ASSERT_EQ(symlink(m_other.c_str(), m_box.path("/mnt/other").c_str()), 0);
    }
    void TearDown() override
    {
        if (!m_other.empty())
            std::system(("rm -rf '" + m_other + "'").c_str());
    }
    std::string m_other;
};

TEST_F(CrossFileSystem, RenameCopiesAndRemovesTheSource)
{
    std::string content(20000, 'z');
    m_box.writeFile("/tmp/source", content);
    // rename() cannot cross file systems and fails with EXDEV, so the content has to be copied and
    // the source deleted afterwards.
    EXPECT_EQ(XRenameFile("/tmp/source", "/mnt/other/target"), 1);
    EXPECT_FALSE(exists("/tmp/source"));
    EXPECT_EQ(vxtest::readHostFile(m_other + "/target"), content);
}

TEST_F(CrossFileSystem, FailedCopyLeavesNoPartialTarget)
{
    // A directory opens for reading but gives a read error.
    ASSERT_EQ(XCreateFullPathDir("/tmp/notafile", 0755), 1);
    // The read error comes after the source has been opened, so anything already created at the
    // target must be gone again, and the source must remain.
    EXPECT_EQ(XRenameFile("/tmp/notafile", "/mnt/other/target"), 0);
    EXPECT_TRUE(exists("/tmp/notafile"));
    EXPECT_FALSE(exists("/mnt/other/target"));
}

TEST_F(CrossFileSystem, FailedCopyLeavesTheTargetAsItWas)
{
    ASSERT_EQ(XCreateFullPathDir("/tmp/notafile", 0755), 1);
    // Writing straight into the target would empty it before the read error is noticed. The old
    // content can survive only if it is replaced after a complete copy.
    m_box.writeFile("/mnt/other/target", "precious");
    EXPECT_EQ(XRenameFile("/tmp/notafile", "/mnt/other/target"), 0);
    EXPECT_EQ(vxtest::readHostFile(m_other + "/target"), "precious");
    EXPECT_TRUE(exists("/tmp/notafile"));
}

TEST_F(CrossFileSystem, CopyReplacesTheTargetAndLeavesNothingElse)
{
    mode_t mask = umask(0);
    m_box.writeFile("/tmp/source", "new");
    // 0640 is neither of the customary 0644 and 0600, so a target created with such a mode instead
    // of the source's would be noticed.
    chmod(m_box.path("/tmp/source").c_str(), 0640);
    umask(mask);
    m_box.writeFile("/mnt/other/target", "old");
    EXPECT_EQ(XRenameFile("/tmp/source", "/mnt/other/target"), 1);
    EXPECT_EQ(vxtest::readHostFile(m_other + "/target"), "new");
    struct stat info;
    ASSERT_EQ(stat((m_other + "/target").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the moved file keeps its permissions";
    // `ls -A` also lists names that begin with a dot, so a forgotten temporary file would make the
    // comparison fail.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + m_other + "')\" = target").c_str()), 0)
        << "no new file left beside the target";
}

TEST_F(FileUtils, RenameRefusedOnOneFileSystemIsNotTriedByCopying)
{
    ASSERT_EQ(XCreateFullPathDir("/tmp/adir", 0755), 1);
    m_box.writeFile("/tmp/adir/inside", "x");
    m_box.writeFile("/tmp/target", "precious");
    // Renaming a directory onto a file is refused for a reason other than a file system border.
    // Falling back to a copy here would put the target's content at risk.
    EXPECT_EQ(XRenameFile("/tmp/adir", "/tmp/target"), 0);
    EXPECT_EQ(m_box.readFile("/tmp/target"), "precious");
    EXPECT_TRUE(exists("/tmp/adir/inside"));
}

TEST_F(FileUtils, RenameOnOneFileSystem)
{
    m_box.writeFile("/tmp/from", "x");
    EXPECT_EQ(XRenameFile("/tmp/from", "/tmp/to"), 1);
    EXPECT_TRUE(exists("/tmp/to"));
    // The source moved away above, so a second rename finds nothing. XRenameFile reports 0 for
    // failure, while ReName uses 0 for success and -1 for failure.
    EXPECT_EQ(XRenameFile("/tmp/from", "/tmp/to2"), 0);
    EXPECT_EQ(ReName("/tmp/to", "/tmp/to3"), 0);
    EXPECT_EQ(ReName(nullptr, "/tmp/to3"), -1);
}

// ---- enumeration and checks ----

TEST_F(FileUtils, EnumerationReportsEachEntry)
{
    m_box.writeFile("/tmp/list/clip.mp4", std::string(5000, 'v'));
    ASSERT_EQ(XCreateFullPathDir("/tmp/list/sub", 0755), 1);
    tagDIR_CTX context;
    tagXFileFindData entry;
    ASSERT_EQ(XFindFirstFile("/tmp/list", &context, &entry), 1);
    EXPECT_STREQ(context.szDirPath, "/tmp/list/");
    int seen = 0;
    // XFindFirstFile already delivers an entry, so it is handled before XFindNextFile is asked for
    // more. The order of entries is not fixed, hence the comparison by name.
    do {
        ++seen;
        std::string name = entry.szFileName;
        if (name == "clip.mp4") {
            EXPECT_EQ(entry.bIsDir, 0);
            EXPECT_EQ(entry.bNoAccess, 0);
            EXPECT_EQ(entry.u64FileSize, 5000u);
            EXPECT_GE(entry.u64AllocSize, 0u);
            EXPECT_GT(entry.u32ModifyTime, 0u);
            EXPECT_STREQ(entry.szExtName, "mp4");
        } else if (name == "sub") {
            EXPECT_EQ(entry.bIsDir, 1);
        } else {
            EXPECT_TRUE(name == "." || name == "..") << name;
        }
    } while (XFindNextFile(&context, &entry));
    // The two dot entries are reported too: `.`, `..`, clip.mp4 and sub make 4, so callers that
    // descend must skip the first two.
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(XCloseFindFile(&context, 0), 1);
    EXPECT_EQ(context.pDir, nullptr);

    LogCapture log;
    EXPECT_EQ(XFindFirstFile("/tmp/nothing", &context, &entry), 0);
    EXPECT_FALSE(log.find(kLogger, "OPEN DIR /tmp/nothing VXLOG_MSG_ERR. ").empty());
    EXPECT_EQ(XFindFirstFile("", &context, &entry), 0);
}

// A check returns 0 to accept a path. The text is searched in the whole path, so a test folder
// must not have `good` in its own name.
int acceptsNamesWithGood(int, char* path)
{
    return std::strstr(path, "good") != nullptr ? 0 : 1;
}

TEST_F(FileUtils, CheckDirAsksTheCheckForEachEntry)
{
    m_box.writeFile("/tmp/base/name/bad", "x");
    // No entry is accepted at first, which gives 0. One accepted entry is enough for 1, even with
    // the rejected one still beside it.
    EXPECT_EQ(CheckDir("/tmp/base", "name", acceptsNamesWithGood), 0);
    m_box.writeFile("/tmp/base/name/good", "x");
    EXPECT_EQ(CheckDir("/tmp/base", "name", acceptsNamesWithGood), 1);
    EXPECT_EQ(CheckDirIsFail("/tmp/base/name", acceptsNamesWithGood), 1);
    EXPECT_EQ(CheckDir("/tmp/base", "name", nullptr), -1);

    ASSERT_EQ(XCreateFullPathDir("/tmp/hollow", 0755), 1);
    // An empty directory gives -1 and is removed on the way. The second call gives -1 too, but
    // because the directory can no longer be opened, which the log line shows.
    EXPECT_EQ(CheckDirIsFail("/tmp/hollow", acceptsNamesWithGood), -1);
    EXPECT_FALSE(exists("/tmp/hollow"));  // an empty directory is removed
    LogCapture log;
    EXPECT_EQ(CheckDirIsFail("/tmp/hollow", acceptsNamesWithGood), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "open /tmp/hollow error\n"));
    EXPECT_EQ(CheckDir("/tmp/missing", "name", acceptsNamesWithGood), -1);
}

// ---- DebugSwitch ----

// The file is looked up once per period: created or removed, it takes effect when the period is
// over, not sooner and not later.
TEST_F(FileUtils, DebugSwitchFollowsItsFileOncePerPeriod)
{
    using std::chrono::milliseconds;
    vxtest::FakeClock clock;
    DebugSwitch debug("/tmp/debug_switch", milliseconds(500));
    // The first call looks the file up and starts the period at 0 ms. The file created right after
    // it stays unnoticed at 499 ms and is seen at 500 ms, so the end of the period is included.
    EXPECT_FALSE(debug.on(vx_clock_steady_now()));
    m_box.writeFile("/tmp/debug_switch", "");
    EXPECT_FALSE(debug.on(vx_clock_steady_now()));
    clock.advance(milliseconds(499));
    EXPECT_FALSE(debug.on(vx_clock_steady_now()));
    clock.advance(milliseconds(1));
    EXPECT_TRUE(debug.on(vx_clock_steady_now()));

    ASSERT_EQ(unlink(m_box.path("/tmp/debug_switch").c_str()), 0);
    // The second period began with the lookup at 500 ms. At 750 ms the remembered answer still
    // holds, and at 1000 ms the removal is noticed.
    clock.advance(milliseconds(250));
    EXPECT_TRUE(debug.on(vx_clock_steady_now()));
    clock.advance(milliseconds(250));
    EXPECT_FALSE(debug.on(vx_clock_steady_now()));
}

}  // namespace
