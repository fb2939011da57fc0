#include "common/tests/ipmask_reference.h"

#include <array>

#include "common/convert.h"
#include "common/errors.h"
#include "common/text.h"

namespace zendra::ipmask_reference {
namespace {

// Bit number as a bit text of at least eight characters, "0" added on the left.
std::u16string padded_bits(std::int32_t bit_number) {
    std::u16string digits = to_u16(bit_number);
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), u'0');
    return digits;
}

// One character of a bit text, read as an integer; a position past the end is the empty
// text, which is no integer.
std::int32_t bit_at(std::u16string_view bits, std::size_t i) {
    return str_to_int(i < bits.size() ? bits.substr(i, 1) : std::u16string_view{});
}

// Network or broadcast part bits: the address bit where the mask bit is 1, else `fill`.
// The address bit is read at every position of the mask, so a mask part with more bits
// than its address part fails even where the extra mask bits are 0.
std::u16string masked_bits(std::u16string_view address_bits, std::u16string_view mask_bits,
                           char16_t fill) {
    std::u16string result;
    for (std::size_t i = 0; i < mask_bits.size(); ++i) {
        const std::int32_t address_bit = bit_at(address_bits, i);
        if (bit_at(mask_bits, i) == 1) {
            result += to_u16(address_bit);
        } else {
            result.push_back(fill);
        }
    }
    return result;
}

using part_bits_fn = std::u16string (*)(std::u16string_view, std::u16string_view);

std::u16string apply_mask(std::u16string_view address, std::u16string_view mask,
                          part_bits_fn part_bits) {
    ipquad a = ip_bin_parts(address);
    ipquad m = ip_bin_parts(mask);
    const std::array<std::int32_t, 4> address_parts{a.octet1, a.octet2, a.octet3, a.octet4};
    const std::array<std::int32_t, 4> mask_parts{m.octet1, m.octet2, m.octet3, m.octet4};
    std::u16string result;
    for (std::size_t k = 0; k < 4; ++k) {
        if (k != 0) result.push_back(u'.');
        result += bin_to_dec(part_bits(padded_bits(address_parts[k]), padded_bits(mask_parts[k])));
    }
    return result;
}

}  // namespace

std::u16string network_address(std::u16string_view address, std::u16string_view mask) {
    return apply_mask(address, mask, net_bits);
}

std::u16string broadcast_address(std::u16string_view address, std::u16string_view mask) {
    return apply_mask(address, mask, bcast_bits);
}

bool nets_overlap(std::u16string_view address1, std::u16string_view mask1,
                  std::u16string_view address2, std::u16string_view mask2) {
    const std::u16string network1 = network_address(address1, mask1);
    const std::u16string broadcast1 = broadcast_address(address1, mask1);
    const std::u16string network2 = network_address(address2, mask2);
    const std::u16string broadcast2 = broadcast_address(address2, mask2);
    return ip_between(network2, network1, broadcast1) ||
           ip_between(broadcast2, network1, broadcast1) ||
           ip_between(network1, network2, broadcast2) ||
           ip_between(broadcast1, network2, broadcast2);
}

ipquad split_ip(std::u16string_view text) {
    ipquad quad;
    std::int32_t* parts[] = {&quad.octet1, &quad.octet2, &quad.octet3};
    std::size_t start = 0;
    for (std::int32_t* part : parts) {
        std::size_t dot = text.find(u'.', start);
        // Without a third dot there is no fourth part to read: no defined address.
        if (dot == std::u16string_view::npos) throw ConvertError(text);
        *part = str_to_int(text.substr(start, dot - start));
        start = dot + 1;
    }
    quad.octet4 = str_to_int(text.substr(start));
    return quad;
}

ipquad ip_bin_parts(std::u16string_view text) {
    ipquad parts = split_ip(text);
    auto bit_number = [](std::int32_t part) { return str_to_int(int_to_bin(part)); };
    return {bit_number(parts.octet1), bit_number(parts.octet2), bit_number(parts.octet3),
            bit_number(parts.octet4)};
}

std::u16string int_to_bin(std::int32_t n) {
    std::u16string reversed;
    while (n >= 2) {
        reversed.push_back(static_cast<char16_t>(u'0' + int_mod(n, 2)));
        n /= 2;
    }
    reversed += to_u16(n);
    return reverse_str(reversed);
}

std::u16string reverse_str(std::u16string_view text) {
    return std::u16string(text.rbegin(), text.rend());
}

std::int32_t int_mod(std::int32_t a, std::int32_t b) {
    if (b == 0) throw Exception(u"Division by zero");
    // In 64 bits so that the smallest value divided by -1 does not overflow.
    const std::int64_t wide_a = a;
    return static_cast<std::int32_t>(wide_a - (wide_a / b) * b);
}

std::u16string net_bits(std::u16string_view address_bits, std::u16string_view mask_bits) {
    return masked_bits(address_bits, mask_bits, u'0');
}

std::u16string bcast_bits(std::u16string_view address_bits, std::u16string_view mask_bits) {
    return masked_bits(address_bits, mask_bits, u'1');
}

std::u16string bin_to_dec(std::u16string_view bits) {
    // 32-bit arithmetic that wraps, like the integer it stands for.
    std::uint32_t total = 0;
    for (char16_t c : bits) total = total * 2 + static_cast<std::uint32_t>(c - 48);
    return to_u16(static_cast<std::int32_t>(total));
}

std::int32_t ip_value(std::u16string_view text) {
    ipquad parts = split_ip(text);
    const std::uint32_t sum = (static_cast<std::uint32_t>(parts.octet1) << 24) +
                              (static_cast<std::uint32_t>(parts.octet2) << 16) +
                              (static_cast<std::uint32_t>(parts.octet3) << 8) +
                              static_cast<std::uint32_t>(parts.octet4);
    return static_cast<std::int32_t>(sum);
}

bool ip_between(std::u16string_view x, std::u16string_view lo, std::u16string_view hi) {
    const std::int32_t value = ip_value(x);
    return value >= ip_value(lo) && value <= ip_value(hi);
}

}  // namespace zendra::ipmask_reference
