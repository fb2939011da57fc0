// The address arithmetic as it was first written: masks applied to texts of bits, one
// text per part, and ranges compared through the texts' signed values. The shipped unit
// (common/ipmask.*) computes the same on integers; this literal version stays with the
// tests as the yardstick that the equivalence table holds the shipped one to, so that any
// drift in results or error texts fails a test. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zendra::ipmask_reference {

// The four parts of a dotted text in text order, or their bit numbers.
struct ipquad {
    std::int32_t octet1 = 0;
    std::int32_t octet2 = 0;
    std::int32_t octet3 = 0;
    std::int32_t octet4 = 0;
    bool operator==(const ipquad&) const = default;
};

// Part by part over bit texts: address AND mask, and address OR NOT mask.
std::u16string network_address(std::u16string_view address, std::u16string_view mask);
std::u16string broadcast_address(std::u16string_view address, std::u16string_view mask);

// The four network and broadcast texts, compared by `ip_between`.
bool nets_overlap(std::u16string_view address1, std::u16string_view mask1,
                  std::u16string_view address2, std::u16string_view mask2);

// Parts between the first three dots, and everything after the third dot, each read as
// an integer in that order. A text with fewer than three dots raises ConvertError naming
// the whole text.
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

}  // namespace zendra::ipmask_reference
