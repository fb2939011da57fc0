// The system's own texts for its error codes.
#pragma once

#include <windows.h>

#include <string>

#include "common/errors.h"

namespace zendra::platform {

// The system's text for `code` in the user's language, as FormatMessageW gives it (with
// its line break at the end); empty when the system has none.
std::u16string system_message(DWORD code);

// The run-time error for a failed system call: "System Error.  Code: N." with a line break
// and the system's text without its trailing blanks, line breaks and periods.
OSError os_error(DWORD code);

}  // namespace zendra::platform
