/*
 * Tests a named channel that carries whole records from writers to readers, where new records push
 * out the oldest once the space is used up. The smaller tests share a 100 byte channel from a
 * fixture, which also closes their handles before it removes the name. Tables run one body over
 * several open modes to check where a reader starts and what it gets after losing its place.
 * Threaded tests then check that records stay intact and in order while being overwritten, and
 * that opening copes with removal. Opening a writer erases the channel, so a writer is opened
 * before anything a reader should find is written.
 */
#include "vx_bufchan.h"

#include "Polling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kName = "test";

// Uses the steady clock, so a change of the system time cannot upset the time-out checks. The cast
// cuts towards zero: 499.9 ms counts as 499, so a check for at least 500 is strict.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A channel of 100 bytes for each test, removed afterwards with the handles the test opened.
class VxBufChan : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown.
    void SetUp() override { ASSERT_EQ(vx_bufchan_mkfifo(kName, 100), 0); }
    void TearDown() override
    {
        // Handles go first, then the name. A test must not close a handle it got from open()
        // itself, or it would be closed twice.
        for (vx_bufchan_handle_t* handle : m_handles)
            vx_bufchan_close(handle);
        EXPECT_EQ(vx_bufchan_unlink(kName), 0);
    }

    // Keeps the handle for TearDown. A refused open gives null, which is passed on to the test but
    // not stored.
    vx_bufchan_handle_t* open(unsigned mode)
    {
        vx_bufchan_handle_t* handle = vx_bufchan_open(kName, mode);
        if (handle != nullptr)
            m_handles.push_back(handle);
        return handle;
    }
    static int write(vx_bufchan_handle_t* writer, const std::string& text)
    {
        return vx_bufchan_write(writer, text.data(), text.size());
    }
    // The next record as text, "" when none came within the timeout.
    static std::string read(vx_bufchan_handle_t* reader, int timeout = 0)
    {
        // As large as the whole channel, so a record can't fail to fit and a read through this
        // helper doesn't fail for lack of space.
        char buffer[100];
        int n = vx_bufchan_read(reader, buffer, sizeof(buffer), timeout);
        // Both 0 and -1 end up as "". Tests that must tell a time-out from a failure call
        // vx_bufchan_read directly.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    // A record of 40 bytes, the letter repeated.
    static std::string forty(char letter) { return std::string(40, letter); }

    // Holds the non-null handles given out by open(), in the order they were opened.
    std::vector<vx_bufchan_handle_t*> m_handles;
};

// Works without the fixture, since creating and removing the name is itself under test. The test
// therefore closes and unlinks everything on its own.
TEST(VxBufChanCreate, RefusesBadArgumentsAndNamesInUse)
{
    EXPECT_EQ(vx_bufchan_mkfifo(nullptr, 100), -1);
    EXPECT_EQ(vx_bufchan_mkfifo("", 100), -1);
    EXPECT_EQ(vx_bufchan_mkfifo("small", 0), -1);
    EXPECT_EQ(vx_bufchan_mkfifo("small", -5), -1);
    EXPECT_EQ(vx_bufchan_mkfifo("small", 4), -1) << "too small for any record";
    // A refused creation must not leave a channel behind under that name.
    EXPECT_EQ(vx_bufchan_open("small", VX_BUFCHAN_WRITE), nullptr);

    ASSERT_EQ(vx_bufchan_mkfifo("kept", 100), 0);
    vx_bufchan_handle_t* writer = vx_bufchan_open("kept", VX_BUFCHAN_WRITE);
    ASSERT_EQ(vx_bufchan_write(writer, "abc", 3), 3);
    // Asks for another size than the existing 100, so a name in use is refused rather than resized
    // or replaced.
    EXPECT_EQ(vx_bufchan_mkfifo("kept", 1000), -1);
    EXPECT_EQ(vx_bufchan_left(writer), 1) << "the existing channel is untouched";
    // Opened at the oldest record, because "abc" was written before this reader existed and a
    // newest reader would start behind it.
    vx_bufchan_handle_t* reader = vx_bufchan_open("kept", VX_BUFCHAN_READ_OLDEST);
    char buffer[8];
    EXPECT_EQ(vx_bufchan_read(reader, buffer, sizeof(buffer), 0), 3);
    vx_bufchan_close(reader);
    vx_bufchan_close(writer);

    EXPECT_EQ(vx_bufchan_unlink("kept"), 0);
    // The first unlink took the name away, so a second one has nothing to remove and fails.
    EXPECT_EQ(vx_bufchan_unlink("kept"), -1);
    EXPECT_EQ(vx_bufchan_unlink(nullptr), -1);
    EXPECT_EQ(vx_bufchan_open("kept", VX_BUFCHAN_READ_NEWEST), nullptr);
    EXPECT_EQ(vx_bufchan_mkfifo("kept", 100), 0) << "the name is free again";
    EXPECT_EQ(vx_bufchan_unlink("kept"), 0);
}

