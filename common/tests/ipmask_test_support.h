// What the tests of the address arithmetic, shipped and reference alike, check results with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/text.h"

namespace zendra::ipmask_testing {

// The message of the conversion error that `f` raises, or nothing when it raises none.
template <typename F>
std::optional<std::u16string> conversion_error(F f) {
    try {
        f();
    } catch (const ConvertError& e) {
        return e.message();
    }
    return std::nullopt;
}

inline std::u16string not_integer(std::u16string_view text) {
    return u"'" + std::u16string(text) + u"' is not a valid integer value";
}

inline std::string trace(std::u16string_view text) { return "text: [" + utf16_to_utf8(text) + "]"; }

constexpr std::uint32_t quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

}  // namespace zendra::ipmask_testing
