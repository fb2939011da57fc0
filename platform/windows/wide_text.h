// Win32's wide texts and the programs' UTF-16 texts: the same 16-bit code units, only the
// character type differs.
#pragma once

#include <string>
#include <string_view>

namespace zendra::platform {

inline std::wstring to_wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

inline std::u16string from_wide(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace zendra::platform
