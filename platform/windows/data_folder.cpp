#include "platform/data_folder.h"

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include "platform/windows/system_message.h"

namespace zendra::platform {
namespace {

const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::u16string u16(const wchar_t* s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// ZENDRA_COMMON_APPDATA, when set and not empty (tests point it at a folder of their own).
std::optional<std::u16string> configured_folder() {
    wchar_t value[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableW(L"ZENDRA_COMMON_APPDATA", value, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    std::u16string path = u16(value);
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    return path;
}

DWORD attributes(const std::u16string& path) { return GetFileAttributesW(w(path)); }

}  // namespace

const char16_t path_separator = u'\\';

std::optional<std::u16string> common_app_data_folder() {
    if (auto configured = configured_folder()) return configured;
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_APPDATA, &list)))
        return std::nullopt;
    wchar_t buffer[MAX_PATH + 1] = {};
    BOOL ok = SHGetPathFromIDListW(list, buffer);
    CoTaskMemFree(list);
    if (!ok) return std::nullopt;
    return u16(buffer);
}

bool directory_exists(const std::u16string& path) {
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool file_exists(const std::u16string& path) {
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int create_directory(const std::u16string& path) {
    return CreateDirectoryW(w(path), nullptr) ? 0 : static_cast<int>(GetLastError());
}

int create_empty_file(const std::u16string& path) {
    // OPEN_ALWAYS: a file the other program has just created and written stays as it is.
    HANDLE file = CreateFileW(w(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(file);
    return 0;
}

std::u16string system_error_text(int code) {
    std::u16string message = system_message(static_cast<DWORD>(code));
    while (!message.empty() &&
           (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
        message.pop_back();
    }
    return message;
}

// Starts cacls through a hidden command interpreter, replacing the item's access list with
// full control for Everyone; "Y" answers cacls' question. Not waited for.
void open_to_everyone(const std::u16string& path) {
    const std::u16string parameters = u" /c echo Y|cacls \"" + path + u"\" /P everyone:F /C";
    ShellExecuteW(nullptr, L"open", L"cmd.exe", w(parameters), nullptr, SW_HIDE);
}

}  // namespace zendra::platform
