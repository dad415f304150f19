// The receiver's transport manager: what the receivers deliver becomes records of "TX_HD" by
// stream type and reception mode; its life cycle and the refusals of its controls.
#include "VXMediaTransMng.h"

#include "ByteIO.h"
#include "JitterBuffer.h"
#include "LogCapture.h"
#include "VXAVBufMng.h"
#include "vx_frame_info.h"
#include "vx_media_datagram.h"
#include "vx_mediatrans.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/uio.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A normal-mode datagram: the piece header with the sequence, then a piece that tells the
// datagrams apart.
Bytes normalDatagram(uint32_t sequence)
{
    // The filler is the low byte of the sequence, so datagrams 5 and 7 also differ in the bytes
    // that the two header writes below leave alone. Comparing whole vectors then detects a
    // mixed-up payload as well as a wrong header.
    Bytes bytes(VX_SYSNET_PIECE_HEAD_LEN + 8, static_cast<uint8_t>(sequence));
    ByteWriter<uint16_t, 2>::WriteLittleEndian(bytes.data(), VX_SYSNET_KIND_VIDEO);
    // The sequence takes bytes 2 to 5, right after the 16-bit kind. Bytes 6 and 7 keep the filler
    // here; the catch history test writes a piece index over them.
    ByteWriter<uint32_t, 4>::WriteLittleEndian(bytes.data() + 2, sequence);
    return bytes;
}

// A video slice of the main stream with a payload of its own bytes.
Bytes videoSlice(uint32_t sequence, uint32_t frameSeq, uint8_t frameType, bool start, bool end,
                 uint16_t payload)
{
    _vx_sysnet_slice_head head = {};
    head.u16Kind = VX_SYSNET_KIND_VIDEO;
    head.u16PayloadLen = payload;
    head.stVideo.u8Frametype = frameType;
    head.stVideo.u8FrameStart = start ? 1 : 0;
    head.stVideo.u8FrameEnd = end ? 1 : 0;
    head.stVideo.u32Sequence = sequence;
    head.stVideo.u16PayloadLen = payload;
    head.stVideo.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
    head.stVideo.u32SeqOfFrame = frameSeq;
    Bytes bytes(VX_SYSNET_SLICE_HEAD_LEN + payload);
    vx_sysnet_slice_head_wl(bytes.data(), &head);
    // Payload byte k is the low byte of sequence + k: slice 100 begins 100, 101, 102 and slice 101
    // begins 101, 102, 103. Slices joined in the wrong order would therefore give other bytes.
    for (uint16_t k = 0; k < payload; ++k)
        bytes[VX_SYSNET_SLICE_HEAD_LEN + k] = static_cast<uint8_t>(sequence + k);
    return bytes;
}

Bytes audioSlice(uint32_t sequence, uint32_t frameSeq, uint16_t payload)
{
    _vx_sysnet_slice_head head = {};
    head.u16Kind = VX_SYSNET_KIND_AUDIO;
    head.u16PayloadLen = payload;
    head.stAudio.u32SeqOfFrame = frameSeq;
    head.stAudio.u32Sequence = sequence;
    // Start and end are both set, so this one slice is a complete audio frame and a single put is
    // enough to produce a record.
    head.stAudio.u8FrameStart = 1;
    head.stAudio.u8FrameEnd = 1;
    Bytes bytes(VX_SYSNET_SLICE_HEAD_LEN + payload, 0xAA);
    vx_sysnet_slice_head_wl(bytes.data(), &head);
    return bytes;
}