// The names have 200 and 133 characters and differ from the 129th on. They count as the same name,
// so creating the second is refused and unlinking by the second removes the channel made with the
// first.
TEST(VxBufChanCreate, NamesAreKnownByTheirFirst128Bytes)
{
    const std::string name(200, 'n');
    ASSERT_EQ(vx_bufchan_mkfifo(name.c_str(), 100), 0);
    const std::string sameStart = std::string(128, 'n') + "other";
    EXPECT_EQ(vx_bufchan_mkfifo(sameStart.c_str(), 100), -1);
    EXPECT_EQ(vx_bufchan_unlink(sameStart.c_str()), 0);
}

// A case name for an open mode.
std::string modeName(unsigned mode)
{
    switch (mode) {
        case VX_BUFCHAN_READ_NEWEST:
            return "ReadNewest";
        case VX_BUFCHAN_READ_NEWEST_RESTART:
            return "ReadNewestRestart";
        case VX_BUFCHAN_WRITE:
            return "Write";
        case VX_BUFCHAN_READ_OLDEST:
            return "ReadOldest";
        case VX_BUFCHAN_READ_OLDEST_RESTART:
            return "ReadOldestRestart";
        default:
            // The number keeps the refused modes apart, for example Unknown0 and Unknown12, as
            // gtest needs a distinct name for each case of a table.
            return "Unknown" + std::to_string(mode);
    }
}

// Open modes: which handle each gives and where a reader starts.
struct ModeCase {
    unsigned mode;
    const char* firstRead;  // what a reader reads first after "A B C" before and "D" after it
                            // was opened; null: no handle
};

// Adds only the parameter interface, because VxBufChan already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class VxBufChanModes : public VxBufChan, public testing::WithParamInterface<ModeCase> {};

TEST_P(VxBufChanModes, OpensTheHandleOfTheTable)
{
    const ModeCase c = GetParam();
    // Must come before the records: a writer opened later would erase A, B and C.
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    ASSERT_NE(writer, nullptr);
    for (const char* text : {"A", "B", "C"})
        ASSERT_EQ(write(writer, text), 1);
    vx_bufchan_handle_t* handle = open(c.mode);
    // For a refused mode the null handle is the whole result, and there is no reader to go on
    // with.
    if (c.firstRead == nullptr) {
        EXPECT_EQ(handle, nullptr);
        return;
    }
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(write(writer, "D"), 1);
    // An oldest reader starts at A, still in the channel, while a newest one passes over A, B and
    // C and first sees D. The restart flag makes no difference here, as no record has been
    // dropped.
    EXPECT_EQ(read(handle), c.firstRead);
}

