/*
 * Converts between UTF-8 and UTF-16 one code point at a time, turning each ill-formed byte or lone
 * surrogate into U+FFFD, and also trims blanks, lowers ASCII letters and writes integers as
 * decimal UTF-16 text.
 */
#include "common/text.h"

namespace zendra {

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // The cast keeps bytes of 0x80 and above in the range 128 to 255 rather than negative, so the
    // range tests below hold.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char c = byte(i);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            // The number of continuation bytes to expect. 0xC0, 0xC1, 0xF5 and above, and stray
            // continuation bytes get 0, so they are replaced at once.
            std::size_t need = c >= 0xC2 && c < 0xE0   ? 1
                               : c >= 0xE0 && c < 0xF0 ? 2
                               : c >= 0xF0 && c < 0xF5 ? 3
                                                       : 0;
            bool ok = need != 0;
            // 0x3F >> need leaves the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for
            // three, 0x07 for four. For example, 0xE7 gives 7.
            char32_t v = c & (0x3F >> need);
            for (std::size_t k = 1; ok && k <= need; ++k) {
                // On failure len stays 1, so only the lead byte is replaced and the next byte is
                // decoded afresh.
                if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
                    ok = false;
                } else {
                    v = (v << 6) | (byte(i + k) & 0x3F);
                }
            }
            static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
            // The minimum per length rejects overlong forms. For example, E0 80 AF decodes to
            // 0x2F, which is below 0x800. Surrogate values and values past U+10FFFF are rejected
            // too.
            if (ok && v >= min_for[need] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                len = need + 1;
            }
        }
        // For example, U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D and the low
        // unit is 0xDC00 + 0x200.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Only a high surrogate followed by a low one forms a pair. Any other surrogate unit
        // becomes U+FFFD, which takes the three-byte branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string trim(std::u16string_view s) {
    // All code units up to 32 count as blanks, control characters included, so an all-blank input
    // gives the empty text.
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    return std::u16string(s.substr(b, e - b));
}

std::u16string lower_ascii(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
}

std::u16string to_u16(std::int64_t n) {
    // to_string yields only ASCII digits and '-', so widening each byte gives the UTF-16 text. The
    // 32-bit overloads forward to these.
    std::string d = std::to_string(n);
    return std::u16string(d.begin(), d.end());
}
std::u16string to_u16(std::uint64_t n) {
    std::string d = std::to_string(n);
    return std::u16string(d.begin(), d.end());
}
std::u16string to_u16(std::uint32_t n) { return to_u16(static_cast<std::uint64_t>(n)); }
std::u16string to_u16(std::int32_t n) { return to_u16(static_cast<std::int64_t>(n)); }

}  // namespace zendra
