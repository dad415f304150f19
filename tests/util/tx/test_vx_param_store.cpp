// The transmitter's parameter store: loading from file, backup or defaults, writing, refusals,
// interrupted writes, the first-boot files per country and what reaches the log.
#include "ParamStoreCases.h"
#include "vx_json_transfer.h"
#include "vx_param_def.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The transmitter's start-up order.
void loadAll()
{
    // Group 1 appears twice, so loading a group that is already loaded must succeed as well. A
    // failed assertion ends only this helper, and the calling test goes on.
    for (unsigned group : {1u, 0u, 2u, 3u, 1u})
        ASSERT_EQ(vx_param_init(group), 0) << group;
}

TEST_F(ParamStore, WithoutWorkingFolderTheBackupIsUsedItself)
{
    // The backup carries a marker that no default would give, and the working folder is removed
    // before loading. Reading 9 back as the language therefore proves where the values came from.
    m_box.writeFile(kDeviceBackup, fileWithMarker(kGroups[0], 9));
    ASSERT_EQ(system(("rm -rf " + m_box.path("/tmp/cfgfs")).c_str()), 0);
    vxtest::LogCapture log;
    ASSERT_EQ(vx_param_init(0), 0);
    EXPECT_FALSE(log.find("root", "/tmp/cfgfs/param/ not exist, use bak file : " +
                                      std::string(kDeviceBackup))
                     .empty());
    _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
    EXPECT_EQ(user.language, 9);
    user.language = 3;
    // The backup stands in for the working file for the whole run, not only while loading, so a
    // set has to land in it.
    ASSERT_EQ(vx_param_set(0, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
    EXPECT_EQ(readJson(kDeviceBackup)["user_param"]["language"], 3);
}

TEST_F(ParamStore, WithoutAnyFolderTheGroupStaysUnloaded)
{
    // With both folders gone there is neither a file to load nor a place to create one, which is
    // the one case here where init itself reports -1.
    ASSERT_EQ(
        system(("rm -rf " + m_box.path("/tmp/cfgfs") + " " + m_box.path("/tmp/firmware")).c_str()),
        0);
    vxtest::LogCapture log;
    EXPECT_EQ(vx_param_init(2), -1);
    EXPECT_TRUE(log.contains("root", ERROR_LOG_LEVEL,
                             "/tmp/cfgfs/param + /tmp/firmware/param_bak dir is not exist!!!"));
    // The compiled-in values are still served, but nothing can be stored.
    _vx_param_avcodecinfo codec = get<_vx_param_avcodecinfo>(2, EM_AVCODEC_PARAM_INFO);
    EXPECT_EQ(codec.chn[0].bit_rate, 8000);
    codec.chn[0].bit_rate = 1;
    // The refused set must not leave its value in memory either. The following get has to show
    // 8000 again and not the 1 that was passed.
    EXPECT_EQ(vx_param_set(2, EM_AVCODEC_PARAM_INFO, &codec, sizeof(codec)), -1);
    EXPECT_EQ(get<_vx_param_avcodecinfo>(2, EM_AVCODEC_PARAM_INFO).chn[0].bit_rate, 8000);
}

TEST_F(ParamStore, BackupFolderIsCreatedWhenMissing)
{
    // rmdir takes only an empty folder, so this also asserts that no backup exists before the load
    // creates one.
    ASSERT_EQ(rmdir(m_box.path("/tmp/firmware/param_bak").c_str()), 0);
    ASSERT_EQ(vx_param_init(3), 0);
    EXPECT_TRUE(exists("/tmp/firmware/param_bak/VersionParam_bak.json"));
}

// ---- writing ----

TEST_F(ParamStore, SetWritesFileThenBackup)
{
    loadAll();
    _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
    user.sencemode = 0;
    ASSERT_EQ(vx_param_set(0, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
    EXPECT_EQ(readJson(kDeviceFile)["user_param"]["sencemode"], 0);
    // The texts are compared byte for byte, so the backup has to be a copy of the file and not
    // just equal in content.
    EXPECT_EQ(m_box.readFile(kDeviceBackup), m_box.readFile(kDeviceFile));
    EXPECT_EQ(get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO).sencemode, 0);
    EXPECT_FALSE(exists(std::string(kDeviceFile) + ".tmp"));
}

TEST_F(ParamStore, SetThatChangesNothingLeavesTheFilesUntouched)
{
    loadAll();
    // Replacing a file through a new one and a rename gives the path another inode. Comparing
    // inodes therefore notices a rewrite with the same content, which the comparison of the text
    // alone would miss.
    ino_t file = inodeOf(kDeviceFile);
    ino_t backup = inodeOf(kDeviceBackup);
    std::string text = m_box.readFile(kDeviceFile);
    _vx_param_debuginfo debug = get<_vx_param_debuginfo>(0, EM_DEBUG_PARAM_INFO);
    ASSERT_EQ(vx_param_set(0, EM_DEBUG_PARAM_INFO, &debug, sizeof(debug)), 0);
    EXPECT_EQ(inodeOf(kDeviceFile), file);
    EXPECT_EQ(inodeOf(kDeviceBackup), backup);
    EXPECT_EQ(m_box.readFile(kDeviceFile), text);

    // The loaded value must be something other than 0 here; otherwise this set would change
    // nothing either, and the inode would stay the same.
    debug.clearLastFrame = 0;
    ASSERT_EQ(vx_param_set(0, EM_DEBUG_PARAM_INFO, &debug, sizeof(debug)), 0);
    EXPECT_NE(inodeOf(kDeviceFile), file) << "a change replaces the file";
}

// One call that both set and get must refuse, with the logger and a part of the message expected
// from the set.
struct Refusal {
    const char* name;
    unsigned group;
    int item;
    int length;
    bool nullBuffer;
    const char* logger;
    const char* text;
};

// ParamStore is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class ParamRefusal : public ParamStore, public testing::WithParamInterface<Refusal> {};

TEST_P(ParamRefusal, SetAndGetReportIt)
{
    loadAll();
    const Refusal& r = GetParam();
    // The cases reach into groups 0 and 1, so the files of both are compared afterwards.
    std::string before = m_box.readFile(kDeviceFile) + m_box.readFile(kFactoryFile);
    // The buffer is larger than the longest length in the table, 555, so a call that wrongly
    // accepts a case does not run past its end. The fill value shows whether a get copied
    // anything.
    std::vector<unsigned char> buffer(1024, 0x5A);
    vxtest::LogCapture log;
    EXPECT_EQ(vx_param_set(r.group, r.item, r.nullBuffer ? nullptr : buffer.data(), r.length), -1);
    // The log is read between the two calls, so the text is proven for the set; for the get only
    // the return value counts.
    EXPECT_FALSE(log.find(r.logger, r.text).empty()) << r.text;
    EXPECT_EQ(vx_param_get(r.group, r.item, r.nullBuffer ? nullptr : buffer.data(), r.length), -1);
    EXPECT_EQ(buffer[0], 0x5A) << "nothing copied";
    EXPECT_EQ(m_box.readFile(kDeviceFile) + m_box.readFile(kFactoryFile), before)
        << "nothing written";
}

// Each case spoils one thing and keeps the rest valid. The user item takes 52 bytes, so 51 is one
// short, while the null buffer comes with the right 52 so that only the pointer can be the reason.
// Group 4 is the first number behind the last group.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamRefusal,
    testing::Values(
        Refusal{"UserItemOneByteShort", 0, EM_USER_PARAM_INFO, 51, false, "root",
                "bad parameter, user_param info!"},
        Refusal{"BindItemTooLong", 0, EM_DEV_PARAM_BIND_INFO, 165, false, "root",
                "bad parameter, dev tx_bind_param info!"},
        Refusal{"NetworkItemWrongLength", 1, EM_FACTORY_FILE_PARAM, 555, false, "sys.factory_param",
                "bad parameter, dev param info!"},
        Refusal{"UnknownDeviceItem", 0, 14, 24, false, "root", "device_param type no exist"},
        Refusal{"UnknownFactoryItem", 1, 9, 24, false, "sys.factory_param",
                "factory device_param type no exist"},
        Refusal{"UnknownGroup", 4, 1, 52, false, "sys.param", "no find get param file type error"},
        Refusal{"NullBuffer", 0, EM_USER_PARAM_INFO, 52, true, "sys.param", "bad parameter!"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ParamStore, ZeroLengthSetIsRefused)
{
    loadAll();
    char byte = 0;
    vxtest::LogCapture log;
    // The pointer is valid here, so the length of 0 is the only reason to refuse. The message is
    // matched as it is logged, with its spelling.
    EXPECT_EQ(vx_param_set(2, EM_AVCODEC_PARAM_INFO, &byte, 0), -1);
    EXPECT_TRUE(log.contains("root", ERROR_LOG_LEVEL, "bad paramerter!"));
}

TEST_F(ParamStore, FailedWriteKeepsThePreviousValue)
{
    loadAll();
    // The folder disappears after loading, unlike in the test without a working folder, where it
    // was missing from the start. The store must now report the failed write and not fall back to
    // the backup.
    ASSERT_EQ(system(("rm -rf " + m_box.path("/tmp/cfgfs/param")).c_str()), 0);
    _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
    user.language = 4;
    EXPECT_EQ(vx_param_set(0, EM_USER_PARAM_INFO, &user, sizeof(user)), -1);
    // The value in memory may change only once the file is written. Otherwise the program would
    // run with a setting that is gone after the next start.
    EXPECT_EQ(get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO).language, 0);
    EXPECT_EQ(readJson(kDeviceBackup)["user_param"]["language"], 0) << "the backup was not touched";
}

TEST_F(ParamStore, FactoryGetSeesAnotherWritersChange)
{
    loadAll();
    nlohmann::json doc = readJson(kFactoryFile);  // written back with its keys in another order
    doc["networkinfo"]["group_id"] = 42;
    m_box.writeFile(kFactoryFile, doc.dump(2));
    // The value in memory is the old one, so 42 can only come from reading the file again during
    // the get. Another process can therefore change the factory file while this one runs.
    EXPECT_EQ(get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM).group_id, 42);
    // A file broken meanwhile leaves the values held.
    m_box.writeFile(kFactoryFile, "{\"networkinfo\":");
    EXPECT_EQ(get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM).group_id, 42);
}

TEST_F(ParamStore, BackupAndRestoreCopyOnlyGoodFiles)
{
    loadAll();
    std::string good = m_box.readFile(kDeviceFile);
    // Valid JSON with a single member is good enough to be backed up. It is copied as it stands,
    // without the missing members being filled in.
    m_box.writeFile(kDeviceFile, "{\"user_param\":{\"language\":2}}");
    EXPECT_EQ(vx_param_backup(0), 0);
    EXPECT_EQ(m_box.readFile(kDeviceBackup), "{\"user_param\":{\"language\":2}}");

    // Cut in the middle of a name, as a half-written file would be. It must be refused before the
    // backup is touched, since that is the copy the restore below depends on.
    m_box.writeFile(kDeviceFile, "{\"user_pa");
    EXPECT_EQ(vx_param_backup(0), -1) << "a broken file never replaces the backup";
    EXPECT_EQ(m_box.readFile(kDeviceBackup), "{\"user_param\":{\"language\":2}}");
    EXPECT_EQ(vx_device_param_restore(), 0);
    EXPECT_EQ(m_box.readFile(kDeviceFile), "{\"user_param\":{\"language\":2}}");
    EXPECT_EQ(vx_param_backup(7), -1);
}

// A set interrupted at any point (the process killed) leaves a file and a backup that load, and
// never one older than the last set that returned.
TEST_F(ParamStore, KilledDuringSetNeverLosesTheFiles)
{
    loadAll();
    // The fixed seed gives the same delays in each run; where exactly the kill strikes still
    // depends on scheduling.
    std::mt19937 random(12345);
    // Up to 20 ms, so that some rounds end before the first set returns and others after a number
    // of sets.
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int32_t previous = get<_vx_param_debuginfo>(0, EM_DEBUG_PARAM_INFO).networkmode;
    int32_t previousBackup = previous;
    // The files are read through a small table of their own and not through the store, whose
    // values in memory would hide what is on disk. fileTable refers to debugTable, so both have to
    // live as long as valueIn is used.
    vx_param_elem_t debugTable[] = {vx_elem_int("networkmode", previous), vx_elem_end()};
    vx_param_elem_t fileTable[] = {vx_elem_object("debug_param", debugTable), vx_elem_end()};
    auto valueIn = [&](const char* path, int32_t* value) {
        *value = -1;
        // Points the single entry at the caller's variable before each read. The -1 set beforehand
        // is no value that a round writes, so a file without the member stands out.
        debugTable[0].field = value;
        return vx_json_file_transfer_to_struct(path, fileTable);
    };

    for (int round = 1; round <= 40; ++round) {
        // The pipe carries each number after its set has returned 0. Whatever the parent reads
        // from it was therefore stored completely before the kill.
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        // Each round has its own number range, round 3 for example 300001 and up, so a value left
        // by an earlier round can be told from one of this round.
        int32_t base = round * 100000;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(acks[0]);
            _vx_param_debuginfo debug = get<_vx_param_debuginfo>(0, EM_DEBUG_PARAM_INFO);
            for (int32_t n = base + 1;; ++n) {
                debug.networkmode = n;
                // The child leaves through _exit, which skips the exit handlers and the buffered
                // output it inherited from the test program.
                if (vx_param_set(0, EM_DEBUG_PARAM_INFO, &debug, sizeof(debug)) != 0)
                    _exit(1);
                if (write(acks[1], &n, sizeof(n)) != sizeof(n))
                    _exit(1);
            }
        }
        // The parent must give up its write end. Otherwise the read loop below would never see the
        // end of the pipe and would hang after the last number.
        close(acks[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a write, much
        // as in a sudden stop of the program.
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that exited by itself had a failing set or a failing pipe write, and the round
        // would prove nothing about interruption.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, status " << status;
        int32_t acked = 0;
        int32_t n;
        // Writes this small go into a pipe whole or not at all, so a kill cannot leave half a
        // number. The last one read is the newest acknowledged set.
        while (read(acks[0], &n, sizeof(n)) == sizeof(n))
            acked = n;
        close(acks[0]);

        int32_t file, backup;
        ASSERT_EQ(valueIn(kDeviceFile, &file), 0) << "round " << round;
        ASSERT_EQ(valueIn(kDeviceBackup, &backup), 0) << "round " << round;
        // The file holds the last acknowledged value, or one of the two sets after it (one may
        // have returned unacknowledged, the next may have been under way). The backup is
        // written after the file: never newer, never older than the last acknowledged set.
        int32_t newest = (acked ? acked : base) + 2;
        // If round 3 acknowledged up to 300007, the file may hold 300007 to 300009, and the backup
        // anything from 300007 up to the file's value.
        if (acked) {
            EXPECT_TRUE(file >= acked && file <= newest)
                << "round " << round << ": " << file << " after " << acked;
            EXPECT_TRUE(backup >= acked && backup <= file)
                << "round " << round << ": " << backup << " / " << file;
        } else {
            // Without an acknowledgement the kill may have come before the first replacement, so
            // the value of the round before is allowed too. Otherwise only the first two sets of
            // this round, such as 300001 and 300002, can be there.
            EXPECT_TRUE(file == previous || (file > base && file <= newest))
                << "round " << round << ": " << file;
            // The backup may have ended the round before behind the file, so it is compared with
            // its own earlier value and not with the file's.
            EXPECT_TRUE(backup == previousBackup || (backup > base && backup <= file))
                << "round " << round << ": " << backup << " / " << file;
        }
        previousBackup = backup;
        previous = file;
    }

    // The next start loads the last value from the working file.
    vx_device_param_uninit();
    vxtest::LogCapture log;
    // After the uninit above, this load has to take its values from disk, as a new process would.
    ASSERT_EQ(vx_param_init(0), 0);
    EXPECT_FALSE(log.find("root", "file:" + std::string(kDeviceFile) + " exist!!!!").empty());
    EXPECT_EQ(get<_vx_param_debuginfo>(0, EM_DEBUG_PARAM_INFO).networkmode, previous);
    // The last kill may have left the backup one set behind; loading has to bring it level with
    // the working file again.
    EXPECT_EQ(m_box.readFile(kDeviceBackup), m_box.readFile(kDeviceFile));
}

TEST_F(ParamStore, LoadRemovesWhatKilledWritersLeftBehind)
{
    // Unfinished writes carry the target's name, .tmp. and six more characters. One is planted
    // beside the working file and one beside the backup, since both folders have to be searched.
    const std::vector<std::string> leftovers = {std::string(kDeviceFile) + ".tmp.Ab3xZ9",
                                                std::string(kDeviceBackup) + ".tmp.q1W2e3"};
    // Near misses that must survive: an ending of eight characters, a different suffix, and a
    // leftover of another group. Loading group 0 may remove only what belongs to its own two
    // files.
    const std::vector<std::string> others = {std::string(kDeviceFile) + ".tmp.toolong7",
                                             std::string(kDeviceFile) + ".broken",
                                             "/tmp/cfgfs/param/CodecParam.json.tmp.Ab3xZ9"};
    for (const std::string& path : leftovers)
        m_box.writeFile(path, "{\"user_param\":{\"lang");
    for (const std::string& path : others)
        m_box.writeFile(path, "x");
    ASSERT_EQ(vx_param_init(0), 0);
    for (const std::string& path : leftovers)
        EXPECT_FALSE(exists(path)) << path;
    for (const std::string& path : others)
        EXPECT_TRUE(exists(path)) << path;
}

// Two processes set items of one group at once (as the factory tool and the program do). Each
// write holds the group's lock file, so a reader that takes it too always finds the working
// file and its backup complete and equal, and no write fails.
TEST_F(ParamStore, TwoWriterProcessesNeverMixTheirWrites)
{
    // Loading before the fork gives both children the same starting values, each in its own copy
    // of the memory, so from here on they can meet only through the files.
    loadAll();
    const int kSets = 60;
    auto writer = [&](int item) {
        // The parent returns with the child's number, while the child stays in the lambda and ends
        // with _exit, so it never runs the rest of the test. A failed fork gives -1 and is caught
        // by the assertions below.
        pid_t child = fork();
        if (child != 0)
            return child;
        for (int32_t n = 1; n <= kSets; ++n) {
            int result;
            // The two children set different items of the same group, so they replace the same
            // working file and the same backup.
            if (item == EM_USER_PARAM_INFO) {
                _vx_param_userinfo user = get<_vx_param_userinfo>(0, item);
                user.language = n;
                result = vx_param_set(0, item, &user, sizeof(user));
            } else {
                _vx_param_debuginfo debug = get<_vx_param_debuginfo>(0, item);
                debug.networkmode = n;
                result = vx_param_set(0, item, &debug, sizeof(debug));
            }
            if (result != 0)
                _exit(1);
        }
        _exit(0);
    };
    pid_t writers[] = {writer(EM_USER_PARAM_INFO), writer(EM_DEBUG_PARAM_INFO)};
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);

    // A flock lock belongs to the opened file, so this separate open really competes with the
    // writers. O_CREAT covers the case that the test gets here before a writer has made the lock
    // file.
    int fd = open(m_box.path(std::string(kDeviceFile) + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    int reads = 0;
    int mismatches = 0;
    int broken = 0;
    int status[2] = {};
    bool ended[2] = {false, false};
    while (!ended[0] || !ended[1]) {
        // File and backup are read under one lock. Without it a writer could be between its two
        // replacements, and the difference would be counted as a mismatch although nothing is
        // wrong.
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        std::string file = m_box.readFile(kDeviceFile);
        std::string backup = m_box.readFile(kDeviceBackup);
        ASSERT_EQ(flock(fd, LOCK_UN), 0);
        ++reads;
        mismatches += file != backup;
        // accept checks the syntax without throwing, so a broken file is counted and the loop goes
        // on until both children have been collected.
        broken += !nlohmann::json::accept(file);
        // Once a child has been collected, another waitpid for it would fail, so the flag is
        // tested first. WNOHANG keeps the loop reading while the writers are still at work.
        for (int i = 0; i < 2; ++i)
            ended[i] = ended[i] || waitpid(writers[i], &status[i], WNOHANG) == writers[i];
    }
    close(fd);
    EXPECT_EQ(mismatches, 0) << "of " << reads << " reads";
    EXPECT_EQ(broken, 0) << "of " << reads << " reads";
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "a set failed";
    EXPECT_EQ(m_box.readFile(kDeviceBackup), m_box.readFile(kDeviceFile));
    // system returns the wait status, which holds the exit code times 256. The 256 stands for
    // grep's code 1, no line matched; a match would give 0, and an error of grep, code 2, would
    // give 512.
    EXPECT_EQ(std::system(("ls -A '" + m_box.path("/tmp/cfgfs/param") + "' '" +
                           m_box.path("/tmp/firmware/param_bak") + "' | grep -q '\\.tmp\\.'")
                              .c_str()),
              256)
        << "no unfinished write is left";
}

// ---- the ranges of every item ----

const RangeCase kRangeCases[] = {
    {"UserLanguageBeyond32Bits", VX_DEVICE(EM_USER_PARAM_INFO, _vx_param_userinfo),
     "/user_param/language", "99999999999", offsetof(_vx_param_userinfo, language), 0,
     "member language skipped: 99999999999 is outside -2147483648 to 2147483647", nullptr},
    {"UserNameNotEnded", VX_DEVICE(EM_USER_PARAM_INFO, _vx_param_userinfo), "/user_param/username",
     "\"" + kLongText + "\"", offsetof(_vx_param_userinfo, username), 16,
     "member username skipped: text of 40 characters, at most 15 fit",
     "user_param.username refused: the text does not end within 16 bytes"},
    {"ConnectCountAboveTheEntries",
     VX_DEVICE(EM_CONNECT_RELATION_PARAM_INFO, _vx_param_connect_relation),
     "/connect_relation_param/maxconnectcount", "9",
     offsetof(_vx_param_connect_relation, maxconnectcount), 0,
     "member maxconnectcount skipped: 9 is outside 0 to 8",
     "connect_relation_param.maxconnectcount 9 refused: outside 0 to 8"},
    {"ConnectedPortAbove65535",
     VX_DEVICE(EM_CONNECT_RELATION_PARAM_INFO, _vx_param_connect_relation),
     "/connect_relation_param/port_3", "65536",
     offsetof(_vx_param_connect_relation, dev) + 3 * sizeof(_vx_param_connect_dev) +
         offsetof(_vx_param_connect_dev, port),
     0, "member port_3 skipped: 65536 is outside 0 to 65535",
     "connect_relation_param.port_3 65536 refused: outside 0 to 65535"},
    {"SerialNumberNotEnded", VX_DEVICE(EM_FACTORY_DEV_PARAM_INFO, _vx_param_devinfo),
     "/dev_info_param/sn", "\"" + kLongText + "\"", offsetof(_vx_param_devinfo, sn), 32,
     "member sn skipped: text of 40 characters, at most 31 fit",
     "dev_info_param.sn refused: the text does not end within 32 bytes"},
    {"ClearLastFrameNotWhole", VX_DEVICE(EM_DEBUG_PARAM_INFO, _vx_param_debuginfo),
     "/debug_param/clearLastFrame", "1.5", offsetof(_vx_param_debuginfo, clearLastFrame), 0,
     "member clearLastFrame skipped: 1.5 is outside", nullptr},
    {"DebugDeviceModelNotEnded", VX_DEVICE(EM_DEBUG_PARAM_INFO, _vx_param_debuginfo),
     "/debug_param/dev_mode", "\"" + kLongText + "\"", offsetof(_vx_param_debuginfo, dev_mode), 32,
     "member dev_mode skipped: text of 40 characters, at most 31 fit",
     "debug_param.dev_mode refused: the text does not end within 32 bytes"},
    {"BindSwitch2", VX_DEVICE(EM_DEV_PARAM_BIND_INFO, _vx_param_bindinfo),
     "/dev_bind_param/bind_switch", "2", offsetof(_vx_param_bindinfo, bind_switch), 0,
     "member bind_switch skipped: 2 is outside 0 to 1",
     "dev_bind_param.bind_switch 2 refused: outside 0 to 1"},
    {"BindPriorityBeyond32Bits", VX_DEVICE(EM_DEV_PARAM_BIND_INFO, _vx_param_bindinfo),
     "/dev_bind_param/bind_mac/2/priority", "-2147483649",
     offsetof(_vx_param_bindinfo, bind_mac) + 2 * sizeof(_vx_param_bind_mac), 0,
     "member priority skipped: -2147483649 is outside -2147483648 to 2147483647", nullptr},
    // What a factory file once planted: stored cut to 32 bits, then copied over the backup.
    {"TransModeFarBelow", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/transmode", "-99999999999", offsetof(_vx_param_networkinfo, transmode), 0,
     "member transmode skipped: -99999999999 is outside 0 to 1", nullptr},
    {"TransMode2", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/transmode", "2", offsetof(_vx_param_networkinfo, transmode), 0,
     "member transmode skipped: 2 is outside 0 to 1",
     "networkinfo.transmode 2 refused: outside 0 to 1"},
    {"ChannelCountAboveTheSlots", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/chnlist/1/chnum", "29", kChannelList1 + offsetof(_vx_chnlist_info, chnum), 0,
     "member chnum skipped: 29 is outside 0 to 28",
     "networkinfo.chnlist[1].chnum 29 refused: outside 0 to 28"},
    {"ChannelNumberNegative", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/chnlist/1/chnlist1/3", "-1",
     kChannelList1 + offsetof(_vx_chnlist_info, chnlist) + 3 * sizeof(int32_t), 0,
     "member chnlist1 skipped: -1 is outside 0 to 165",
     "networkinfo.chnlist[1].chnlist1[3] -1 refused: outside 0 to 165"},
    {"SsidNotEnded", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo), "/networkinfo/ssid",
     "\"" + kLongText + "\"", offsetof(_vx_param_networkinfo, ssid), 12,
     "member ssid skipped: text of 40 characters, at most 11 fit",
     "networkinfo.ssid refused: the text does not end within 12 bytes"},
    {"ServerPortNegative", VX_FACTORY(EM_NETADDR_PARAM_INFO, _vx_param_netaddrinfo),
     "/netaddrinfo/serverport/2", "-1",
     offsetof(_vx_param_netaddrinfo, serverport) + 2 * sizeof(int32_t), 0,
     "member serverport skipped: -1 is outside 0 to 65535",
     "netaddrinfo.serverport[2] -1 refused: outside 0 to 65535"},
    {"RtspPortAbove65535", VX_FACTORY(EM_NETADDR_PARAM_INFO, _vx_param_netaddrinfo),
     "/netaddrinfo/rtspport", "70000", offsetof(_vx_param_netaddrinfo, rtspport), 0,
     "member rtspport skipped: 70000 is outside 0 to 65535",
     "netaddrinfo.rtspport 70000 refused: outside 0 to 65535"},
    {"UnicastReceiversAboveTheEntries", VX_FACTORY(EM_RXINFO_PARAM_INFO, _vx_param_rxinfo),
     "/rxinfo/maxuniconnect", "3", offsetof(_vx_param_rxinfo, maxuniconnect), 0,
     "member maxuniconnect skipped: 3 is outside 0 to 2",
     "rxinfo.maxuniconnect 3 refused: outside 0 to 2"},
    {"StreamPortAbove65535", VX_FACTORY(EM_RXINFO_PARAM_INFO, _vx_param_rxinfo),
     "/rxinfo/unirxinfo/1/streamport", "65536",
     offsetof(_vx_param_rxinfo, unirxinfo) + sizeof(_vx_param_unirxinfo) +
         offsetof(_vx_param_unirxinfo, streamport),
     0, "member streamport skipped: 65536 is outside 0 to 65535",
     "rxinfo.unirxinfo[1].streamport 65536 refused: outside 0 to 65535"},
    // What the encoders take.
    {"NegativeFrameRate", VX_CODEC, "/avcodec_param/chn0_frame_rate", "-1",
     offsetof(_vx_param_venc_chn, frame_rate), 0,
     "member chn0_frame_rate skipped: -1 is outside 1 to 60",
     "avcodec_param.chn0_frame_rate -1 refused: outside 1 to 60"},
    {"FrameRateAboveTheSource", VX_CODEC, "/avcodec_param/chn1_frame_rate", "61",
     kCodecChn1 + offsetof(_vx_param_venc_chn, frame_rate), 0,
     "member chn1_frame_rate skipped: 61 is outside 1 to 60",
     "avcodec_param.chn1_frame_rate 61 refused: outside 1 to 60"},
    {"ResolutionIndex999", VX_CODEC, "/avcodec_param/chn1_resolution", "999",
     kCodecChn1 + offsetof(_vx_param_venc_chn, resolution), 0,
     "member chn1_resolution skipped: 999 is outside 0 to 18",
     "avcodec_param.chn1_resolution 999 refused: outside 0 to 18"},
    {"NegativeResolutionIndex", VX_CODEC, "/avcodec_param/chn2_resolution", "-1",
     kCodecChn2 + offsetof(_vx_param_venc_chn, resolution), 0,
     "member chn2_resolution skipped: -1 is outside 0 to 18",
     "avcodec_param.chn2_resolution -1 refused: outside 0 to 18"},
    {"Gop0", VX_CODEC, "/avcodec_param/chn0_gop", "0", offsetof(_vx_param_venc_chn, gop), 0,
     "member chn0_gop skipped: 0 is outside 1 to 2147483647",
     "avcodec_param.chn0_gop 0 refused: outside 1 to 2147483647"},
    {"BitRate0", VX_CODEC, "/avcodec_param/chn1_bit_rate", "0",
     kCodecChn1 + offsetof(_vx_param_venc_chn, bit_rate), 0,
     "member chn1_bit_rate skipped: 0 is outside 1 to 2147483647",
     "avcodec_param.chn1_bit_rate 0 refused: outside 1 to 2147483647"},
    {"AudioSampleRateBeyond32Bits", VX_CODEC, "/avcodec_param/audio_sample_rate", "4294967304",
     offsetof(_vx_param_avcodecinfo, audio_sample_rate), 0,
     "member audio_sample_rate skipped: 4294967304 is outside", nullptr},
    {"HardwareVersionNotEnded", VX_VERSION, "/version_param/hardware_version",
     "\"" + kLongText + "\"", offsetof(_vx_param_versioninfo, hardware_version), 12,
     "member hardware_version skipped: text of 40 characters, at most 11 fit",
     "version_param.hardware_version refused: the text does not end within 12 bytes"},
};

// Each entry pairs a bad value in the file with its place in the struct and the messages expected
// for it. Indexes count from 0, so port_3 lies three whole entries behind the start of dev. A
// 16-byte text field takes 15 characters, because the terminator needs the last byte. The final
// text is null where a 32-bit whole number cannot hold the value, such as 1.5 or 99999999999, so
// that only a file can bring it in.
INSTANTIATE_TEST_SUITE_P(Items, ParamRange, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             // The entry's name becomes part of the test name, so it has to be
                             // unique within the table and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

// The country code is parameter and test name at once, so a further code needs nothing but its
// entry here.
INSTANTIATE_TEST_SUITE_P(Countries, FirstBoot, testing::Values("CN", "RU", "JP", "XX"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(ParamStore, BootEnvironmentShapesTheDefaults)
{
    // Has to come before loadAll, because the environment goes into the defaults while the groups
    // are loaded.
    setBootEnv({{"CountryCode", "RU"}, {"sncode", "SN2406A7B9C"}, {"pclogo", "2"}});
    vxtest::LogCapture log;
    loadAll();
    _vx_param_networkinfo network = get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM);
    EXPECT_STREQ(network.ssid, "QRT_1231231");
    // The 5G name ends in the last seven characters of the serial number: SN2406A7B9C gives
    // 06A7B9C. The other name keeps its fixed digits, and only its prefix differs from the VXN_
    // seen without a country.
    EXPECT_STREQ(network.ssid5G, "QRT_06A7B9C");
    EXPECT_STREQ(network.ssid_pre, "QRT_GROUP");
    EXPECT_EQ(network.chnlist[1].chnum, 4);
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).sn, "SN2406A7B9C");
    _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
    EXPECT_EQ(user.logotype, 2);
    EXPECT_EQ(user.fanmode, 0) << "an unset fan mode reads as 0";
    // The log shows the character code of the setting and not its value: the character 2 has the
    // code 50. The unset fan mode below is logged as 0, not as 48, the code of the character 0.
    EXPECT_FALSE(log.find("root", "logo = 50").empty());
    EXPECT_FALSE(log.find("root", "fan = 0").empty());
    EXPECT_FALSE(log.find("sys.factory_param", "CountryCode = RU").empty());
    EXPECT_FALSE(
        log.find("sys.factory_param", "_onMsgSetCountryChn:: find country[4][RU]!").empty());
    EXPECT_STREQ(get<_vx_param_versioninfo>(3, EM_VERSION_PARAM_INFO).dev_mode, "QRT_33_TX");
}

TEST_F(ParamStore, WithoutCountryOrFullSerialTheDefaultsStay)
{
    setBootEnv({{"sncode", "ABCDEFGHIJ"}});  // one character short
    loadAll();
    _vx_param_networkinfo network = get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM);
    // Ten characters are one too few, and a short serial number is ignored altogether. Neither the
    // 5G name nor the stored serial number may take over a part of it.
    EXPECT_STREQ(network.ssid5G, "VXN_1231231");
    EXPECT_STREQ(network.chnlist[0].country, "CN");
    EXPECT_EQ(network.chnlist[2].chnum, 13);
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).sn,
                 VX_DEVICE_PARAM_DEFAULT_SN);
    EXPECT_STREQ(get<_vx_param_versioninfo>(3, EM_VERSION_PARAM_INFO).dev_mode, "VXN_33_TX");
}

