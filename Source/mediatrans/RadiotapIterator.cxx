#include "RadiotapIterator.h"

#include "ByteIO.h"

#include <algorithm>
#include <cerrno>

namespace {

// Alignment and size of every field of the radiotap namespace, by field index, as the radiotap
// standard defines them. Field 18 has no size known here (alignment 0).
const RadiotapFieldShape kRadiotapFields[] = {
    {8, 8},   // 0 TSFT
    {1, 1},   // 1 flags
    {1, 1},   // 2 rate
    {2, 4},   // 3 channel
    {2, 2},   // 4 FHSS
    {1, 1},   // 5 antenna signal, dBm
    {1, 1},   // 6 antenna noise, dBm
    {2, 2},   // 7 lock quality
    {2, 2},   // 8 transmit attenuation
    {2, 2},   // 9 transmit attenuation, dB
    {1, 1},   // 10 transmit power, dBm
    {1, 1},   // 11 antenna
    {1, 1},   // 12 antenna signal, dB
    {1, 1},   // 13 antenna noise, dB
    {2, 2},   // 14 receive flags
    {2, 2},   // 15 transmit flags
    {1, 1},   // 16 RTS retries
    {1, 1},   // 17 data retries
    {0, 0},   // 18 not sized here
    {1, 3},   // 19 MCS
    {4, 8},   // 20 A-MPDU status
    {2, 12},  // 21 VHT
    {8, 12},  // 22 timestamp
};
const RadiotapNamespace kRadiotapNamespace = {
    kRadiotapFields, static_cast<int>(sizeof(kRadiotapFields) / sizeof(kRadiotapFields[0])), 0, 0};

constexpr size_t kFixedSize = 8;  // version, padding, length, first present word
constexpr size_t kPresentWordSize = 4;
constexpr uint32_t kExtBit = 1u << RADIOTAP_EXT;
constexpr size_t kVendorItemSize = 6;  // OUI (3), sub-namespace (1), data length (2, LE)
constexpr int kBitsPerWord = 32;

uint32_t presentWordAt(const uint8_t* header, size_t offset)
{
    return ByteReader<uint32_t, 4>::ReadLittleEndian(header + offset);
}

const RadiotapNamespace* findVendorNamespace(const RadiotapVendorNamespaces* table, uint32_t oui,
                                             uint8_t subNamespace)
{
    if (table == nullptr || table->pNamespaces == nullptr)
        return nullptr;
    for (int i = 0; i < table->s32Count; ++i) {
        const RadiotapNamespace& candidate = table->pNamespaces[i];
        if (candidate.u32Oui == oui && candidate.u8SubNamespace == subNamespace)
            return &candidate;
    }
    return nullptr;
}

void nextBit(RadiotapIterator* it)
{
    it->presentBits >>= 1;
    ++it->fieldIndex;
}

}  // namespace

int ieee80211_radiotap_iterator_init(RadiotapIterator* iterator, const uint8_t* header,
                                     size_t capturedLength,
                                     const RadiotapVendorNamespaces* vendorNamespaces)
{
    if (iterator == nullptr || header == nullptr || capturedLength < kFixedSize || header[0] != 0)
        return -EINVAL;
    const size_t maxLength = ByteReader<uint16_t, 2>::ReadLittleEndian(header + 2);
    if (maxLength < kFixedSize || maxLength > capturedLength)
        return -EINVAL;

    // Further present words follow while bit 31 is set; all of them lie inside the header, and
    // the first field starts after the last one.
    size_t lastWord = kFixedSize - kPresentWordSize;
    while (presentWordAt(header, lastWord) & kExtBit) {
        lastWord += kPresentWordSize;
        if (lastWord + kPresentWordSize > maxLength)
            return -EINVAL;
    }

    *iterator = RadiotapIterator{};
    iterator->header = header;
    iterator->vendorNamespaces = vendorNamespaces;
    iterator->maxLength = maxLength;
    iterator->readPos = lastWord + kPresentWordSize;
    iterator->namespaceDataEnd = maxLength;
    iterator->nextPresentWord = kFixedSize;
    iterator->presentBits = presentWordAt(header, kFixedSize - kPresentWordSize);
    iterator->fieldIndex = 0;
    iterator->currentNamespace = &kRadiotapNamespace;
    iterator->isRadiotapNamespace = true;
    return 0;
}

