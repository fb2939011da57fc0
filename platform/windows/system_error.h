// The system's own text of an error code, as users see it in message boxes and the event
// log.
#pragma once

#include <windows.h>

#include <string>

namespace zendra::platform::windows {

// The system's text of `code` (platform::system_error_text); a plain "Error N" when the
// system has none, so that a message box or log entry never comes out empty.
std::u16string error_text_or_number(DWORD code);

}  // namespace zendra::platform::windows
