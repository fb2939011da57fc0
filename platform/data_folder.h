// What the settings store needs of the file system: the all-users application-data folder,
// tests for and creation of a folder and of an empty file, and opening a new item to every
// user of the computer.
#pragma once

#include <optional>
#include <string>

namespace zendra::platform {

// Separates the names of a path: "\" on Windows, "/" elsewhere.
extern const char16_t path_separator;

// The all-users application-data folder, without a trailing separator; nothing when the
// system cannot name it. The environment variable ZENDRA_COMMON_APPDATA, when set and not
// empty, takes its place; on Linux the folder is otherwise /var/lib.
std::optional<std::u16string> common_app_data_folder();

// A folder, or a link to one, is present at the path.
bool directory_exists(const std::u16string& path);
// Something other than a folder is present at the path.
bool file_exists(const std::u16string& path);

// Create one folder level, or an empty file (a file that appeared meanwhile is left as it
// is). 0 on success, otherwise the system's error code.
int create_directory(const std::u16string& path);
int create_empty_file(const std::u16string& path);

// The system's description of an error code.
std::u16string system_error_text(int code);

// Gives everyone read and write access (folders: also search) to the item, so that the
// service and the users' programs can all write the settings. Its outcome is not reported.
void open_to_everyone(const std::u16string& path);

}  // namespace zendra::platform