// Pairs that differ by one, 2 and 3 or 10 and 11, start at the same place and differ only in what
// happens after falling behind, which the next table covers.
INSTANTIATE_TEST_SUITE_P(
    Table, VxBufChanModes,
    testing::Values(ModeCase{2, "D"}, ModeCase{3, "D"}, ModeCase{10, "A"}, ModeCase{11, "A"},
                    ModeCase{0, nullptr}, ModeCase{1, nullptr}, ModeCase{5, nullptr},
                    ModeCase{8, nullptr}, ModeCase{12, nullptr}, ModeCase{0xFFFFFFFFu, nullptr}),
    [](const testing::TestParamInfo<ModeCase>& info) { return modeName(info.param.mode); });

TEST_F(VxBufChan, OpenedWriterErasesTheChannel)
{
    vx_bufchan_handle_t* first = open(VX_BUFCHAN_WRITE);
    ASSERT_EQ(write(first, "A"), 1);
    ASSERT_EQ(write(first, "B"), 1);
    vx_bufchan_handle_t* jumps = open(VX_BUFCHAN_READ_OLDEST);
    vx_bufchan_handle_t* restarts = open(VX_BUFCHAN_READ_OLDEST_RESTART);

    // Opening a second writer is the step under test: it empties the channel for the handles that
    // are already open, including the first writer.
    vx_bufchan_handle_t* second = open(VX_BUFCHAN_WRITE);
    EXPECT_EQ(vx_bufchan_left(first), 0);
    EXPECT_EQ(vx_bufchan_left(jumps), 0);
    // Even a reader that restarts at the oldest record gets nothing, since the erased channel has
    // no record to restart at.
    EXPECT_EQ(read(restarts), "");
    ASSERT_EQ(write(second, "C"), 1);
    // Both readers pick up at the first record written after the erasing, whatever their restart
    // flag.
    EXPECT_EQ(read(jumps), "C");
    EXPECT_EQ(read(restarts), "C");
}

// A reader whose record was dropped before it read it: what it reads next, by its open mode.
struct FallenBehindCase {
    unsigned mode;
    // True for the newest modes, which would start behind A if opened after it, and false for the
    // oldest modes, which start at A. Either way A is the reader's next record when it gets
    // dropped.
    bool openedBeforeFirstWrite;
    const char* nextRead;   // right after its record was dropped: "" none
    const char* afterThat;  // after one more record "D" was written
};

class VxBufChanFallenBehind : public VxBufChan,
                              public testing::WithParamInterface<FallenBehindCase> {};

