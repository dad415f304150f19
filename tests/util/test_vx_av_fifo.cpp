/*
 * Tests a byte ring that stores records, each with a 4-byte length field in front, and drops the
 * oldest ones when a new one needs room. Readers hold their own positions, so a position can fall
 * behind and is then moved according to its restart flag. The Fifo wrapper owns a ring and
 * shortens the calls; the early tests work out exact sizes and wrap points by hand. The last test
 * runs random operations on the ring and on a simple queue side by side and expects the same
 * results.
 */
#include "vx_av_fifo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Makes bytes that rise by 7 modulo 256, so a shifted, lost or swapped byte shows up in a
// comparison. pattern(3, 1) gives 1, 8, 15.
Bytes pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Owns the ring for the length of a test. Copying is deleted because two owners would destroy the
// same ring twice.
struct Fifo {
    explicit Fifo(int size) : fifo(vx_av_fifo_create(size)) {}
    ~Fifo() { vx_av_fifo_destroy(fifo); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    int write(const Bytes& bytes) { return vx_av_fifo_write(fifo, bytes.data(), bytes.size()); }
    // Gives a position at the oldest record held. The restart flag stays in it and decides where
    // the position goes if that record is dropped before it is read.
    vx_av_fifo_pos_t oldest(uint32_t restart = VX_AV_FIFO_RESTART_NEWEST) const
    {
        vx_av_fifo_pos_t pos = {restart, 0, nullptr};
        vx_av_fifo_first_frame(fifo, &pos);
        return pos;
    }
    // Reads one record into a buffer of the given size; the result is the return value.
    int read(vx_av_fifo_pos_t* pos, Bytes* out, size_t space = 4096)
    {
        out->assign(space, 0);
        int n = vx_av_fifo_read(fifo, pos, out->data(), out->size());
        // After a result of 0 or -1 the buffer is left empty, so old bytes cannot pass for a
        // record.
        out->resize(n > 0 ? static_cast<size_t>(n) : 0);
        return n;
    }

    vx_av_fifo_t* fifo;
};

TEST(VxAvFifo, RefusesSizesThatHoldNoRecord)
{
    // A ring of 4 bytes or fewer has no room for a payload byte after the length field.
    for (int size : {-1, 0, 1, 4})
        EXPECT_EQ(vx_av_fifo_create(size), nullptr) << size;
    Fifo smallest(VX_AV_FIFO_MIN_SIZE);
    ASSERT_NE(smallest.fifo, nullptr);
    // One byte and its length field take 5 bytes and fit in the smallest ring; two bytes would
    // take 6.
    EXPECT_EQ(smallest.write(pattern(1, 1)), 1);
    EXPECT_EQ(smallest.write(pattern(2, 1)), -1);
}

TEST(VxAvFifo, RecordOfExactlyCapacityMinusFourFitsAndOneByteMoreIsRefused)
{
    Fifo ring(100);
    ASSERT_EQ(ring.write(pattern(10, 1)), 10);
    // 97 + 4 = 101 bytes can never fit, so the ring has to refuse before it starts dropping
    // records.
    EXPECT_EQ(ring.write(pattern(97, 2)), -1);
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 1u) << "a refused record drops nothing";

    // 96 + 4 = 100 bytes need the whole ring, so the 10-byte record is dropped.
    EXPECT_EQ(ring.write(pattern(96, 3)), 96);
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 1u);
    vx_av_fifo_pos_t pos = ring.oldest();
    Bytes out;
    EXPECT_EQ(ring.read(&pos, &out), 96);
    EXPECT_EQ(out, pattern(96, 3));
}

TEST(VxAvFifo, FullRingDropsOldestRecordsUntilTheNewOneFits)
{
    Fifo ring(100);
    for (uint8_t seed = 1; seed <= 3; seed++)
        ASSERT_EQ(ring.write(pattern(40, seed)), 40);
    // Each record takes 44 bytes. Three would need 132, so the first is dropped and 88 bytes
    // remain in use.
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 2u);
    vx_av_fifo_pos_t pos = ring.oldest();
    // Sequence numbers start at 0, so the second record written has number 1.
    EXPECT_EQ(pos.u64Seq, 1u);
    Bytes out;
    EXPECT_EQ(ring.read(&pos, &out), 40);
    EXPECT_EQ(out, pattern(40, 2));
    EXPECT_EQ(ring.read(&pos, &out), 40);
    EXPECT_EQ(out, pattern(40, 3));
    EXPECT_EQ(ring.read(&pos, &out), 0);
}

