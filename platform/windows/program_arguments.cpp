#include "platform/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace zendra::platform {

// `argv` came through the ANSI code page; the system's UTF-16 command line, split by the
// same rules the C run-time library uses, holds every character as given.
std::vector<std::u16string> program_arguments(int, char**) {
    std::vector<std::u16string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(split[i]));
    LocalFree(split);
    return arguments;
}

}  // namespace zendra::platform
