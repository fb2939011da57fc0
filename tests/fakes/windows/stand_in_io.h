// What the Windows stand-in programs share: exact output bytes on their standard handles, small
// files in the working folder, and their UTF-16 arguments as UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zendra::stand_in {

// Writes the bytes as they are (no line-end translation, no buffering).
inline void print(HANDLE to, std::string_view bytes) {
    DWORD written = 0;
    WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The same on standard output.
inline void print(std::string_view bytes) { print(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

inline bool exists(const wchar_t* name) {
    return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

// Appends to (or, with `replace`, rewrites) a file of the working folder. Stand-ins append to
// one log at the same moment (the edge starts while the adapter switch runs): appends share
// writing, or the second open fails and its line is lost.
inline void write(const wchar_t* name, std::string_view bytes, bool replace = false) {
    const DWORD sharing = replace ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file =
        CreateFileW(name, replace ? GENERIC_WRITE : FILE_APPEND_DATA, sharing, nullptr,
                    replace ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Rewrites a file under a temporary name first and then renames it into place, so that a
// reader never sees half of it.
inline void replace_file(const wchar_t* name, std::string_view bytes) {
    const std::wstring temporary = std::wstring(name) + L".tmp";
    write(temporary.c_str(), bytes, true);
    MoveFileExW(temporary.c_str(), name, MOVEFILE_REPLACE_EXISTING);
}

// Waits, polling, until the file exists.
inline void wait_for(const wchar_t* name) {
    while (!exists(name)) Sleep(50);
}

inline std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace zendra::stand_in