// A record written at every offset near the end of the data area, so that its length field or
// its payload is split by the wrap, reads back byte for byte, and so does the next one.
struct WrapCase {
    size_t writeOffset;  // where the record's length field starts
    size_t payload;
};

class VxAvFifoWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(VxAvFifoWrap, RecordAcrossTheEndReadsBackIdentical)
{
    const WrapCase c = GetParam();
    Fifo ring(100);
    // A filler record moves the write offset to the wanted place: for offset 99 it is 95 payload
    // bytes plus 4 for the length.
    ASSERT_EQ(ring.write(pattern(c.writeOffset - 4, 9)), static_cast<int>(c.writeOffset - 4));
    vx_av_fifo_pos_t pos = ring.oldest();
    Bytes out;
    // Reading the filler moves the position on to the record under test, so it does not fall
    // behind when that write drops the filler.
    ASSERT_EQ(ring.read(&pos, &out), static_cast<int>(c.writeOffset - 4));

    const Bytes record = pattern(c.payload, 42);
    ASSERT_EQ(ring.write(record), static_cast<int>(c.payload));
    // Read it into a scattered list of odd sizes.
    Bytes a(3), b(c.payload + 10);
    struct iovec list[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
    ASSERT_EQ(vx_av_fifo_readv(ring.fifo, &pos, list, 2), static_cast<int>(c.payload));
    Bytes joined(a);
    joined.insert(joined.end(), b.begin(), b.end());
    joined.resize(c.payload);
    EXPECT_EQ(joined, record);

    // A second record shows that the write offset and the position both came out of the wrap
    // correctly.
    const Bytes after = pattern(20, 77);
    ASSERT_EQ(ring.write(after), 20);
    EXPECT_EQ(ring.read(&pos, &out), 20);
    EXPECT_EQ(out, after);
}

// The last two cases also test the limits: 90 + 4 bytes push the filler out, and 96 + 4 bytes fill
// the whole ring while the length field itself is split.
INSTANTIATE_TEST_SUITE_P(Offsets, VxAvFifoWrap,
                         testing::Values(WrapCase{99, 10},  // length split 1 + 3
                                         WrapCase{98, 10},  // length split 2 + 2
                                         WrapCase{97, 10},  // length split 3 + 1
                                         WrapCase{96, 10},  // length ends at the end
                                         WrapCase{95, 10},  // one payload byte before the end
                                         WrapCase{60, 36},  // payload ends at the end
                                         WrapCase{50, 90},  // payload covers the ring
                                         WrapCase{97, 96}),
                         [](const testing::TestParamInfo<WrapCase>& info) {
                             // Test names may hold just letters, digits and underscores. The
                             // payload is part of the name because offset 97 occurs twice and
                             // names must be unique.
                             return "WriteAt" + std::to_string(info.param.writeOffset) +
                                    "_Payload" + std::to_string(info.param.payload);
                         });

TEST(VxAvFifo, ScatterGatherListsKeepByteOrder)
{
    Fifo ring(256);
    const Bytes a = pattern(5, 1), c = pattern(30, 3);
    // An entry without memory is accepted when its length is 0; the record is 5 + 0 + 30 = 35
    // bytes.
    struct iovec in[3] = {{const_cast<uint8_t*>(a.data()), a.size()},
                          {nullptr, 0},
                          {const_cast<uint8_t*>(c.data()), c.size()}};
    ASSERT_EQ(vx_av_fifo_writev(ring.fifo, in, 3), 35);

    Bytes x(1), y(0), z(100);
    struct iovec out[3] = {{x.data(), x.size()}, {y.data(), y.size()}, {z.data(), z.size()}};
    vx_av_fifo_pos_t pos = ring.oldest();
    ASSERT_EQ(vx_av_fifo_readv(ring.fifo, &pos, out, 3), 35);
    Bytes joined(x);
    // x took 1 byte and y none, so the other 34 bytes are in z.
    joined.insert(joined.end(), z.begin(), z.begin() + 34);
    Bytes expected(a);
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(joined, expected);
}

// Large records are written with stores that bypass the cache, which work on aligned blocks:
// every start alignment, odd list pieces and the wrap must still give exact bytes and leave the
// neighbouring records alone.
TEST(VxAvFifo, LargeRecordsReadBackIdenticalAtEveryAlignment)
{
    // The 13 extra bytes put the record over the threshold and give it an odd tail.
    const size_t large = VX_AV_FIFO_STREAM_FROM + 13;
    // Holds both records of a round, so the reader, which catches up each round, never loses one.
    // The 37 spare bytes keep the ring from being a whole number of large records, so the start
    // offset shifts.
    Fifo ring(static_cast<int>(2 * (large + 4) + 37));
    vx_av_fifo_pos_t pos = ring.oldest();
    Bytes out;
    for (uint8_t round = 0; round < 40; round++) {
        // Small lengths run from 1 to 17 and move the start of the large record on by a different
        // amount each round.
        const Bytes small = pattern(round % 17 + 1, round);
        const Bytes record = pattern(large, static_cast<uint8_t>(round + 100));
        // The pieces start at offsets 0, 1 and 4100 of the record. `large` must stay above 4100,
        // or the last length would wrap around.
        struct iovec pieces[3] = {{const_cast<uint8_t*>(record.data()), 1},
                                  {const_cast<uint8_t*>(record.data()) + 1, 4099},
                                  {const_cast<uint8_t*>(record.data()) + 4100, large - 4100}};
        ASSERT_EQ(ring.write(small), static_cast<int>(small.size()));
        ASSERT_EQ(vx_av_fifo_writev(ring.fifo, pieces, 3), static_cast<int>(large));
        ASSERT_EQ(ring.read(&pos, &out, large), static_cast<int>(small.size())) << int{round};
        EXPECT_EQ(out, small);
        ASSERT_EQ(ring.read(&pos, &out, large), static_cast<int>(large)) << int{round};
        EXPECT_EQ(out, record) << int{round};
    }
}
TEST(VxAvFifo, RefusesBadLists)
{
    Fifo ring(256);
    uint8_t byte = 0;
    struct iovec noMemory = {nullptr, 4};
    struct iovec one = {&byte, 1};
    EXPECT_EQ(vx_av_fifo_writev(ring.fifo, nullptr, 1), -1);
    EXPECT_EQ(vx_av_fifo_writev(ring.fifo, &one, 0), -1);
    // A null address is refused here because the entry claims 4 bytes.
    EXPECT_EQ(vx_av_fifo_writev(ring.fifo, &noMemory, 1), -1);
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 0u);

