// Winsock for the service's pieces: started once per process, and the system's text of a
// socket error.
#pragma once

#include <winsock2.h>

#include <string>

namespace zendra::platform::windows {

// Starts Winsock 2.2 once; throws OSError when the system refuses.
void start_winsock();

// "what: " and the system's text of `code`; `what` is UTF-8 (it may hold a host name).
std::u16string socket_error_text(const std::string& what, int code);

}  // namespace zendra::platform::windows
