#include "platform/data_folder.h"

#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <mutex>
#include <set>

#include "platform/windows/settings_rights.h"
#include "platform/windows/system_message.h"

namespace zendra::platform {
namespace {

using windows::w;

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

// Made in the folder as held by its handle, never by the file's whole path: a name that a
// user put at the folder's place (a junction to a folder that the system may write) would
// lead the service's new file anywhere. A folder that is a reparse point is refused
// (reported) and nothing is made. The folder is held without delete sharing while the file
// is made, so it cannot be renamed away meanwhile either; the file's name is not followed
// when it is a link. A file that is already there (the other program may have made it a
// moment ago) stays as it is, with whatever it holds; whether it may be used is for the
// profile functions to decide, by handle. A folder under the name is no settings file.
int create_empty_file(const std::u16string& path) {
    const std::u16string folder = windows::folder_of(path);
    const windows::Patience patience;
    const windows::HeldFolder held = windows::hold_settings_folder(folder, 0, patience);
    if (!held.handle.valid()) {
        if (held.missing) return ERROR_PATH_NOT_FOUND;
        windows::refuse_settings_folder(folder, u"it " + held.refusal);
        return ERROR_CANT_ACCESS_FILE;
    }
    DWORD code = 0;
    for (;;) {
        const windows::Handle file = windows::open_in_folder(
            held.handle.get(), windows::name_in_folder(path), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE, windows::new_file_descriptor().descriptor(), code);
        if (file.valid()) return 0;
        if (!patience.again(code)) break;
    }
    if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && !directory_exists(path))
        return 0;
    return static_cast<int>(code);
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
// its access list; a user's program leaves everything as it is. Every settings call passes
// here, so a folder once brought is not brought again in this process: neither the work
// nor a report of the same refused file at every call is wanted, and files that a user
// changes later are refused by the profile functions, which check each file at every call.
// A folder not brought (somebody held it open for DELETE, or it is a link) is tried again at
// the next call: holding it at the first one must not spare it for the whole run.
void secure_data_folder(const std::u16string& folder, const std::vector<std::u16string>& files) {
    static const bool as_system = windows::runs_as_local_system();
    if (!as_system) return;
    static std::mutex mutex;
    static std::set<std::u16string> brought;
    {
        const std::lock_guard lock(mutex);
        if (brought.contains(folder)) return;
    }
    // Two first calls at once both bring it: the second changes nothing.
    if (windows::bring_to_settings_rights(folder, files)) {
        const std::lock_guard lock(mutex);
        brought.insert(folder);
    }
}

}  // namespace zendra::platform