    ASSERT_EQ(vx_av_fifo_writev(ring.fifo, &one, 1), 1);
    vx_av_fifo_pos_t pos = ring.oldest();
    EXPECT_EQ(vx_av_fifo_readv(ring.fifo, &pos, &noMemory, 1), -1);
    EXPECT_EQ(vx_av_fifo_readv(ring.fifo, &pos, nullptr, 1), -1);
    // The failed reads must not use up the record: it is still there to be read.
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &pos), 1u);
}

TEST(VxAvFifo, ListTooSmallReturnsMinusOneAndKeepsThePosition)
{
    Fifo ring(256);
    ASSERT_EQ(ring.write(pattern(50, 5)), 50);
    vx_av_fifo_pos_t pos = ring.oldest();
    Bytes out;
    // The ring reports a short list on standard output, so the text is captured and compared as
    // well.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ring.read(&pos, &out, 49), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "space = 49, fr.size = 50\n");
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &pos), 1u);
    EXPECT_EQ(ring.read(&pos, &out, 50), 50);
    EXPECT_EQ(out, pattern(50, 5));
}

// An entry of 2 GiB or more is more than the bounded copy takes: the read fails instead of
// reporting a record that never reached the list.
TEST(VxAvFifo, CopyTheListRefusesFailsTheReadAndKeepsThePosition)
{
    Fifo ring(256);
    ASSERT_EQ(ring.write(pattern(50, 5)), 50);
    vx_av_fifo_pos_t pos = ring.oldest();
    Bytes head(10, 0);
    Bytes rest(64, 0);
    // The list claims far more than 50 bytes, so the space check passes and it is the copy that
    // fails. Just 40 bytes would go to the second entry, which really has 64.
    const struct iovec list[] = {{head.data(), head.size()}, {rest.data(), size_t(1) << 31}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(vx_av_fifo_readv(ring.fifo, &pos, list, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "copy of fr.size = 50 into the list failed\n");
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &pos), 1u);
    Bytes out;
    EXPECT_EQ(ring.read(&pos, &out, 50), 50);
    EXPECT_EQ(out, pattern(50, 5));
}

