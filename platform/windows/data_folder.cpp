#include "platform/data_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/windows/settings_rights.h"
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

// The access rights come with the creating call (platform/windows/settings_rights.cpp): there
// is no moment at which the new item has other rights.
int create_directory(const std::u16string& path) {
    return CreateDirectoryW(w(path), windows::new_folder_descriptor().attributes())
               ? 0
               : static_cast<int>(GetLastError());
}

// CREATE_NEW, without following a link at the name: only a file made here gets these
// rights. A file that is already there (the other program may have made it a moment ago)
// stays as it is, with whatever it holds; whether it may be used is for the profile
// functions to decide, by handle. A folder under the name is no settings file.
int create_empty_file(const std::u16string& path) {
    HANDLE file = CreateFileW(w(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              windows::new_file_descriptor().attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && !directory_exists(path))
            return 0;
        return static_cast<int>(code);
    }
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

// Only the service, which runs as the system, may give an item to the system and replace
// its access list; a user's program leaves everything as it is.
void secure_data_folder(const std::u16string& folder, const std::vector<std::u16string>& files) {
    if (windows::runs_as_local_system()) windows::bring_to_settings_rights(folder, files);
}

}  // namespace zendra::platform
