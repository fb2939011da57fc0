// How the service program tells whoever ran it with "INSTALL" or "UNINSTALL" what came of
// it: a message box on Windows, as the service framework there shows it (it holds the
// program until it is closed; the main thread's timers and queued calls go on meanwhile),
// the standard streams on Linux (information on standard output, errors on standard error).
#pragma once

#include <string_view>

namespace zendra::platform {

enum class MessageKind { information, error };

void show_service_message(MessageKind kind, std::u16string_view text);

}  // namespace zendra::platform