// Both managers are process-wide instances, so each test brings them up and down itself. Data
// enters through put(), passes the transport manager into the writer handle, and is read back
// through the separate reader handle by records().
class RxMediaTrans : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CVXAVBufMng::instance()->Init(), 1);
        EXPECT_EQ(m_trans->Init(), 1);
        m_reader = CVXAVBufMng::instance()->open(0, VX_AVBUF_MODE_READ);
        ASSERT_NE(m_reader, nullptr);
        m_writer = CVXMediaTransMng::_openForWrite(0);
        ASSERT_NE(m_writer, nullptr);
        // The manager outlives the test, and some tests switch it to stream type 1 or mode 1.
        // Setting both back here keeps such a choice from leaking into the next test.
        m_trans->SetStreamType(0);
        ASSERT_EQ(m_trans->SetReceiverMode(0), 0);
        JitterBuffer::getInstance().SendResetResult();
    }
    void TearDown() override
    {
        // The teardown runs in the reverse order of SetUp: both handles are closed while the
        // managers still exist, and the buffer manager, which was first up, goes down last.
        CVXMediaTransMng::_close(m_writer);
        CVXAVBufMng::instance()->close(m_reader);
        EXPECT_EQ(m_trans->CleanUp(), 1);
        CVXAVBufMng::instance()->CleanUp();
    }

    int put(const Bytes& bytes)
    {
        // The callback is static and finds its manager through the last argument, so the test can
        // stand in for a receiver without opening a socket.
        return CVXMediaTransMng::_putDataCb(m_writer, bytes.data(),
                                            static_cast<unsigned int>(bytes.size()), m_trans);
    }
    // Every record written so far.
    std::vector<Bytes> records()
    {
        std::vector<Bytes> all;
        // One read has to take a whole record, so the buffer has room for the largest frame plus
        // the frame header in front of it.
        Bytes buffer(CVXMediaTransMng::kFrameBufSize + VX_FRAME_INFO_SIZE);
        for (;;) {
            struct iovec part = {buffer.data(), buffer.size()};
            // Each successful read gives one record, and zero or a negative result means that
            // nothing is left. The records are consumed, so a second call returns only what was
            // written in between.
            int length = CVXAVBufMng::instance()->read(m_reader, &part, 1, 0);
            if (length <= 0)
                return all;
            all.emplace_back(buffer.begin(), buffer.begin() + length);
        }
    }

    CVXMediaTransMng* m_trans = CVXMediaTransMng::instance();
    void* m_reader = nullptr;
    void* m_writer = nullptr;
};

TEST_F(RxMediaTrans, UnicastDatagramsGoUnchangedInSequenceOrder)
{
    // Datagram 7 arrives before 6 and has to wait for it, yet its put returns 0 like the others. A
    // return of 0 thus means accepted, not already written.
    for (uint32_t sequence : {5u, 7u, 6u, 8u})
        EXPECT_EQ(put(normalDatagram(sequence)), 0);
    std::vector<Bytes> written = records();
    ASSERT_EQ(written.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(written[k], normalDatagram(5 + k)) << k;
}

TEST_F(RxMediaTrans, DestroyingAReceiverStartsTheOrderAfresh)
{
    put(normalDatagram(5));
    // After 5 has been written, 2 would count as late and be dropped. Clearing the map makes 2 the
    // first datagram of a new order, hence two records.
    m_trans->ClearUnicastMediaPacketMap();
    put(normalDatagram(2));
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(RxMediaTrans, BroadcastPiecesGoInArrivalOrder)
{
    ASSERT_EQ(m_trans->SetReceiverMode(1), 0);
    EXPECT_EQ(vx_mediatrans_get_unicast(), 0) << "the library's unicast flag follows";
    // The arrivals hold both a swap (7 before 6) and a duplicate 6. All four come out as they
    // arrived: 5, 7, 6, 6.
    for (uint32_t sequence : {5u, 7u, 6u, 6u})
        put(normalDatagram(sequence));
    std::vector<Bytes> written = records();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1], normalDatagram(7));
    EXPECT_EQ(written[3], normalDatagram(6)) << "no reordering, no dropping";
    ASSERT_EQ(m_trans->SetReceiverMode(0), 0);
    EXPECT_EQ(vx_mediatrans_get_unicast(), 1);
}

