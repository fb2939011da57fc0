// Datagram texts of the control channel and the status report: UTF-16LE without a
// byte-order mark, and the delimited-text splitting the control channel uses; and the
// keep-alive datagram's bytes.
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

// The keep-alive datagram: one byte per character of the session identifier, ASCII as
// itself, anything else as "?". The server only ever hands out identifiers of letters and
// digits, so nothing it knows is changed.
std::vector<std::uint8_t> keepalive_payload(std::u16string_view sess_id);

}  // namespace zendra