TEST_F(ParamStore, FileValuesWinOverTheBootEnvironment)
{
    // The file holds only these two members, so both sources have a value for exactly the settings
    // compared below.
    m_box.writeFile(kDeviceFile,
                    "{\"dev_info_param\":{\"sn\":\"KEPT\"},\"user_param\":{\"fanmode\":1}}");
    // This serial number has the full 11 characters and would be taken if the file had none. KEPT
    // therefore wins by precedence, not because the other value was too short.
    setBootEnv({{"sncode", "ABCDEFGHIJK"}, {"fan", "0"}});
    ASSERT_EQ(vx_param_init(0), 0);
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).sn, "KEPT");
    EXPECT_EQ(get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO).fanmode, 1);
}

TEST_F(ParamStore, StartUpLogShowsNoPassPhrase)
{
    setBootEnv({{"CountryCode", "CN"}, {"sncode", "ABCDEFGHIJK"}});
    // Created before the first load and kept to the end, so the first boot, the load after the
    // damage and both print calls all write into the log that is searched.
    vxtest::LogCapture log;
    loadAll();  // first boot
    unloadAll();
    // The first 100 characters of the file lack at least its closing brace, so it no longer parses
    // and the next load has to take the route through the backup, with the messages that belong to
    // it.
    m_box.writeFile(kFactoryFile, m_box.readFile(kFactoryFile).substr(0, 100));  // a broken file
    loadAll();  // from the files and a backup
    vx_device_param_print();
    vx_factory_param_print();

    // These two lines must be there in masked form first. If the pass phrases were not printed at
    // all, the search for secrets would pass without having tested the masking.
    ASSERT_FALSE(log.find("root", "password: ******").empty());
    ASSERT_FALSE(log.find("sys.factory_param", "passwd5G: ******").empty());
    expectNoSecretIn(log);
}

}  // namespace