TEST_P(VxBufChanFallenBehind, RestartsOrJumpsByItsRestartFlag)
{
    const FallenBehindCase c = GetParam();
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = c.openedBeforeFirstWrite ? open(c.mode) : nullptr;
    ASSERT_EQ(write(writer, forty('A')), 40);
    if (!c.openedBeforeFirstWrite)
        reader = open(c.mode);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(write(writer, forty('B')), 40);
    ASSERT_EQ(write(writer, forty('C')), 40);  // drops A: 100 bytes hold two records of 40

    // With A dropped the channel holds B and C. A restarting reader goes back to the oldest record
    // left and gets B, while one without the flag jumps past both and gets nothing.
    const std::string next = read(reader);
    // An empty nextRead has the terminator as its first character, which selects the empty string
    // instead of forty letters.
    EXPECT_EQ(next, c.nextRead[0] ? forty(c.nextRead[0]) : "");
    // Drops B in turn. The restarting reader has already read B and goes on with C, and the
    // jumping one gets D, the first record written since its jump.
    ASSERT_EQ(write(writer, forty('D')), 40);
    EXPECT_EQ(read(reader), forty(c.afterThat[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VxBufChanFallenBehind,
    testing::Values(FallenBehindCase{2, true, "", "D"}, FallenBehindCase{3, true, "B", "C"},
                    FallenBehindCase{10, false, "", "D"}, FallenBehindCase{11, false, "B", "C"}),
    [](const testing::TestParamInfo<FallenBehindCase>& info) { return modeName(info.param.mode); });

TEST_F(VxBufChan, ResetErasesForAWriterAndSkipsForAReader)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    // Both readers are opened while the channel is empty, so the three records written next all
    // lie ahead of them.
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_OLDEST_RESTART);
    vx_bufchan_handle_t* other = open(VX_BUFCHAN_READ_OLDEST);
    for (const char* text : {"A", "B", "C"})
        ASSERT_EQ(write(writer, text), 1);
    EXPECT_EQ(vx_bufchan_left(writer), 3);
    EXPECT_EQ(vx_bufchan_left(reader), 3);

    // Skips A, B and C for this handle alone, so its next record is D.
    EXPECT_EQ(vx_bufchan_reset(reader), 0);
    EXPECT_EQ(vx_bufchan_left(reader), 0);
    EXPECT_EQ(vx_bufchan_left(other), 3) << "a reader's reset moves only itself";
    ASSERT_EQ(write(writer, "D"), 1);
    EXPECT_EQ(read(reader), "D");

    // A writer's reset takes the records away from everyone: the other reader still had A to D
    // unread and now finds nothing.
    EXPECT_EQ(vx_bufchan_reset(writer), 0);
    EXPECT_EQ(vx_bufchan_left(writer), 0);
    EXPECT_EQ(read(other), "");
}

TEST_F(VxBufChan, RefusesNullAndWrongKindHandles)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);
    char buffer[8] = {};
    // A valid entry, so that the calls below can fail only because of the handle or the one
    // argument that is bad.
    struct iovec entry = {buffer, sizeof(buffer)};
    auto visitor = [](const struct iovec*, int, void*) { return 0; };
    // Would commit one byte if it were called, so a refusal has to come from the handle and not
    // from an empty result.
    auto filler = [](const struct iovec*, int, void*) { return 1; };

    EXPECT_EQ(vx_bufchan_writev(reader, &entry, 1), -1);
    EXPECT_EQ(vx_bufchan_writev(nullptr, &entry, 1), -1);
    EXPECT_EQ(vx_bufchan_writeblock(reader, 4, filler, nullptr), -1);
    EXPECT_EQ(vx_bufchan_readv(writer, &entry, 1, 0), -1);
    EXPECT_EQ(vx_bufchan_readv(nullptr, &entry, 1, 0), -1);
    EXPECT_EQ(vx_bufchan_reset(nullptr), -1);
    EXPECT_EQ(vx_bufchan_left(nullptr), -1);
    EXPECT_EQ(vx_bufchan_foreach(nullptr, visitor, nullptr), -1);
    EXPECT_EQ(vx_bufchan_foreach(reader, nullptr, nullptr), -1);
    EXPECT_EQ(vx_bufchan_close(nullptr), -1);
    EXPECT_EQ(vx_bufchan_open(nullptr, VX_BUFCHAN_WRITE), nullptr);

    EXPECT_EQ(vx_bufchan_writev(writer, nullptr, 1), -1);
    EXPECT_EQ(vx_bufchan_writev(writer, &entry, 0), -1);
    // The buffer has 8 bytes, so the size has to be refused before anything is copied from it. The
    // limit lies below the 100 bytes the channel was made with: 97 no longer fits.
    EXPECT_EQ(vx_bufchan_write(writer, buffer, 97), -1) << "larger than the channel holds";
    // The refused writes must not leave a partial or empty record behind.
    EXPECT_EQ(vx_bufchan_left(writer), 0);
    EXPECT_EQ(vx_bufchan_readv(reader, nullptr, 1, 0), -1);
}

TEST_F(VxBufChan, TimeoutZeroReturnsAtOnceAndTimeout500WaitsForARecord)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);

    Clock::time_point start = Clock::now();
    EXPECT_EQ(read(reader, 0), "");
    // The bound stays under the 500 ms of the waiting case but leaves a loaded machine plenty of
    // room.
    EXPECT_LT(msSince(start), 450) << "a time-out of 0 does not wait";

    start = Clock::now();
    EXPECT_EQ(read(reader, 500), "");
    EXPECT_GE(msSince(start), 500);

    // Captures only the writer: write() is static and needs no object.
    std::thread late([writer] {
        // Gives the main thread time to be inside its read, so that the record arrives during the
        // wait and has to end it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write(writer, "late");
    });
    EXPECT_EQ(read(reader, 500), "late");
    // The thread uses the writer handle, so it has to end before TearDown closes that handle.
    late.join();
}