int ieee80211_radiotap_iterator_next(RadiotapIterator* iterator)
{
    RadiotapIterator* it = iterator;
    if (it == nullptr || it->header == nullptr)
        return -EINVAL;
    for (;;) {
        const int bit = it->fieldIndex % kBitsPerWord;
        if ((it->presentBits & 1) == 0) {
            if (bit == RADIOTAP_EXT)
                return -ENOENT;
            nextBit(it);
            continue;
        }

        size_t align;
        size_t size;
        switch (bit) {
            case RADIOTAP_RADIOTAP_NAMESPACE:
            case RADIOTAP_EXT:
                align = 1;
                size = 0;
                break;
            case RADIOTAP_VENDOR_NAMESPACE:
                align = 2;
                size = kVendorItemSize;
                break;
            default: {
                const RadiotapNamespace* ns = it->currentNamespace;
                const bool inTable =
                    ns != nullptr && ns->pFields != nullptr && it->fieldIndex < ns->s32FieldCount;
                if (!inTable && ns != nullptr && it->isRadiotapNamespace)
                    return -ENOENT;  // a radiotap field newer than this parser
                if (!inTable || ns->pFields[it->fieldIndex].u8Align == 0) {
                    // Not sizeable: nothing more of this namespace can be read.
                    it->readPos = it->namespaceDataEnd;
                    it->currentNamespace = nullptr;
                    nextBit(it);
                    continue;
                }
                align = ns->pFields[it->fieldIndex].u8Align;
                size = ns->pFields[it->fieldIndex].u8Size;
                break;
            }
        }

        // Alignment counts from the header's first byte, whatever the buffer's address.
        it->readPos = (it->readPos + align - 1) / align * align;
        if (it->readPos + size > it->maxLength)
            return -EINVAL;

        bool unknownVendor = false;
        if (bit == RADIOTAP_VENDOR_NAMESPACE) {
            const uint8_t* item = it->header + it->readPos;
            const uint32_t oui = ByteReader<uint32_t, 3>::ReadBigEndian(item);
            const size_t dataLength = ByteReader<uint16_t, 2>::ReadLittleEndian(item + 4);
            it->namespaceDataEnd = it->readPos + kVendorItemSize + dataLength;
            if (it->namespaceDataEnd > it->maxLength)
                return -EINVAL;
            it->currentNamespace = findVendorNamespace(it->vendorNamespaces, oui, item[3]);
            if (it->currentNamespace == nullptr) {
                // Returned whole, item and data, and read past.
                unknownVendor = true;
                size += dataLength;
            }
        }

        it->thisFieldIndex = it->fieldIndex;
        it->thisField = it->header + it->readPos;
        it->thisFieldSize = size;
        it->readPos += size;

        switch (bit) {
            case RADIOTAP_VENDOR_NAMESPACE:
                it->restartIndexAtNextWord = true;
                it->isRadiotapNamespace = false;
                nextBit(it);
                if (unknownVendor)
                    return 0;
                continue;
            case RADIOTAP_RADIOTAP_NAMESPACE:
                // The radiotap fields go on after the whole of a vendor namespace's data.
                if (!it->isRadiotapNamespace)
                    it->readPos = std::max(it->readPos, it->namespaceDataEnd);
                it->restartIndexAtNextWord = true;
                it->isRadiotapNamespace = true;
                it->currentNamespace = &kRadiotapNamespace;
                it->namespaceDataEnd = it->maxLength;
                nextBit(it);
                continue;
            case RADIOTAP_EXT:
                // Initialisation saw that every further present word lies inside the header.
                if (it->nextPresentWord + kPresentWordSize > it->maxLength)
                    return -EINVAL;
                it->presentBits = presentWordAt(it->header, it->nextPresentWord);
                it->nextPresentWord += kPresentWordSize;
                it->fieldIndex = it->restartIndexAtNextWord ? 0 : it->fieldIndex + 1;
                it->restartIndexAtNextWord = false;
                continue;
            default:
                nextBit(it);
                return 0;
        }
    }
}
