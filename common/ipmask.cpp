#include "common/ipmask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "common/convert.h"
#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

bool is_separator_blank(char16_t c) { return c >= 0x0001 && c <= 0x0020; }

// A double-quoted item starting at text[pos] (the opening quote). A doubled quote stands
// for one quote; an unclosed quote runs to the end. `pos` ends behind the closing quote.
std::u16string quoted_item(std::u16string_view text, std::size_t& pos) {
    std::u16string item;
    ++pos;
    while (pos < text.size()) {
        char16_t c = text[pos++];
        if (c != u'"') {
            item.push_back(c);
        } else if (pos < text.size() && text[pos] == u'"') {
            item.push_back(u'"');
            ++pos;
        } else {
            break;
        }
    }
    return item;
}

// Cuts a text into items the way a delimited string list does: "." and blanks or control
// characters both separate, quotes group, and a "." at the very end adds an empty item.
std::vector<std::u16string> dotted_items(std::u16string_view text) {
    std::vector<std::u16string> items;
    std::size_t pos = 0;
    auto skip_blanks = [&] {
        while (pos < text.size() && is_separator_blank(text[pos])) ++pos;
    };
    skip_blanks();
    while (pos < text.size()) {
        if (text[pos] == u'"') {
            items.push_back(quoted_item(text, pos));
        } else {
            std::size_t start = pos;
            while (pos < text.size() && !is_separator_blank(text[pos]) && text[pos] != u'.') ++pos;
            items.emplace_back(text.substr(start, pos - start));
        }
        skip_blanks();
        if (pos < text.size() && text[pos] == u'.') {
            if (pos + 1 == text.size()) items.emplace_back();
            ++pos;
            skip_blanks();
        }
    }
    return items;
}

using parts_array = std::array<std::int32_t, 4>;

parts_array as_array(const detail::ipquad& q) { return {q.octet1, q.octet2, q.octet3, q.octet4}; }

detail::ipquad as_quad(const parts_array& p) { return {p[0], p[1], p[2], p[3]}; }

// Base-2 digits of a part, the text that fails to read as a bit number for 1024 and more.
std::u16string base2_digits(std::int32_t part) {
    std::u16string digits;
    for (auto bits = static_cast<std::uint32_t>(part); bits != 0; bits >>= 1) {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + (bits & 1u)));
    }
    return digits;
}

// A part becomes a bit text whose digits are read as a decimal number. A negative part's
// text is its decimal digits reversed ("5-"); the digits of 1024 and more (eleven or
// more) lie outside the signed 32-bit range. Either fails with that text.
void check_bit_number(std::int32_t part) {
    if (part < 0) {
        const std::u16string decimal = to_u16(part);
        throw ConvertError(std::u16string(decimal.rbegin(), decimal.rend()));
    }
    if (part >= 1024) throw ConvertError(base2_digits(part));
}

// Length of a part's bit text: its base-2 digits, "0" added on the left up to eight.
int bit_text_length(std::int32_t part) {
    return std::max(8, static_cast<int>(std::bit_width(static_cast<std::uint32_t>(part))));
}

parts_array checked_parts(std::u16string_view text) {
    const parts_array parts = as_array(detail::split_ip(text));
    for (std::int32_t part : parts) check_bit_number(part);
    return parts;
}

std::u16string dotted(const detail::ipquad& q) {
    return to_u16(q.octet1) + u"." + to_u16(q.octet2) + u"." + to_u16(q.octet3) + u"." +
           to_u16(q.octet4);
}

}  // namespace

std::uint32_t ip_to_int(std::u16string_view text) {
    std::vector<std::u16string> items = dotted_items(text);
    if (items.size() != 4) return 0;
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        // Two's complement item shifted within 32 bits: out-of-range parts spill over.
        auto item = static_cast<std::uint32_t>(str_to_int(items[k]));
        sum += item << (24 - 8 * k);
    }
    return sum;
}

std::u16string int_to_ip(std::uint32_t value) {
    return to_u16(value >> 24) + u"." + to_u16((value >> 16) & 255u) + u"." +
           to_u16((value >> 8) & 255u) + u"." + to_u16(value & 255u);
}

