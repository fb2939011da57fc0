/*
 * Turns integer texts into 32- or 64-bit values, through parse for both the throwing and the
 * optional-returning entry points. parse skips leading blanks and one sign, and hex_prefix_length
 * picks base 16 or 10. read_digits then builds the magnitude under a bound that depends on base
 * and sign, and the sign is applied by unsigned wrap-around before converting to the signed type.
 */
#include "common/convert.h"

#include <limits>

#include "common/errors.h"

namespace zendra {
namespace {

std::optional<unsigned> hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return std::nullopt;
}

// Length of the hexadecimal prefix at the start of `s`, or 0 when there is none.
std::size_t hex_prefix_length(std::u16string_view s) {
    // The two-character prefix is tried first, so "0x1F" reads as hex rather than failing as
    // decimal at the "x"; "0" and "010" have no prefix and stay decimal.
    if (s.starts_with(u"0x") || s.starts_with(u"0X")) return 2;
    if (!s.empty() && (s[0] == u'$' || s[0] == u'x' || s[0] == u'X')) return 1;
    return 0;
}

// Magnitude of the digits in `s`, as long as it does not exceed `limit`.
std::optional<std::uint64_t> read_digits(std::u16string_view s, unsigned base,
                                         std::uint64_t limit) {
    // Empty digits fail, so "", "-", "$" and "0x" are not integers; trailing blanks fail too, a
    // blank being no digit.
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : s) {
        std::optional<unsigned> d = hex_digit(c);
        if (!d || *d >= base) return std::nullopt;
        // Checks value * base + d <= limit without overflow: at limit 2147483647 and value
        // 214748364, digit 7 passes since (2147483647 - 7) / 10 is 214748364, while 8 gives
        // 214748363 and fails.
        if (value > (limit - *d) / base) return std::nullopt;
        value = value * base + *d;
    }
    return value;
}

template <typename Int>
std::optional<Int> parse(std::u16string_view text) {
    using Unsigned = std::make_unsigned_t<Int>;
    constexpr std::uint64_t int_max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    constexpr std::uint64_t all_bits = std::numeric_limits<Unsigned>::max();

    // Only U+0020 is skipped, and only before the sign: "- 5" and a leading tab fail.
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::u16string_view rest = text.substr(i);

    std::optional<std::uint64_t> magnitude;
    if (std::size_t prefix = hex_prefix_length(rest); prefix != 0) {
        magnitude = read_digits(rest.substr(prefix), 16, all_bits);
    } else {
        // The most negative value has no positive counterpart, so "-" allows one more.
        magnitude = read_digits(rest, 10, negative ? int_max + 1 : int_max);
    }
    if (!magnitude) return std::nullopt;

    Unsigned bits = static_cast<Unsigned>(*magnitude);
    // Negation modulo 2^N: "-2147483648" gives 0x80000000, the minimum int32, and "-$1" gives
    // 0xFFFFFFFF, that is -1.
    if (negative) bits = static_cast<Unsigned>(Unsigned{0} - bits);
    return static_cast<Int>(bits);
}

}  // namespace

std::optional<std::int32_t> try_str_to_int(std::u16string_view text) {
    return parse<std::int32_t>(text);
}

std::optional<std::int64_t> try_str_to_int64(std::u16string_view text) {
    return parse<std::int64_t>(text);
}

std::int32_t str_to_int(std::u16string_view text) {
    if (std::optional<std::int32_t> v = try_str_to_int(text)) return *v;
    throw ConvertError(text);
}

std::int64_t str_to_int64(std::u16string_view text) {
    if (std::optional<std::int64_t> v = try_str_to_int64(text)) return *v;
    throw ConvertError(text);
}

}  // namespace zendra