TEST(VxAvFifo, PositionThatFellBehindMovesByItsRestartFlag)
{
    Fifo ring(100);
    ASSERT_EQ(ring.write(pattern(40, 1)), 40);
    vx_av_fifo_pos_t jumps = ring.oldest(VX_AV_FIFO_RESTART_NEWEST);
    vx_av_fifo_pos_t restarts = ring.oldest(VX_AV_FIFO_RESTART_OLDEST);
    ASSERT_EQ(ring.write(pattern(40, 2)), 40);
    ASSERT_EQ(ring.write(pattern(40, 3)), 40);  // drops record 0

    // This position still pointed at dropped record 0. It jumps past records 1 and 2 to number 3,
    // the next to be written, so nothing is left for it.
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &jumps), 0u);
    EXPECT_EQ(jumps.u64Seq, 3u);
    // The other flag moves the position to record 1, the oldest still held, with two records to
    // read.
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &restarts), 2u);
    EXPECT_EQ(restarts.u64Seq, 1u);

    // Erasing moves every position that still had records to read.
    vx_av_fifo_erase(ring.fifo);
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 0u);
    // With nothing held, the oldest and the newest place are the same, so this position also goes
    // to number 3 and both read the next record.
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &restarts), 0u);
    ASSERT_EQ(ring.write(pattern(8, 4)), 8);
    Bytes out;
    EXPECT_EQ(ring.read(&restarts, &out), 8);
    EXPECT_EQ(out, pattern(8, 4));
    EXPECT_EQ(ring.read(&jumps, &out), 8);
    EXPECT_EQ(out, pattern(8, 4));
}

// Callback for the generic write. It fills all the space it is offered with 0, 1, 2 and so on,
// counting on across the pieces, but returns `answer`, so a test can report fewer bytes, none, an
// error or too many.
struct Filler {
    std::vector<size_t> pieceLengths;
    int answer;
    static int fill(const struct iovec* pieces, int count, void* user)
    {
        auto* self = static_cast<Filler*>(user);
        self->pieceLengths.clear();
        uint8_t value = 0;
        for (int i = 0; i < count; i++) {
            self->pieceLengths.push_back(pieces[i].iov_len);
            for (size_t j = 0; j < pieces[i].iov_len; j++)
                static_cast<uint8_t*>(pieces[i].iov_base)[j] = value++;
        }
        return self->answer;
    }
};

