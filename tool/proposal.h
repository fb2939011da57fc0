// The proposal of a free private /24 range for a new network: random networks from three
// private blocks, until one overlaps none of the computer's own ranges.
#pragma once

#include <string>
#include <vector>

#include "tool/IPInfo.h"
#include "tool/random_generator.h"

namespace zendra {

// The computer's ranges: pair k is (addresses[k], masks[k]), one pair per address entry
// of every adapter, duplicates and "0.0.0.0" entries included.
struct AdapterPairs {
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> masks;
};

AdapterPairs adapter_pairs(const TIPInfo& info);

// The mask every candidate is tested with.
inline constexpr std::u16string_view candidate_mask = u"255.255.255.0";

// Seeds `random` once, then draws candidates from 10.150-199.x.0 (at most 500 tries),
// 172.16-22.x.0 (500) and 192.168.x.0 (200), x from 0 to 252. Returns the first candidate
// that overlaps no pair, or the last one tried when every one overlaps.
std::u16string propose_range(const AdapterPairs& pairs, RandomGenerator& random);

}  // namespace zendra