TEST_F(VxBufChan, ListTooSmallKeepsThePositionAndSpendsTheTimeout)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);
    ASSERT_EQ(write(writer, "0123456789"), 10);
    char small[4];

    // Both failing reads report on stdout. Capturing it lets the test check the text and count the
    // reports.
    testing::internal::CaptureStdout();
    EXPECT_EQ(vx_bufchan_read(reader, small, sizeof(small), 0), -1);
    Clock::time_point start = Clock::now();
    // The record is there at once but doesn't fit into 4 bytes, and the call still lasts the full
    // 300 ms before it fails.
    EXPECT_EQ(vx_bufchan_read(reader, small, sizeof(small), 300), -1);
    EXPECT_GE(msSince(start), 300) << "a caller retrying on -1 must not spin";
    // One line for each call: the read that waits must not repeat its report while the time-out
    // runs.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "space = 4, fr.size = 10\nspace = 4, fr.size = 10\n");

    EXPECT_EQ(vx_bufchan_left(reader), 1);
    // A buffer that is large enough gets the complete record afterwards, so the failed reads took
    // nothing from it.
    EXPECT_EQ(read(reader), "0123456789");
}

// A list entry of 2 GiB or more is more than the bounded copy takes: the read fails, the reader
// stays on the record and writers are not held up by it. Small records are copied with the
// channel locked, large ones with it released.
class VxBufChanCopyRefused : public testing::TestWithParam<size_t> {};

TEST_P(VxBufChanCopyRefused, FailsTheReadAndKeepsThePosition)
{
    const size_t size = GetParam();
    // Room for a few records only: 104 bytes for size 10 and 65600 for size 16384. The writes at
    // the end can then run over old records.
    const int channelSize = 4 * static_cast<int>(size) + 64;
    ASSERT_EQ(vx_bufchan_mkfifo("copyrefused", channelSize), 0);
    vx_bufchan_handle_t* writer = vx_bufchan_open("copyrefused", VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = vx_bufchan_open("copyrefused", VX_BUFCHAN_READ_NEWEST);
    const std::string record(size, 'r');
    ASSERT_EQ(vx_bufchan_write(writer, record.data(), size), static_cast<int>(size));

    std::vector<char> buffer(size);
    // Claims 2147483648 bytes, one more than a signed 32 bit number can hold. The buffer behind it
    // has room for the record, so the claimed length alone makes the read fail.
    struct iovec huge = {buffer.data(), size_t(1) << 31};
    testing::internal::CaptureStdout();
    EXPECT_EQ(vx_bufchan_readv(reader, &huge, 1, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "copy of fr.size = " + std::to_string(size) + " into the list failed\n");
    EXPECT_EQ(vx_bufchan_left(reader), 1);
    // The same record read with an honest length must arrive whole.
    ASSERT_EQ(vx_bufchan_read(reader, buffer.data(), size, 0), static_cast<int>(size));
    EXPECT_EQ(std::string(buffer.data(), size), record);

    // For size 16384 the eight writes bring 131072 bytes into a channel of 65600. Each must
    // succeed, which shows that the failed read kept no hold on its record.
    for (int i = 0; i < 8; ++i)  // wraps the ring over the record the failed read was on
        EXPECT_EQ(vx_bufchan_write(writer, record.data(), size), static_cast<int>(size));
    vx_bufchan_close(reader);
    vx_bufchan_close(writer);
    EXPECT_EQ(vx_bufchan_unlink("copyrefused"), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VxBufChanCopyRefused, testing::Values(size_t(10), size_t(16384)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // The limit only has to tell the two sizes apart, 10 below it and
                             // 16384 above, so that each case gets its own name.
                             return info.param < 8192 ? "CopiedLocked" : "CopiedUnlocked";
                         });

TEST_F(VxBufChan, EmptyRecordsAreCountedButNotHandedOver)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);
    ASSERT_EQ(write(writer, ""), 0);
    // The read below has to pass over the empty record and return this one in the same call. A
    // result of 0 already stands for nothing received, so an empty record could not be told from a
    // time-out.
    ASSERT_EQ(write(writer, "x"), 1);
    EXPECT_EQ(vx_bufchan_left(writer), 2);
    EXPECT_EQ(read(reader), "x");
}

// Collects the visited records as text. The object travels through the untyped user pointer, as
// the visitor is a plain function without state.
struct Visits {
    std::vector<std::string> records;
    static int visit(const struct iovec* pieces, int count, void* user)
    {
        // A record may be handed over in several pieces, so they are joined in order before it is
        // stored.
        std::string record;
        for (int i = 0; i < count; i++)
            record.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
        static_cast<Visits*>(user)->records.push_back(record);
        // With 0 the walk goes on to the next record, which is why the test below gets all three.
        return 0;
    }
};

TEST_F(VxBufChan, ForeachVisitsFromTheHandlesPosition)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    ASSERT_EQ(write(writer, "A"), 1);
    // Opened after A, so its walk starts at B, while the writer's walk starts at the oldest record
    // in the channel.
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);
    ASSERT_EQ(write(writer, "B"), 1);
    ASSERT_EQ(write(writer, "C"), 1);

    Visits all;
    EXPECT_EQ(vx_bufchan_foreach(writer, &Visits::visit, &all), 0);
    EXPECT_EQ(all.records, (std::vector<std::string>{"A", "B", "C"}));
    Visits fromReader;
    EXPECT_EQ(vx_bufchan_foreach(reader, &Visits::visit, &fromReader), 0);
    EXPECT_EQ(fromReader.records, (std::vector<std::string>{"B", "C"}));
    // Walking doesn't move the reader: B was visited above and is still its next record.
    EXPECT_EQ(read(reader), "B");
}

