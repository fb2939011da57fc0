/*
 * Fetches the system's own text for an error code, in a language the system picks.
 */
#include "platform/windows/system_message.h"

namespace zendra::platform {

std::u16string system_message(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text; LocalFree releases it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message;
    // No text (zero length) leaves the message empty.
    if (length != 0 && text != nullptr) message.assign(text, text + length);
    if (text != nullptr) LocalFree(text);
    return message;
}

}  // namespace zendra::platform
