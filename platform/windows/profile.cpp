// The system's own private-profile functions.
#include "platform/profile.h"

#include <windows.h>

namespace zendra::platform {
namespace {

constexpr DWORD value_buffer = 2048;  // a value is read up to 2,047 characters

const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The NUL-separated list that GetPrivateProfileStringW and GetPrivateProfileSectionNamesW
// return, read with a buffer that grows until the list fits.
template <typename Fill>
std::vector<std::u16string> read_list(Fill fill) {
    std::vector<std::u16string> items;
    for (DWORD size = 4096;; size *= 2) {
        std::u16string buffer(size, u'\0');
        DWORD n = fill(reinterpret_cast<wchar_t*>(buffer.data()), size);
        if (n + 2 >= size && size < (1u << 26)) continue;  // cut short: try a larger buffer
        for (std::size_t start = 0; start < n;) {
            std::size_t end = buffer.find(u'\0', start);
            if (end == std::u16string::npos || end > n) end = n;
            if (end > start) items.push_back(buffer.substr(start, end - start));
            start = end + 1;
        }
        return items;
    }
}

}  // namespace

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    wchar_t buffer[value_buffer];
    DWORD n = GetPrivateProfileStringW(w(section), w(key), w(default_value), buffer, value_buffer,
                                       w(file));
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

bool profile_write_string(const std::u16string& file, const std::u16string& section,
                          const std::u16string& key, const std::u16string& value) {
    return WritePrivateProfileStringW(w(section), w(key), w(value), w(file)) != FALSE;
}

// Key by key through the system's own call, which keeps every other line of the section.
// WritePrivateProfileSectionW would write them in one call, but it replaces the section's
// whole content: keys and comments that another program put there would be lost.
bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries) {
    for (const ProfileEntry& entry : entries) {
        if (!profile_write_string(file, section, entry.key, entry.value)) return false;
    }
    return true;
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section) {
    return read_list([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileStringW(w(section), nullptr, L"", buffer, size, w(file));
    });
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    return read_list([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesW(buffer, size, w(file));
    });
}

}  // namespace zendra::platform