TEST_F(VxBufChan, WriteblockCommitsWhatTheFillerWrote)
{
    vx_bufchan_handle_t* writer = open(VX_BUFCHAN_WRITE);
    vx_bufchan_handle_t* reader = open(VX_BUFCHAN_READ_NEWEST);
    // Gets the 20 reserved bytes as one piece, fills five and returns 5. That result and not the
    // reserved size becomes the length of the record.
    auto hello = [](const struct iovec* pieces, int count, void*) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(pieces[0].iov_len, 20u);
        std::memcpy(pieces[0].iov_base, "hello", 5);
        return 5;
    };
    EXPECT_EQ(vx_bufchan_writeblock(writer, 20, hello, nullptr), 5);
    EXPECT_EQ(read(reader, 100), "hello");

    // Returning 0 gives up the reserved space without an error, whereas 21 is more than the 20
    // reserved and makes the call fail.
    auto nothing = [](const struct iovec*, int, void*) { return 0; };
    auto tooMuch = [](const struct iovec*, int, void*) { return 21; };
    EXPECT_EQ(vx_bufchan_writeblock(writer, 20, nothing, nullptr), 0);
    EXPECT_EQ(vx_bufchan_writeblock(writer, 20, tooMuch, nullptr), -1);
    // The filler expects a piece of 20 bytes, so it would report a failure itself if it were
    // called for this refused size.
    EXPECT_EQ(vx_bufchan_writeblock(writer, 97, hello, nullptr), -1);
    EXPECT_EQ(vx_bufchan_writeblock(writer, 20, nullptr, nullptr), -1);
    // None of the four calls above may leave a record, not even an empty one, which would be
    // counted here.
    EXPECT_EQ(vx_bufchan_left(reader), 0);
}

// One writer and three readers on a ring small enough that the writer laps the slower readers
// and overwrites records they are copying. Every record carries its number, length and a
// checksum; every reader must see whole, uncorrupted records in increasing order.
struct TrafficCase {
    int channelSize;
    size_t maxRecord;
    int records;
};

