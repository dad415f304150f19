#ifndef VX_TEST_CHANNEL_LIST_H
#define VX_TEST_CHANNEL_LIST_H

// A channel list record of a country (two letters, "CN" unless given) with the channels given,
// as the factory parameters hold one; at most the record's 28 channels are kept.

#include "vx_chnlist.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vxtest {

inline vx_chnlist_info_t channelList(const char* country, const std::vector<int32_t>& channels)
{
    vx_chnlist_info_t list = {};
    memcpy(list.country, country, std::min(strlen(country), sizeof(list.country)));
    const size_t kept = std::min(channels.size(), sizeof(list.chnlist) / sizeof(list.chnlist[0]));
    list.chnum = int32_t(kept);
    std::copy(channels.begin(), channels.begin() + std::ptrdiff_t(kept), list.chnlist);
    return list;
}

inline vx_chnlist_info_t channelList(const std::vector<int32_t>& channels)
{
    return channelList("CN", channels);
}

}  // namespace vxtest

#endif