TEST_F(RxMediaTrans, H265FrameBecomesOneRecordWithItsHeader)
{
    m_trans->SetStreamType(1);
    // Both slices carry frame number 7; sequence 100 opens the frame and 101 closes it. Only one
    // record may result, with 1000 + 300 = 1300 payload bytes behind the frame header.
    EXPECT_EQ(put(videoSlice(100, 7, VX_FRAME_TYPE_I, true, false, 1000)), 0);
    EXPECT_EQ(put(videoSlice(101, 7, VX_FRAME_TYPE_I, false, true, 300)), 0);
    std::vector<Bytes> written = records();
    ASSERT_EQ(written.size(), 1u);
    const Bytes& record = written[0];
    ASSERT_EQ(record.size(), VX_FRAME_INFO_SIZE + 1300u);
    _vx_frame_info header;
    // The header is copied out because the bytes of a vector at this position are not an object of
    // the struct type; a cast would rely on layout and aliasing rules that the copy avoids.
    memcpy(&header, record.data(), sizeof(header));
    EXPECT_EQ(header.u8FrameType, VX_FRAME_TYPE_I);
    EXPECT_EQ(header.u32FrameLen, 1300u);
    EXPECT_EQ(header.u32Codec, uint32_t(VX_FRAME_CODEC_H265));
    EXPECT_EQ(header.u8Magic1, 0) << "only type, length and codec are set";
    EXPECT_EQ(header.u32Seq, 0u);
    Bytes payload;
    // The expected payload is rebuilt from the same slices with their headers cut off. The frame
    // type passed here does not matter, because it goes into the header part that is skipped.
    for (const Bytes& slice :
         {videoSlice(100, 7, 1, true, false, 1000), videoSlice(101, 7, 1, false, true, 300)})
        payload.insert(payload.end(), slice.begin() + VX_SYSNET_SLICE_HEAD_LEN, slice.end());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), record.begin() + VX_FRAME_INFO_SIZE));
}

TEST_F(RxMediaTrans, H265AudioFrameIsAnAacRecord)
{
    m_trans->SetStreamType(1);
    put(audioSlice(40, 3, 200));
    std::vector<Bytes> written = records();
    ASSERT_EQ(written.size(), 1u);
    _vx_frame_info header;
    memcpy(&header, written[0].data(), sizeof(header));
    EXPECT_EQ(header.u8FrameType, VX_FRAME_TYPE_AUDIO);
    EXPECT_EQ(header.u32Codec, uint32_t(VX_FRAME_CODEC_AAC));
    EXPECT_EQ(header.u32FrameLen, 200u);
}

TEST_F(RxMediaTrans, H265DatagramShorterThanASliceHeaderIsRefused)
{
    m_trans->SetStreamType(1);
    vxtest::LogCapture log;
    Bytes shortSlice(31, 0);
    EXPECT_EQ(put(shortSlice), -1);
    EXPECT_TRUE(
        log.contains("sys.mediatransmng", log4cplus::ERROR_LOG_LEVEL, "bad param,u32DataLen = 31"));
    EXPECT_TRUE(records().empty());
}

TEST_F(RxMediaTrans, PutWithoutManagerIsRefused)
{
    Bytes bytes = normalDatagram(1);
    vxtest::LogCapture log;
    // The length 26 is that of a normal datagram, so the missing manager is the only thing wrong
    // with this call. The next refusal differs: it has a null writer handle.
    EXPECT_EQ(CVXMediaTransMng::_putDataCb(m_writer, bytes.data(), 26, nullptr), -1);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::ERROR_LOG_LEVEL, "##### bad param"));
    EXPECT_EQ(CVXMediaTransMng::_putData(nullptr, bytes.data(), 26), -1);
    EXPECT_TRUE(records().empty());
}

TEST_F(RxMediaTrans, NoReceiverWithoutTheStationAddress)
{
    vxtest::LogCapture log;
    EXPECT_EQ(m_trans->CreateReceiver(0, "192.168.218.10", 40005, 57180, nullptr), 0);
    EXPECT_EQ(m_trans->CreateReceiver_24G(0, "192.168.219.10", 40006, 40006, nullptr), 0);
    // The expected text has an empty destination address with just its port filled in, which is
    // the state that makes both create calls return 0.
    EXPECT_TRUE(
        log.contains("sys.mediatransmng", log4cplus::ERROR_LOG_LEVEL,
                     "CreateReceiver_24G:: stSrcAddr[192.168.219.10:0], stDstAddr[:40006]"));
}

TEST_F(RxMediaTrans, BroadcastControlsReachTheBroadcastReceiver)
{
    vxtest::LogCapture log;
    EXPECT_EQ(m_trans->StartBroadcastReciever("AABBCCDDEEFF"), 1);
    EXPECT_EQ(m_trans->StopBroadcastReciever("AABBCCDDEEFF"), 1);
    EXPECT_EQ(m_trans->BroacastRecieverClear(), 1);
    // The start value 7 differs from the expected 0, so the check proves that the call really
    // wrote the output.
    int8_t signal = 7;
    EXPECT_EQ(m_trans->GetRadiotapSignal(&signal), 1);
    EXPECT_EQ(signal, 0) << "the receiver's figure before any frame";
}

