/*
 * Prints a service message as one UTF-8 line, errors to standard error and other kinds to standard
 * output.
 */
#include "platform/service_messages.h"

#include <cstdio>

#include "common/text.h"

namespace zendra::platform {

void show_service_message(MessageKind kind, std::u16string_view text) {
    std::fprintf(kind == MessageKind::error ? stderr : stdout, "%s\n", utf16_to_utf8(text).c_str());
}

}  // namespace zendra::platform
