/*
 * The computer's name from GetComputerNameW, cut at the length it reports; empty when the call
 * fails.
 */
#include "platform/computer_name.h"

#include <windows.h>

namespace zendra::platform {

std::u16string computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return std::u16string(name, name + size);
}

}  // namespace zendra::platform
