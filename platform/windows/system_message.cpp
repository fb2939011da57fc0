#include "platform/windows/system_message.h"

namespace zendra::platform {

std::u16string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message(text, text + length);
    LocalFree(text);
    return message;
}

OSError os_error(DWORD code) {
    std::u16string text = system_message(code);
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
    const std::string number = std::to_string(code);
    return OSError(static_cast<int>(code),
                   u"System Error.  Code: " + std::u16string(number.begin(), number.end()) + u".\r\n" + text);
}

}  // namespace zendra::platform