TEST(VxAvFifo, WriteGenericOffersTheFreeSpaceAndCommitsWhatTheFillerWrote)
{
    Fifo ring(100);
    Filler filler{{}, 30};
    // The filler is offered 40 bytes but reports 30, so the record takes 34 bytes of the ring.
    EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, 40, &Filler::fill, &filler), 30);
    EXPECT_EQ(filler.pieceLengths, std::vector<size_t>{40});

    // The next 40 bytes wrap: two pieces.
    filler.answer = 40;
    EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, 40, &Filler::fill, &filler), 40);
    filler.answer = 40;
    EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, 40, &Filler::fill, &filler), 40);
    // The records before it end at 34 + 44 = 78, so this payload starts at 82: 18 bytes reach the
    // end of the ring and 22 go to its start.
    EXPECT_EQ(filler.pieceLengths, (std::vector<size_t>{18, 22}));

    vx_av_fifo_pos_t pos = ring.oldest();
    EXPECT_EQ(vx_av_fifo_length(ring.fifo), 2u);
    Bytes out;
    EXPECT_EQ(ring.read(&pos, &out), 40);
    EXPECT_EQ(ring.read(&pos, &out), 40);
    Bytes expected(40);
    for (size_t i = 0; i < expected.size(); i++)
        expected[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(out, expected);

    // Zero and negative answers are passed back as they are, while 41 is more than the 40 bytes
    // offered and becomes -1.
    for (int answer : {0, -3, 41}) {
        filler.answer = answer;
        EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, 40, &Filler::fill, &filler),
                  answer > 40 ? -1 : answer);
        EXPECT_EQ(vx_av_fifo_left(ring.fifo, &pos), 0u) << "nothing committed for " << answer;
    }
    EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, 97, &Filler::fill, &filler), -1);
    EXPECT_EQ(vx_av_fifo_write_generic(ring.fifo, -1, &Filler::fill, &filler), -1);
}

// Callback for the walk over records. It joins the pieces of a record, which may be split by the
// wrap, and returns 1 to end the walk once `stopAfter` records have been collected.
struct Collector {
    std::vector<Bytes> records;
    size_t stopAfter;
    static int visit(const struct iovec* pieces, int count, void* user)
    {
        auto* self = static_cast<Collector*>(user);
        Bytes record;
        for (int i = 0; i < count; i++) {
            const auto* base = static_cast<const uint8_t*>(pieces[i].iov_base);
            record.insert(record.end(), base, base + pieces[i].iov_len);
        }
        self->records.push_back(record);
        return self->records.size() >= self->stopAfter ? 1 : 0;
    }
};

TEST(VxAvFifo, ForeachVisitsRecordsInOrderWithoutMovingThePosition)
{
    Fifo ring(100);
    const std::vector<Bytes> written = {pattern(30, 1), pattern(30, 2), pattern(30, 3)};
    // Three records of 34 bytes need 102, which is 2 more than the ring has.
    for (const Bytes& record : written)
        ASSERT_EQ(ring.write(record), 30);  // the third drops the first and wraps
    vx_av_fifo_pos_t pos = ring.oldest();

    Collector all{{}, 100};
    EXPECT_EQ(vx_av_fifo_foreach(ring.fifo, pos, &Collector::visit, &all), 0);
    EXPECT_EQ(all.records, (std::vector<Bytes>{written[1], written[2]}));

    Collector first{{}, 1};
    // Ending the walk early also gives 0, so the result does not tell whether all records were
    // visited.
    EXPECT_EQ(vx_av_fifo_foreach(ring.fifo, pos, &Collector::visit, &first), 0);
    EXPECT_EQ(first.records, std::vector<Bytes>{written[1]});
    // The walk takes the position by value, so both records are still unread.
    EXPECT_EQ(vx_av_fifo_left(ring.fifo, &pos), 2u);
}

// Random writes, reads, erases and list sizes against a plain queue that does the same
// bookkeeping the obvious way.
class VxAvFifoModel : public testing::TestWithParam<int> {};

struct ModelRecord {
    uint64_t seq;
    Bytes bytes;
};

// Pairs the reader's place in the model, `seq`, with the ring's own position. The test moves `seq`
// by hand and the ring moves `pos`; the two must stay in step.
struct ModelReader {
    uint32_t restart;
    uint64_t seq;
    vx_av_fifo_pos_t pos;
};

