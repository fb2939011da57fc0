// IPv4 arithmetic on dotted address texts, shared by both programs.
//
// Two choices shape the results beyond ordinary inputs, and peers rely on them:
//   - masks are applied to texts of bits, one text per part, so parts from 256 to 1023
//     give longer bit texts and odd but defined results;
//   - ranges are compared as signed 32-bit values, so a range whose network value is
//     positive and whose broadcast value is negative (a mask below 128.0.0.0) contains
//     nothing.
// Texts that are not integers where one is needed raise ConvertError; nothing is caught
// here.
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
// network and broadcast values as signed 32-bit numbers.
bool nets_overlap(std::u16string_view address1, std::u16string_view mask1,
                  std::u16string_view address2, std::u16string_view mask2);

// The building blocks of the operations above; not meant for other callers.
namespace detail {

// The four parts of a dotted text in text order, or their bit numbers.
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

// The parts of `split_ip`, each replaced by its base-2 digits read as a decimal number
// (192 becomes 11000000). A negative part or a part of 1024 or more raises ConvertError.
ipquad ip_bin_parts(std::u16string_view text);

// Base-2 digits of n without leading zeros ("0" for 0); a negative n gives its decimal
// text reversed.
std::u16string int_to_bin(std::int32_t n);

// The text with its 16-bit code units in reverse order.
std::u16string reverse_str(std::u16string_view text);

// a - (a div b) * b with the division truncated toward zero. A zero b raises Exception.
std::int32_t int_mod(std::int32_t a, std::int32_t b);

// Over the length of the mask bits: the address bit where the mask bit is 1, otherwise
// "0" (network) or "1" (broadcast). The address bit is read at every position, so an
// address bit text shorter than the mask's raises ConvertError.
std::u16string net_bits(std::u16string_view address_bits, std::u16string_view mask_bits);
std::u16string bcast_bits(std::u16string_view address_bits, std::u16string_view mask_bits);

// A text of "0"/"1" characters as decimal text.
std::u16string bin_to_dec(std::u16string_view bits);

// The four parts of `split_ip` combined modulo 2^32, read as a signed 32-bit value.
std::int32_t ip_value(std::u16string_view text);

// lo <= x <= hi as signed address values; hi is read only when lo <= x.
bool ip_between(std::u16string_view x, std::u16string_view lo, std::u16string_view hi);

}  // namespace detail
}  // namespace zendra
