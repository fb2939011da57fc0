// The system's own texts for its error codes.
#pragma once

#include <windows.h>

#include <string>

namespace zendra::platform {

// The system's text for `code` in the user's language, as FormatMessageW gives it (with
// its line break at the end); empty when the system has none.
std::u16string system_message(DWORD code);

}  // namespace zendra::platform