TEST_P(VxAvFifoModel, MatchesAReferenceQueue)
{
    const int capacity = GetParam();
    Fifo ring(capacity);
    std::deque<ModelRecord> held;
    uint64_t nextSeq = 0;
    size_t used = 0;
    // The seed depends on the capacity alone, so a failing step can be reproduced.
    std::mt19937 random(static_cast<unsigned>(capacity) * 7919u);
    // The limit itself is included: below(99) gives 0 to 99.
    auto below = [&](size_t limit) {
        return std::uniform_int_distribution<size_t>(0, limit)(random);
    };

    std::vector<ModelReader> readers;
    // Two readers for each flag value: in this model 1 restarts at the oldest record and 0 at the
    // next one to be written.
    for (uint32_t restart : {0u, 1u, 0u, 1u}) {
        ModelReader reader{restart, 0, {restart, 0, nullptr}};
        vx_av_fifo_last(ring.fifo, &reader.pos);
        readers.push_back(reader);
    }

    for (int step = 0; step < 20000; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        const size_t op = below(99);
        // Of 100 values, 45 write, 50 read and 5 erase.
        if (op < 45) {
            // The length can be 0, which still stores a record of 4 bytes with its own number.
            // Refusals come up just at capacity 5, where up to 4 bytes are tried; at 100 the
            // longest record is 52 + 4 bytes.
            const size_t length = below(static_cast<size_t>(capacity) / 2 + 2);
            Bytes record = pattern(length, static_cast<uint8_t>(step));
            // Write it as one to three pieces.
            size_t cut1 = below(length), cut2 = cut1 + below(length - cut1);
            struct iovec list[3] = {{record.data(), cut1},
                                    {record.data() + cut1, cut2 - cut1},
                                    {record.data() + cut2, length - cut2}};
            int result = vx_av_fifo_writev(ring.fifo, list, 3);
            if (length + 4 > static_cast<size_t>(capacity)) {
                ASSERT_EQ(result, -1);
                continue;
            }
            ASSERT_EQ(result, static_cast<int>(length));
            // Drops from the front until the record fits. At capacity 17 a 10-byte record uses 14
            // bytes, so a second one finds 3 free and pushes the first out.
            while (static_cast<size_t>(capacity) - used < length + 4) {
                used -= held.front().bytes.size() + 4;
                held.pop_front();
            }
            held.push_back({nextSeq++, record});
            used += length + 4;
        } else if (op < 95) {
            ModelReader& reader = readers[below(readers.size() - 1)];
            const uint64_t oldest = held.empty() ? nextSeq : held.front().seq;
            // The ring moves a lost position inside the read call, so the model does it first.
            // With records 5 to 7 held, a reader at 3 goes to 5 or to 8, depending on its flag.
            if (reader.seq < oldest || reader.seq > nextSeq)
                reader.seq = reader.restart ? oldest : nextSeq;
            const size_t space = below(static_cast<size_t>(capacity));
            // The spare byte gives the list a real address even when the space is 0.
            Bytes out(space + 1);
            size_t cut = below(space);
            struct iovec list[2] = {{out.data(), cut}, {out.data() + cut, space - cut}};
            // Short lists are frequent here, and each makes the ring print a line; capturing keeps
            // that out of the test output.
            testing::internal::CaptureStdout();
            int result = vx_av_fifo_readv(ring.fifo, &reader.pos, list, 2);
            testing::internal::GetCapturedStdout();
            if (reader.seq == nextSeq) {
                ASSERT_EQ(result, 0);
            } else {
                // Numbers in the queue have no gaps, so the distance from the oldest is the index.
                const Bytes& expected = held[reader.seq - oldest].bytes;
                if (space < expected.size()) {
                    ASSERT_EQ(result, -1);
                } else {
                    // An empty record gives 0, just like having nothing to read, but the reader
                    // still moves on by one.
                    ASSERT_EQ(result, static_cast<int>(expected.size()));
                    out.resize(expected.size());
                    ASSERT_EQ(out, expected);
                    reader.seq++;
                }
            }
        } else {
            // nextSeq is not reset: numbering goes on after an erase, so readers that were behind
            // can be recognised.
            vx_av_fifo_erase(ring.fifo);
            held.clear();
            used = 0;
        }
        ASSERT_EQ(vx_av_fifo_length(ring.fifo), held.size());
    }
}

// Capacity 5 holds a single record of at most one byte, so nearly every write there drops
// something or is refused.
INSTANTIATE_TEST_SUITE_P(Capacities, VxAvFifoModel, testing::Values(5, 17, 100, 1021, 4096),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

}  // namespace
