#ifndef VX_RADIOTAP_ITERATOR_H
#define VX_RADIOTAP_ITERATOR_H

#include <cstddef>
#include <cstdint>

// Walks the fields of the radiotap header in front of a captured 802.11 frame.
//
// A radiotap header is: version (1 byte, 0), padding (1), its own total length (2, LE), one or
// more 32-bit present words (LE; bit 31 of a word says another word follows), then the data of
// every field whose present bit is set, in bit order, each at the next multiple of its
// alignment counted from the header's first byte. Bit 29 of a present word switches (back) to
// the radiotap namespace, bit 30 enters a vendor namespace (a 6-byte item: OUI, sub-namespace,
// LE length of the vendor data); the field index restarts at 0 in the word after such a switch.
//
// The iterator reads byte by byte (no alignment of the buffer is assumed) and never outside the
// header's own length, which must lie within the captured bytes: a header whose lengths,
// alignment padding or present words run past it is refused (-EINVAL), never read beyond.
// Multi-byte field values are little-endian; read them with ByteReader.

// Alignment and size in bytes of one field of a namespace. Alignment 0: a field whose size is
// not known here; the rest of its namespace's data is skipped.
struct RadiotapFieldShape {
    uint8_t u8Align;
    uint8_t u8Size;
};

// The field table of one namespace; a vendor namespace is found by its OUI (first byte most
// significant) and sub-namespace.
struct RadiotapNamespace {
    const RadiotapFieldShape* pFields;  // indexed by the field index within the namespace
    int s32FieldCount;
    uint32_t u32Oui;
    uint8_t u8SubNamespace;
};

struct RadiotapVendorNamespaces {
    const RadiotapNamespace* pNamespaces;
    int s32Count;
};

// Field indexes of the radiotap namespace, and the three special bits of every present word.
enum RadiotapField {
    RADIOTAP_TSFT = 0,
    RADIOTAP_FLAGS = 1,
    RADIOTAP_RATE = 2,
    RADIOTAP_CHANNEL = 3,
    RADIOTAP_FHSS = 4,
    RADIOTAP_DBM_ANTSIGNAL = 5,
    RADIOTAP_DBM_ANTNOISE = 6,
    RADIOTAP_LOCK_QUALITY = 7,
    RADIOTAP_TX_ATTENUATION = 8,
    RADIOTAP_DB_TX_ATTENUATION = 9,
    RADIOTAP_DBM_TX_POWER = 10,
    RADIOTAP_ANTENNA = 11,
    RADIOTAP_DB_ANTSIGNAL = 12,
    RADIOTAP_DB_ANTNOISE = 13,
    RADIOTAP_RX_FLAGS = 14,
    RADIOTAP_TX_FLAGS = 15,
    RADIOTAP_RTS_RETRIES = 16,
    RADIOTAP_DATA_RETRIES = 17,
    RADIOTAP_UNSIZED = 18,
    RADIOTAP_MCS = 19,
    RADIOTAP_AMPDU_STATUS = 20,
    RADIOTAP_VHT = 21,
    RADIOTAP_TIMESTAMP = 22,
    RADIOTAP_RADIOTAP_NAMESPACE = 29,
    RADIOTAP_VENDOR_NAMESPACE = 30,
    RADIOTAP_EXT = 31,
};

struct RadiotapIterator {
    // The field the last successful next() returned: its index within its namespace, its bytes
    // (inside the header) and their count. Index 30 is a vendor namespace nobody registered,
    // returned whole: its 6-byte item followed by its vendor data.
    int thisFieldIndex;
    const uint8_t* thisField;
    size_t thisFieldSize;
    // Whether that field belongs to the radiotap namespace, and the namespace it belongs to
    // (null: a vendor namespace without a table).
    bool isRadiotapNamespace;
    const RadiotapNamespace* currentNamespace;

    // Walk state; offsets count from the header's first byte.
    const uint8_t* header;
    const RadiotapVendorNamespaces* vendorNamespaces;
    size_t maxLength;         // the header's own length field
    size_t readPos;           // where the next field's data may start
    size_t namespaceDataEnd;  // end of the current namespace's data
    size_t nextPresentWord;   // the present word that bit 31 loads next
    uint32_t presentBits;     // the bits of the current present word not yet looked at
    int fieldIndex;           // index of the lowest bit of presentBits
    bool restartIndexAtNextWord;
};

// Prepares an iterator over the radiotap header at the start of a captured frame of
// capturedLength bytes; vendorNamespaces may be null. Returns 0, or -EINVAL when fewer than 8
// bytes were captured, the version is not 0, the header's length is below 8 or beyond the
// captured bytes, or its present words run past its length.
int ieee80211_radiotap_iterator_init(RadiotapIterator* iterator, const uint8_t* header,
                                     size_t capturedLength,
                                     const RadiotapVendorNamespaces* vendorNamespaces);

// Moves to the next present field. Returns 0 with the field in thisField*, -ENOENT when no field
// is left (or at a radiotap field index this parser does not know, 23 and above), or -EINVAL
// when a field or vendor item runs past the header's length.
int ieee80211_radiotap_iterator_next(RadiotapIterator* iterator);

#endif
