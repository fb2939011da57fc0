// The system's ANSI code page: the byte form of texts handed to programs and files that do
// not speak Unicode (the adapter switch program's command line, "edge.log"). On Linux it is
// UTF-8, as for the settings files.
#pragma once

#include <string>
#include <string_view>

namespace zendra::platform {

// A character the code page cannot hold becomes the code page's default character.
std::string to_ansi(std::u16string_view text);
// Bytes that do not form a character of the code page become U+FFFD.
std::u16string from_ansi(std::string_view bytes);

}  // namespace zendra::platform