class VxBufChanTraffic : public testing::TestWithParam<TrafficCase> {};

// Comes before the payload in each record. The length and checksum cover the payload alone, so a
// prepared payload can be sent again under a new number without computing its sum anew.
struct RecordHead {
    uint64_t seq;
    uint32_t length;
    uint32_t checksum;
};

// The xor before each multiplication makes the sum depend on the order of the bytes, so misplaced
// pieces show up as well as changed ones. Overflow wraps, as the arithmetic is unsigned.
uint32_t checksum(const uint8_t* bytes, size_t length)
{
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < length; i++)
        sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// The record count is atomic because the writing thread polls it while the reader runs. The faults
// are written by one reader thread and looked at only after it was joined, so a plain int will do.
struct ReaderResult {
    std::atomic<int> records{0};
    int faults = 0;
};

TEST_P(VxBufChanTraffic, EveryReaderSeesWholeRecordsInOrder)
{
    const TrafficCase c = GetParam();
    const char* const name = "traffic";
    ASSERT_EQ(vx_bufchan_mkfifo(name, c.channelSize), 0);
    vx_bufchan_handle_t* writer = vx_bufchan_open(name, VX_BUFCHAN_WRITE);
    const unsigned modes[3] = {VX_BUFCHAN_READ_NEWEST, VX_BUFCHAN_READ_NEWEST_RESTART,
                               VX_BUFCHAN_READ_OLDEST_RESTART};
    vx_bufchan_handle_t* readers[3];
    // Opened before the first write, so that every reader starts with record 0.
    for (int i = 0; i < 3; i++)
        readers[i] = vx_bufchan_open(name, modes[i]);

    std::atomic<bool> done{false};
    ReaderResult results[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) {
        // The index is copied because the loop moves on while the thread runs.
        threads.emplace_back([&, i] {
            // As large as the channel, so whatever record comes, the list has room for it.
            std::vector<uint8_t> buffer(static_cast<size_t>(c.channelSize));
            RecordHead head{};
            struct iovec list[2] = {{&head, sizeof(head)}, {buffer.data(), buffer.size()}};
            uint64_t last = 0;
            bool first = true;
            for (;;) {
                // Loaded before the read on purpose. If the flag was already set and the read
                // still times out, nothing more can come. Loaded afterwards, it could turn true
                // just after a time-out and the last records would be missed.
                bool finished = done.load();
                int n = vx_bufchan_readv(readers[i], list, 2, 20);
                if (n == 0 && finished)
                    break;
                // A time-out while the writer is still at work is no end, so the read is tried
                // again.
                if (n <= 0)
                    continue;
                // Relies on each record starting with a full head: fewer than 16 bytes would wrap
                // this unsigned difference.
                const size_t payload = static_cast<size_t>(n) - sizeof(head);
                // Numbers may skip, as a lapped reader loses records, but must not repeat or go
                // back. The first record is exempt from that test: its number 0 is not above the
                // initial last of 0.
                if (head.length != payload || head.checksum != checksum(buffer.data(), payload) ||
                    (!first && head.seq <= last))
                    results[i].faults++;
                first = false;
                last = head.seq;
                results[i].records++;
                if (i == 2 && head.seq % 64 == 0)  // a slow reader that falls behind
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // Records made up front, so that the writer runs at copying speed.
    std::mt19937 random(1234);
    struct Sample {
        std::vector<uint8_t> payload;
        uint32_t checksum;
    };
    std::vector<Sample> samples(32);
    for (Sample& sample : samples) {
        // Leaves room for the head: with maxRecord 2048 the payload has 1 to 2032 bytes and the
        // record at most 2048.
        sample.payload.resize(
            std::uniform_int_distribution<size_t>(1, c.maxRecord - sizeof(RecordHead))(random));
        for (uint8_t& byte : sample.payload)
            byte = static_cast<uint8_t>(random());
        sample.checksum = checksum(sample.payload.data(), sample.payload.size());
    }
    for (int seq = 0; seq < c.records; seq++) {
        // The 32 samples are used in turn, so record 33 carries the payload of record 1 under its
        // own number.
        Sample& sample = samples[static_cast<size_t>(seq) % samples.size()];
        RecordHead head{static_cast<uint64_t>(seq), static_cast<uint32_t>(sample.payload.size()),
                        sample.checksum};
        struct iovec list[2] = {{&head, sizeof(head)},
                                {sample.payload.data(), sample.payload.size()}};
        // Expects the full length each time: the writer overwrites old records and doesn't fail
        // because a reader is slow.
        ASSERT_EQ(vx_bufchan_writev(writer, list, 2),
                  static_cast<int>(sizeof(head) + sample.payload.size()));
        // Every reader takes the first record before the writer runs on, so that none is
        // lapped before its thread got going on a loaded machine.
        if (seq == 0) {
            EXPECT_TRUE(vxtest::eventually(
                [&] {
                    return results[0].records > 0 && results[1].records > 0 &&
                           results[2].records > 0;
                },
                std::chrono::seconds(10)))
                << "a reader did not get going";
        }
    }
    // Set after the last write, so a reader that sees it knows that no further record will follow.
    done = true;
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(results[i].faults, 0) << "reader " << i;
        // No exact count can be expected, as it depends on how often each reader was lapped.
        EXPECT_GT(results[i].records, 0) << "reader " << i;
        vx_bufchan_close(readers[i]);
    }
    vx_bufchan_close(writer);
    EXPECT_EQ(vx_bufchan_unlink(name), 0);
}

// Small records pass at a high rate in the first case. In the second, two records of the full 30
// KiB fit into the 64 KiB but not three, so laps come quickly. The third makes single copies long.
// The names read like Channel64KiB_RecordsUpTo2KiB.
INSTANTIATE_TEST_SUITE_P(Sizes, VxBufChanTraffic,
                         testing::Values(TrafficCase{64 * 1024, 2048, 20000},
                                         TrafficCase{64 * 1024, 30 * 1024, 4000},
                                         TrafficCase{8 * 1024 * 1024, 256 * 1024, 400}),
                         [](const testing::TestParamInfo<TrafficCase>& info) {
                             return "Channel" + std::to_string(info.param.channelSize / 1024) +
                                    "KiB_RecordsUpTo" +
                                    std::to_string(info.param.maxRecord / 1024) + "KiB";
                         });

// Opening a channel while another thread removes it: the open either finds the channel whole or
// not at all.
TEST(VxBufChanRace, OpenDoesNotRaceUnlink)
{
    const char* const name = "race";
    std::atomic<bool> done{false};
    std::thread remover([&] {
        for (int i = 0; i < 2000; i++) {
            vx_bufchan_mkfifo(name, 1000);
            vx_bufchan_unlink(name);
        }
        done = true;
    });
    int opened = 0;
    while (!done.load()) {
        // Tries both kinds of handle, since opening a writer also erases the channel while the
        // other thread may be removing it.
        for (unsigned mode : {VX_BUFCHAN_WRITE, VX_BUFCHAN_READ_OLDEST}) {
            vx_bufchan_handle_t* handle = vx_bufchan_open(name, mode);
            if (handle != nullptr) {
                opened++;
                // The name may have been removed since the open, so closing has to work on a
                // handle whose channel is already unlinked.
                vx_bufchan_close(handle);
            }
        }
    }
    remover.join();
    // Only recorded and not checked: how often an open meets an existing channel depends on how
    // the threads are scheduled, and may be never.
    RecordProperty("opened", opened);
    // The remover's last step was an unlink, so after the join the name must be gone, even if a
    // handle was open at that moment.
    EXPECT_EQ(vx_bufchan_open(name, VX_BUFCHAN_WRITE), nullptr);
}

}  // namespace
