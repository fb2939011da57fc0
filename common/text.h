// Text helpers shared by both programs. The system's texts are UTF-16 code units
// (std::u16string); files, command lines and the network use bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zendra {

// UTF-8 <-> UTF-16. Ill-formed input never throws: a bad byte or a lone surrogate
// becomes U+FFFD, so a damaged settings file can still be read.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

// Code units 0 to 32 removed at both ends.
std::u16string trim(std::u16string_view s);
// Only the letters A to Z become small letters.
std::u16string lower_ascii(std::u16string_view s);
// Decimal text of a number, for building messages and settings values.
std::u16string to_u16(std::int64_t n);
std::u16string to_u16(std::uint64_t n);
std::u16string to_u16(std::uint32_t n);
std::u16string to_u16(std::int32_t n);

}  // namespace zendra
