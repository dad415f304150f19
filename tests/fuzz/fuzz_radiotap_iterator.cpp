// Walks the radiotap header of an arbitrary captured frame, without and with a registered
// vendor namespace: the iterator must end (0 fields or more, then -ENOENT or -EINVAL) and every
// field it returns must lie inside the header's own length.
#include "RadiotapIterator.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(const uint8_t* data, size_t size, const RadiotapVendorNamespaces* vendors)
{
    RadiotapIterator it;
    if (ieee80211_radiotap_iterator_init(&it, data, size, vendors) != 0)
        return;
    while (ieee80211_radiotap_iterator_next(&it) == 0) {
        if (it.thisField < data || it.thisField + it.thisFieldSize > data + it.maxLength ||
            it.maxLength > size)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const RadiotapFieldShape vendorFields[] = {{2, 2}, {0, 0}, {4, 8}};
    static const RadiotapNamespace vendor = {vendorFields, 3, 0x001122, 3};
    static const RadiotapVendorNamespaces vendors = {&vendor, 1};
    walk(data, size, nullptr);
    walk(data, size, &vendors);
    return 0;
}
