// The system web browser, as far as the tool needs it.
#pragma once

#include <string>

namespace zendra::platform {

// The user-agent text of the system's browser control, or the empty text when it cannot
// be had. Never fails.
std::u16string browser_user_agent();

}  // namespace zendra::platform
