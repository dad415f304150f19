#include "RadiotapIterator.h"

#include "MediatransSamples.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using samples::Bytes;

// One field as the iterator returned it: index, offset from the header's start, size.
struct Field {
    int index;
    size_t offset;
    size_t size;
    bool operator==(const Field& other) const
    {
        return index == other.index && offset == other.offset && size == other.size;
    }
};

std::ostream& operator<<(std::ostream& out, const Field& field)
{
    return out << "{" << field.index << " at " << field.offset << ", " << field.size << "}";
}

// The walk over one header: the fields returned and the result that ended it.
struct Walk {
    int initResult = 0;
    std::vector<Field> fields;
    int endResult = 0;
};

// Walks a header held in a buffer of exactly its bytes, so that a read past them shows under
// AddressSanitizer.
Walk walk(const Bytes& bytes, const RadiotapVendorNamespaces* vendors = nullptr)
{
    Walk result;
    RadiotapIterator it;
    result.initResult = ieee80211_radiotap_iterator_init(&it, bytes.data(), bytes.size(), vendors);
    if (result.initResult != 0)
        return result;
    int status;
    while ((status = ieee80211_radiotap_iterator_next(&it)) == 0) {
        result.fields.push_back({it.thisFieldIndex,
                                 static_cast<size_t>(it.thisField - bytes.data()),
                                 it.thisFieldSize});
    }
    result.endResult = status;
    return result;
}

TEST(RadiotapIterator, InjectedHeaderHasTransmitFlagsAndVht)
{
    const RadiotapHeader_ header;
    const auto* first = reinterpret_cast<const uint8_t*>(&header);
    Walk result = walk(Bytes(first, first + sizeof(header)));
    ASSERT_EQ(result.initResult, 0);
    EXPECT_EQ(result.fields,
              (std::vector<Field>{{RADIOTAP_TX_FLAGS, 8, 2}, {RADIOTAP_VHT, 10, 12}}));
    EXPECT_EQ(result.endResult, -ENOENT);
}

TEST(RadiotapIterator, CapturedHeaderGivesEveryAntennaInItsAlignedPlace)
{
    Walk result = walk(samples::capturedRadiotap());
    ASSERT_EQ(result.initResult, 0);
    EXPECT_EQ(result.fields, (std::vector<Field>{
                                 {RADIOTAP_TSFT, 16, 8},
                                 {RADIOTAP_FLAGS, 24, 1},
                                 {RADIOTAP_RATE, 25, 1},
                                 {RADIOTAP_CHANNEL, 26, 4},
                                 {RADIOTAP_DBM_ANTSIGNAL, 30, 1},
                                 {RADIOTAP_RX_FLAGS, 32, 2},
                                 {RADIOTAP_DBM_ANTSIGNAL, 34, 1},
                                 {RADIOTAP_ANTENNA, 35, 1},
                                 {RADIOTAP_DBM_ANTSIGNAL, 36, 1},
                                 {RADIOTAP_ANTENNA, 37, 1},
                             }));
    EXPECT_EQ(result.endResult, -ENOENT);
}

TEST(RadiotapIterator, FieldValuesAreReadFromTheCapturedBytes)
{
    Bytes bytes = samples::capturedRadiotap();
    RadiotapIterator it;
    ASSERT_EQ(ieee80211_radiotap_iterator_init(&it, bytes.data(), bytes.size(), nullptr), 0);
    std::vector<int> signals;
    while (ieee80211_radiotap_iterator_next(&it) == 0) {
        EXPECT_TRUE(it.isRadiotapNamespace);
        if (it.thisFieldIndex == RADIOTAP_DBM_ANTSIGNAL)
            signals.push_back(static_cast<int8_t>(it.thisField[0]));
    }
    EXPECT_EQ(signals, (std::vector<int>{-60, -62, -58}));
}

