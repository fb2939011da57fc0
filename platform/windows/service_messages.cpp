#include "platform/service_messages.h"

#include <windows.h>

#include <string>

namespace zendra::platform {

// The caption is the program's name, as the framework titles its application.
void show_service_message(MessageKind kind, std::u16string_view text) {
    const std::wstring shown(text.begin(), text.end());
    MessageBoxW(nullptr, shown.c_str(), L"zensrv",
                MB_OK | (kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace zendra::platform
