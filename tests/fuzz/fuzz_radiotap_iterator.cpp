// Walks the radiotap header of an arbitrary captured frame, without and with a registered
// vendor namespace: the iterator must end (0 fields or more, then -ENOENT or -EINVAL) and every
// field it returns must lie inside the header's own length.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "MediatransSamples.h"
#include "RadiotapIterator.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The vendor namespace the second walk knows: OUI 00:11:22, sub-namespace 3, three fields.
const RadiotapFieldShape kVendorFields[] = {{2, 2}, {0, 0}, {4, 8}};
const RadiotapNamespace kVendor = {kVendorFields, 3, 0x001122, 3};
const RadiotapVendorNamespaces kVendors = {&kVendor, 1};

void walk(const uint8_t* data, size_t size, const RadiotapVendorNamespaces* vendors)
{
    RadiotapIterator it;
    if (ieee80211_radiotap_iterator_init(&it, data, size, vendors) != 0)
        return;
    vxfuzz::require(it.maxLength <= size, "the header's length lies inside the input");
    while (ieee80211_radiotap_iterator_next(&it) == 0) {
        vxfuzz::require(
            it.thisField >= data && it.thisField + it.thisFieldSize <= data + it.maxLength,
            "a field lies inside the header");
    }
}

std::string littleEndian32(uint32_t value)
{
    uint8_t bytes[4];
    ByteWriter<uint32_t, 4>::WriteLittleEndian(bytes, value);
    return std::string(bytes, bytes + sizeof(bytes));
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    for (const samples::NamedBytes& seed : samples::radiotapSeeds())
        seeds.add(seed.name, std::string(seed.bytes.begin(), seed.bytes.end()));
    // Present words that switch namespaces and ask for a further word.
    const uint32_t radiotapNamespace = 1u << RADIOTAP_RADIOTAP_NAMESPACE;
    const uint32_t vendorNamespace = 1u << RADIOTAP_VENDOR_NAMESPACE;
    const uint32_t ext = 1u << RADIOTAP_EXT;
    for (uint32_t present :
         {radiotapNamespace, vendorNamespace, ext, radiotapNamespace | ext, vendorNamespace | ext})
        seeds.word(littleEndian32(present));
    // The known vendor's OUI and sub-namespace, as a vendor item starts.
    uint8_t vendorItem[4];
    ByteWriter<uint32_t, 3>::WriteBigEndian(vendorItem, kVendor.u32Oui);
    vendorItem[3] = kVendor.u8SubNamespace;
    seeds.word(std::string(vendorItem, vendorItem + sizeof(vendorItem)));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    walk(data, size, nullptr);
    walk(data, size, &kVendors);
    return 0;
}