std::u16string network_address(std::u16string_view address, std::u16string_view mask) {
    return dotted(detail::mask_range(address, mask).network);
}

std::u16string broadcast_address(std::u16string_view address, std::u16string_view mask) {
    return dotted(detail::mask_range(address, mask).broadcast);
}

bool nets_overlap(std::u16string_view address1, std::u16string_view mask1,
                  std::u16string_view address2, std::u16string_view mask2) {
    // The first range is read whole before the second, so the first failure is the one
    // that a network address of range 1, then of range 2, would raise.
    const ip_range range1 = range_of(address1, mask1);
    return ranges_overlap(range1, range_of(address2, mask2));
}

ip_range range_of(std::u16string_view address, std::u16string_view mask) {
    const detail::masked_range range = detail::mask_range(address, mask);
    return {detail::signed_value(range.network), detail::signed_value(range.broadcast)};
}

bool ranges_overlap(const ip_range& range1, const ip_range& range2) {
    auto between = [](std::int32_t x, std::int32_t lo, std::int32_t hi) {
        return lo <= x && x <= hi;
    };
    return between(range2.network, range1.network, range1.broadcast) ||
           between(range2.broadcast, range1.network, range1.broadcast) ||
           between(range1.network, range2.network, range2.broadcast) ||
           between(range1.broadcast, range2.network, range2.broadcast);
}

namespace {

// A part read as an integer. Most parts are one to three plain digits: those are read
// here at once; anything else (blanks, a sign, a hexadecimal prefix, ten digits or more,
// other characters) goes through the full integer reading with its error.
std::int32_t read_part(std::u16string_view part) {
    if (!part.empty() && part.size() <= 9) {
        std::int32_t value = 0;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9') return str_to_int(part);
            value = value * 10 + (c - u'0');
        }
        return value;
    }
    return str_to_int(part);
}

}  // namespace

namespace detail {

ipquad split_ip(std::u16string_view text) {
    ipquad quad;
    std::int32_t* parts[] = {&quad.octet1, &quad.octet2, &quad.octet3};
    std::size_t start = 0;
    for (std::int32_t* part : parts) {
        std::size_t dot = text.find(u'.', start);
        // Without a third dot there is no fourth part to read: no defined address.
        if (dot == std::u16string_view::npos) throw ConvertError(text);
        *part = read_part(text.substr(start, dot - start));
        start = dot + 1;
    }
    quad.octet4 = read_part(text.substr(start));
    return quad;
}

masked_range mask_range(std::u16string_view address, std::u16string_view mask) {
    const parts_array address_parts = checked_parts(address);
    const parts_array mask_parts = checked_parts(mask);
    parts_array network{};
    parts_array broadcast{};
    for (std::size_t k = 0; k < 4; ++k) {
        const int address_length = bit_text_length(address_parts[k]);
        const int mask_length = bit_text_length(mask_parts[k]);
        // The address bit under each mask bit is read, so a mask bit without one fails.
        if (mask_length > address_length) throw ConvertError(u"");
        // Bit texts line up at the left: the address keeps its leading bits.
        const auto address_bits =
            static_cast<std::uint32_t>(address_parts[k]) >> (address_length - mask_length);
        const auto mask_bits = static_cast<std::uint32_t>(mask_parts[k]);
        const std::uint32_t all_ones = (1u << mask_length) - 1u;
        network[k] = static_cast<std::int32_t>(address_bits & mask_bits);
        broadcast[k] =
            static_cast<std::int32_t>((address_bits & mask_bits) | (~mask_bits & all_ones));
    }
    return {as_quad(network), as_quad(broadcast)};
}

std::int32_t signed_value(const ipquad& parts) {
    const std::uint32_t sum = (static_cast<std::uint32_t>(parts.octet1) << 24) +
                              (static_cast<std::uint32_t>(parts.octet2) << 16) +
                              (static_cast<std::uint32_t>(parts.octet3) << 8) +
                              static_cast<std::uint32_t>(parts.octet4);
    return static_cast<std::int32_t>(sum);
}

}  // namespace detail
}  // namespace zendra
