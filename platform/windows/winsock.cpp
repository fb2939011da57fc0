/*
 * Starts Winsock once per process and builds socket error texts from a UTF-8 prefix, a colon and
 * the system's text or number for the code.
 */
#include "platform/windows/winsock.h"

#include <mutex>

#include "common/errors.h"
#include "common/text.h"
#include "platform/windows/system_error.h"

namespace zendra::platform::windows {

void start_winsock() {
    static std::once_flag started;
    // Kept across calls, so each later call throws the same startup failure again without retrying
    // WSAStartup.
    static int failure = 0;
    std::call_once(started, [] {
        WSADATA data;
        failure = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (failure != 0) throw OSError(failure, socket_error_text("WSAStartup", failure));
}

std::u16string socket_error_text(const std::string& what, int code) {
    return utf8_to_utf16(what) + u": " + error_text_or_number(static_cast<DWORD>(code));
}

}  // namespace zendra::platform::windows
