// Texts in the system's ANSI code page (CP_ACP), as the programs and files that do not
// speak Unicode expect them.
#include "platform/ansi_code_page.h"

#include <windows.h>

namespace zendra::platform {

std::string to_ansi(std::u16string_view text) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::u16string from_ansi(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size > 0) {
        std::u16string out(static_cast<std::size_t>(size), u'\0');
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length,
                            reinterpret_cast<wchar_t*>(out.data()), size);
        return out;
    }
    std::u16string out;
    // One character at a time: a byte sequence that is not a character of the code page
    // becomes U+FFFD instead of the code page's own stand-in, or failing the whole text.
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length =
            IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
        wchar_t converted[2] = {};
        const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data() + at,
                                              static_cast<int>(length), converted, 2);
        if (count > 0) {
            out.append(converted, converted + count);
            at += length;
        } else {
            // The byte after a lead byte that it cannot follow starts the next character.
            out.push_back(u'\uFFFD');
            ++at;
        }
    }
    return out;
}

}  // namespace zendra::platform
