// The system's own text of an error code, as users see it in message boxes and the event
// log.
#pragma once

#include <windows.h>

#include <string>

namespace zendra::platform::windows {

// The text FormatMessageW gives for `code`, without its line end; a plain "Error N" when the
// system has none.
std::u16string system_error_text(DWORD code);

}  // namespace zendra::platform::windows