// The alignment counts from the header's start, not from the buffer's address.
TEST(RadiotapIterator, AlignmentCountsFromTheHeaderStart)
{
    Bytes bytes = samples::capturedRadiotap();
    Bytes shifted(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
    RadiotapIterator it;
    ASSERT_EQ(ieee80211_radiotap_iterator_init(&it, shifted.data() + 1, bytes.size(), nullptr), 0);
    ASSERT_EQ(ieee80211_radiotap_iterator_next(&it), 0);
    EXPECT_EQ(it.thisField - (shifted.data() + 1), 16);
}

TEST(RadiotapIterator, UnsizedFieldSkipsTheRestOfTheRadiotapData)
{
    // flags, field 18 and MCS announced: flags, then nothing more.
    Walk result = walk({0x00, 0x00, 0x0c, 0x00, 0x02, 0x00, 0x0c, 0x00, 0x10, 0xaa, 0xbb, 0xcc});
    ASSERT_EQ(result.initResult, 0);
    EXPECT_EQ(result.fields, (std::vector<Field>{{RADIOTAP_FLAGS, 8, 1}}));
    EXPECT_EQ(result.endResult, -ENOENT);
}

TEST(RadiotapIterator, RadiotapFieldBeyondTheTableEndsTheWalk)
{
    // flags, rate, field 23 and field 24 announced.
    Walk result = walk({0x00, 0x00, 0x0a, 0x00, 0x06, 0x00, 0x80, 0x01, 0x10, 0x0c});
    ASSERT_EQ(result.initResult, 0);
    EXPECT_EQ(result.fields, (std::vector<Field>{{RADIOTAP_FLAGS, 8, 1}, {RADIOTAP_RATE, 9, 1}}));
    EXPECT_EQ(result.endResult, -ENOENT);
}

TEST(RadiotapIterator, UnregisteredVendorNamespaceIsReturnedWholeOnce)
{
    Walk result = walk(samples::vendorRadiotap());
    ASSERT_EQ(result.initResult, 0);
    EXPECT_EQ(result.fields, (std::vector<Field>{{RADIOTAP_FLAGS, 16, 1},
                                                 {RADIOTAP_VENDOR_NAMESPACE, 18, 10},
                                                 {RADIOTAP_DBM_ANTSIGNAL, 28, 1}}));
    EXPECT_EQ(result.endResult, -ENOENT);
}

TEST(RadiotapIterator, RegisteredVendorNamespaceYieldsItsOwnFields)
{
    const RadiotapFieldShape vendorFields[] = {{2, 2}};
    const RadiotapNamespace vendor = {vendorFields, 1, 0x001122, 3};
    const RadiotapVendorNamespaces vendors = {&vendor, 1};
    Bytes bytes = samples::vendorRadiotap();
    RadiotapIterator it;
    ASSERT_EQ(ieee80211_radiotap_iterator_init(&it, bytes.data(), bytes.size(), &vendors), 0);
    ASSERT_EQ(ieee80211_radiotap_iterator_next(&it), 0);
    EXPECT_EQ(it.thisFieldIndex, RADIOTAP_FLAGS);
    ASSERT_EQ(ieee80211_radiotap_iterator_next(&it), 0);
    EXPECT_EQ(it.thisFieldIndex, 0);
    EXPECT_FALSE(it.isRadiotapNamespace);
    EXPECT_EQ(it.currentNamespace, &vendor);
    EXPECT_EQ(it.thisField - bytes.data(), 24);
    EXPECT_EQ(it.thisFieldSize, 2u);
    // The radiotap fields go on after the vendor data, whatever of it the table covered.
    ASSERT_EQ(ieee80211_radiotap_iterator_next(&it), 0);
    EXPECT_EQ(it.thisFieldIndex, RADIOTAP_DBM_ANTSIGNAL);
    EXPECT_TRUE(it.isRadiotapNamespace);
    EXPECT_EQ(it.thisField - bytes.data(), 28);
    EXPECT_EQ(ieee80211_radiotap_iterator_next(&it), -ENOENT);
}

// A header the iterator must refuse, and how far it gets before it does.
struct MalformedCase {
    std::string name;
    Bytes bytes;
    int initResult;
    size_t fieldsBefore;  // fields returned before the refusal (when init succeeds)
};

void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.name;
}

class MalformedHeader : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedHeader, IsRefused)
{
    const MalformedCase& c = GetParam();
    Walk result = walk(c.bytes);
    EXPECT_EQ(result.initResult, c.initResult);
    if (c.initResult == 0) {
        EXPECT_EQ(result.fields.size(), c.fieldsBefore);
        EXPECT_EQ(result.endResult, -EINVAL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RadiotapIterator, MalformedHeader,
    testing::Values(
        MalformedCase{"SevenBytesCaptured", {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}, -EINVAL, 0},
        MalformedCase{"VersionOne", {0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}, -EINVAL, 0},
        MalformedCase{
            "LengthPastTheCapture", {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}, -EINVAL, 0},
        MalformedCase{"LengthShorterThanThePresentWord",
                      {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
                      -EINVAL,
                      0},
        MalformedCase{"PresentWordsPastTheLength",
                      {0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00,
                       0x00, 0x00, 0x00},
                      -EINVAL,
                      0},
        MalformedCase{"PresentWordsPastTheCapture",
                      {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x80},
                      -EINVAL,
                      0},
        MalformedCase{"FieldPastTheLength",
                      {0x00, 0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                      0,
                      0},
        MalformedCase{
            "AlignmentPastTheLength", {0x00, 0x00, 0x09, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x10}, 0, 1},
        MalformedCase{"VendorItemPastTheLength",
                      {0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x11, 0x22, 0x03},
                      0,
                      0},
        MalformedCase{
            "VendorDataPastTheLength",
            {0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x11, 0x22, 0x03, 0x0a, 0x00},
            0,
            0},
        MalformedCase{
            "SecondAntennaPastTheLength",
            {0x00, 0x00, 0x0d, 0x00, 0x20, 0x00, 0x00, 0xa0, 0x20, 0x00, 0x00, 0x00, 0xc4},
            0,
            1}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

}  // namespace