// The catch history keeps the last 2000 pieces by their sequence, each with its piece index; a
// piece too short for those fields, an H.265 slice and a call without manager are refused.
TEST_F(RxMediaTrans, CatchHistoryKeepsTheLastPiecesBySequence)
{
    // Builds a piece with its 16-bit index at offset 6 and hands it to the static catch callback,
    // whose result it returns.
    auto catchPiece = [this](uint32_t sequence, uint16_t index) {
        Bytes bytes = normalDatagram(sequence);
        ByteWriter<uint16_t, 2>::WriteLittleEndian(bytes.data() + 6, index);
        return CVXMediaTransMng::_catchFrameCb(bytes.data(), unsigned(bytes.size()), m_trans);
    };
    // One piece more than the history holds, so exactly sequence 1 has to leave. The index is
    // three times the sequence, which makes it 6003 for the last piece and still fits 16 bits.
    for (uint32_t sequence = 1; sequence <= CVXPieceCatch::kMaxEntries + 1; ++sequence)
        ASSERT_EQ(catchPiece(sequence, uint16_t(sequence * 3)), 0);
    EXPECT_EQ(catchPiece(2001, 7), 0) << "a sequence held keeps its first piece";
    EXPECT_EQ(m_trans->GetFramePieceFromCatch(1), nullptr) << "the oldest went";
    std::shared_ptr<FramePieceData> piece = m_trans->GetFramePieceFromCatch(2001);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->u16PieceIndex, 6003);
    Bytes expected = normalDatagram(2001);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(expected.data() + 6, 6003);
    EXPECT_EQ(Bytes(piece->data.get(), piece->data.get() + piece->u32Length), expected);
    // Sequence 2 is now the oldest one held. Its presence shows that the repeated 2001 did not
    // push out a second entry.
    EXPECT_NE(m_trans->GetFramePieceFromCatch(2), nullptr);
    EXPECT_EQ(m_trans->GetFramePieceFromCatch(2002), nullptr);

    vxtest::LogCapture log;
    // One byte below the minimum length, to test the limit itself.
    Bytes shortPiece(CVXPieceCatch::kMinLength - 1, 0);
    EXPECT_EQ(
        CVXMediaTransMng::_catchFrameCb(shortPiece.data(), unsigned(shortPiece.size()), m_trans),
        -1);
    EXPECT_FALSE(log.find("sys.mediatransmng", "Failed, parameter error").empty());
    EXPECT_EQ(CVXMediaTransMng::_catchFrameCb(expected.data(), 26, nullptr), -1);
    EXPECT_FALSE(log.find("sys.mediatransmng", "bad param").empty());
    m_trans->SetStreamType(1);
    EXPECT_EQ(catchPiece(3000, 1), -1);
    EXPECT_EQ(m_trans->GetFramePieceFromCatch(3000), nullptr);
}

TEST(RxMediaTransLife, CleanUpReleasesWhatInitMade)
{
    ASSERT_EQ(CVXAVBufMng::instance()->Init(), 1);
    CVXMediaTransMng* trans = CVXMediaTransMng::instance();
    vxtest::LogCapture log;
    // Cleaning up a manager that is not initialised still returns 1; the log line is the only sign
    // that there was nothing to do.
    EXPECT_EQ(trans->CleanUp(), 1);
    EXPECT_FALSE(log.find("sys.mediatransmng", "not inited").empty());
    EXPECT_EQ(trans->Init(), 1);
    EXPECT_EQ(trans->Init(), 1) << "already inited";
    // Emptied so that the lines looked for below can come only from the next CleanUp. That single
    // call releases everything although Init ran twice: the calls are not counted.
    log.clear();
    EXPECT_EQ(trans->CleanUp(), 1);
    EXPECT_FALSE(log.find("sys.mediatrans", "mediatrans deinit successed!!").empty());
    EXPECT_FALSE(log.find("sys.mediatransmng", "VXNetCfgMng CleanUp OK").empty());
    CVXAVBufMng::instance()->CleanUp();
}

}  // namespace
