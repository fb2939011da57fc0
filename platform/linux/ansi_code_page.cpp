/*
 * Text treated as ANSI is UTF-8 here, so both functions just convert between UTF-16 and UTF-8.
 */
#include "platform/ansi_code_page.h"

#include "common/text.h"

namespace zendra::platform {

std::string to_ansi(std::u16string_view text) { return utf16_to_utf8(text); }

std::u16string from_ansi(std::string_view bytes) { return utf8_to_utf16(bytes); }

}  // namespace zendra::platform
