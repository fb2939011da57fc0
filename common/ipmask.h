// IPv4 arithmetic on dotted address texts, shared by both programs.
//
// Two choices shape the results beyond ordinary inputs, and peers rely on them:
//   - masks work as if applied to texts of bits, one text per part, so parts from 256 to
//     1023 give longer bit texts and odd but defined results;
//   - ranges are compared as signed 32-bit values, so a range whose network value is
//     positive and whose broadcast value is negative (a mask below 128.0.0.0) contains
//     nothing.
// Texts that are not integers where one is needed raise ConvertError; nothing is caught
// here. The bit texts are not built: the same results and errors come from integer
// arithmetic (the tool tests up to 1,200 candidate ranges against every adapter address),
// and a test holds it to a literal bit-text version over a large table of inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zendra {

// Dotted text to the 32-bit address form (first part in the most significant byte).
// The text is cut into items at dots and at characters U+0001..U+0020 (double quotes may
// group an item); anything other than exactly four items gives 0 without reading them.
// Items are not range-checked: a part outside 0..255 spills into its neighbour.
std::uint32_t ip_to_int(std::u16string_view text);

// The 32-bit address form as four decimal parts without leading zeros.
std::u16string int_to_ip(std::uint32_t value);

// Part by part: address AND mask, and address OR NOT mask, for parts 0..255.
std::u16string network_address(std::u16string_view address, std::u16string_view mask);
std::u16string broadcast_address(std::u16string_view address, std::u16string_view mask);

// True when the two (address, mask) ranges share at least one address, comparing
// network and broadcast values as signed 32-bit numbers. The same as `ranges_overlap` of
// the two `range_of`, the first read before the second.
bool nets_overlap(std::u16string_view address1, std::u16string_view mask1,
                  std::u16string_view address2, std::u16string_view mask2);

// A range as the overlap test sees it: the parts of its network and broadcast addresses
// combined into signed 32-bit values (a part above 255 spills into its neighbour).
struct ip_range {
    std::int32_t network = 0;
    std::int32_t broadcast = 0;
};

// The range of an address under a mask; fails as `network_address` does. For callers that
// test one range against many: each is read once.
ip_range range_of(std::u16string_view address, std::u16string_view mask);

// True when either range holds the other's network or broadcast value, in the signed
// comparison: a range whose network value is positive and whose broadcast value is
// negative holds nothing.
bool ranges_overlap(const ip_range& range1, const ip_range& range2);

// The building blocks of the operations above; not meant for other callers.
namespace detail {

// The four parts of a dotted text in text order.
struct ipquad {
    std::int32_t octet1 = 0;
    std::int32_t octet2 = 0;
    std::int32_t octet3 = 0;
    std::int32_t octet4 = 0;
    bool operator==(const ipquad&) const = default;
};

// Parts between the first three dots, and everything after the third dot, each read as
// an integer in that order. A text with fewer than three dots has no fourth part and
// raises ConvertError naming the whole text.
ipquad split_ip(std::u16string_view text);

// The network and broadcast parts of an address under a mask, each from 0 to 1023.
struct masked_range {
    ipquad network;
    ipquad broadcast;
};

// Both texts split, every part checked, then each part masked. A part is taken as a bit
// text of at least eight bits (nine or ten from 256 on), so:
//   - a negative part or one of 1024 or more raises ConvertError naming what its bit text
//     would have been (the decimal digits reversed for a negative part, "5-" for -5; the
//     base-2 digits for 1024 and more); address parts are checked before mask parts;
//   - a mask part with more bits than its address part raises ConvertError naming the
//     empty text, after both texts were checked;
//   - an address part with more bits than its mask part gives up its low bits: only as
//     many leading bits as the mask part has are masked (256 under 255 gives 128).
masked_range mask_range(std::u16string_view address, std::u16string_view mask);

// The four parts combined as a·2^24 + b·2^16 + c·2^8 + d modulo 2^32, read as a signed
// 32-bit value: parts above 255 spill into their neighbour, and every address from
// 128.0.0.0 up is negative.
std::int32_t signed_value(const ipquad& parts);

}  // namespace detail
}  // namespace zendra
