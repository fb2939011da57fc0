// Datagram texts of the control channel and the status report: UTF-16LE without a
// byte-order mark, and the delimited-text splitting the control channel uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zendra {

// Each code unit as two bytes, low byte first; no byte-order mark, no terminator.
std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text);

// The bytes taken pairwise as code units, low byte first; an odd last byte is ignored.
// Nothing else is interpreted: a byte-order mark and NUL code units stay in the text.
std::u16string utf16le_text(const std::vector<std::uint8_t>& bytes);

// Splits `text` into fields at '|', with '"' as the quote character and blanks and control
// characters (U+0001 to U+0020) around fields ignored; a blank inside an unquoted field
// also ends it. A NUL ends the text. A '|' as the last code unit adds one empty field.
std::vector<std::u16string> split_fields(std::u16string_view text);

}  // namespace zendra
