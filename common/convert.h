// Reading integer texts, with the rules shared by the address arithmetic and the settings
// files:
//   - blanks (U+0020 only) at the start are skipped;
//   - one optional "+" or "-" follows;
//   - then either decimal digits (leading zeros allowed and still decimal: "010" is ten)
//     or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X";
//   - the text must end right after the number.
// A decimal value must lie in the signed range of the result type; a hexadecimal value may
// use all of its bits, the top bit making it negative ("$FFFFFFFF" is -1). A "-" negates
// either form, two's complement.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zendra {

// Throw ConvertError naming the whole text when it is not an integer by the rules above.
std::int32_t str_to_int(std::u16string_view text);
std::int64_t str_to_int64(std::u16string_view text);

// The same rules without an exception, for values that fall back to a default.
std::optional<std::int32_t> try_str_to_int(std::u16string_view text);
std::optional<std::int64_t> try_str_to_int64(std::u16string_view text);

}  // namespace zendra
