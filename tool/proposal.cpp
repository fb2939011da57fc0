#include "tool/proposal.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/ipmask.h"
#include "common/text.h"
#include "tool/mkgroupUnit.h"

namespace zendra {
namespace {

struct Range {
    std::uint32_t low;
    std::uint32_t high;  // inclusive
};

struct CandidateFamily {
    std::u16string_view prefix;
    std::optional<Range> second_part;  // none: the prefix holds the first two parts
    Range third_part;
    int tries;
};

constexpr CandidateFamily families[] = {
    {u"10.", Range{150, 199}, Range{0, 252}, 500},
    {u"172.", Range{16, 22}, Range{0, 252}, 500},
    {u"192.168.", std::nullopt, Range{0, 252}, 200},
};

std::uint32_t draw(RandomGenerator& random, Range range) {
    return range.low + random.random(range.high + 1 - range.low);
}

// The second part is drawn before the third.
std::u16string build_candidate(const CandidateFamily& family, RandomGenerator& random) {
    std::u16string candidate(family.prefix);
    if (family.second_part) candidate += to_u16(draw(random, *family.second_part)) + u".";
    candidate += to_u16(draw(random, family.third_part)) + u".0";
    return candidate;
}

// The pairs' ranges, each read once and in list order: an unreadable adapter text raises
// the error that its first overlap test would, whatever pair came before it.
std::vector<ip_range> pair_ranges(const AdapterPairs& pairs) {
    std::vector<ip_range> ranges;
    ranges.reserve(pairs.addresses.size());
    for (std::size_t k = 0; k < pairs.addresses.size(); ++k)
        ranges.push_back(range_of(pairs.addresses[k], pairs.masks[k]));
    return ranges;
}

bool overlaps_no_pair(const std::vector<ip_range>& pairs, const std::u16string& candidate) {
    const ip_range range = range_of(candidate, candidate_mask);
    return std::none_of(pairs.begin(), pairs.end(),
                        [&](const ip_range& pair) { return ranges_overlap(pair, range); });
}

}  // namespace

AdapterPairs adapter_pairs(const TIPInfo& info) {
    AdapterPairs pairs;
    for (std::int32_t a = 0; a < info.MaxAdapters(); ++a) {
        const TAdapter& adapter = info.Adapters(a);
        for (std::int32_t i = 0; i < adapter.MaxIPAddresses(); ++i) {
            pairs.addresses.push_back(adapter.IPAddresses(i).Address());
            pairs.masks.push_back(adapter.IPAddresses(i).Netmask());
        }
    }
    return pairs;
}

std::u16string propose_range(const AdapterPairs& pairs, RandomGenerator& random) {
    random.randomize();
    const std::vector<ip_range> ranges = pair_ranges(pairs);
    // One flag for the whole search: a family starts only while nothing has been found.
    bool found = false;
    std::u16string candidate;
    for (const CandidateFamily& family : families) {
        for (int tries = 0; !found && tries < family.tries; ++tries) {
            candidate = build_candidate(family, random);
            found = overlaps_no_pair(ranges, candidate);
        }
    }
    return candidate;
}

void Tmkgroupfrm::FormCreate() {
    const AdapterPairs pairs = adapter_pairs(TIPInfo(adapters_));
    window_.set_text(platform::MkgroupField::Edit5, propose_range(pairs, random_));
}

}  // namespace zendra
