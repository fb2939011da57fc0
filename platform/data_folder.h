// What the settings store needs of the file system: the all-users application-data folder,
// tests for and creation of a folder and of an empty file with the settings' access rights,
// and, in the service, bringing an existing folder to those rights.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// Create one folder level, or an empty file, with the settings' access rights given in the
// creating call itself, so that no other user can put anything in its place in between:
// on Windows the system and Administrators have full control and users may list the
// folder and read and write the files' contents; on Linux every user may read and write
// (folder 0777, files 0666). Neither follows a link at the name. A file that is already
// there is left as it is and counts as success. 0 on success, otherwise the system's error
// code.
int create_directory(const std::u16string& path);
int create_empty_file(const std::u16string& path);

// The system's description of an error code.
std::u16string system_error_text(int code);

// Where this program runs as the system (the service): brings an existing data folder and
// the named files in it to the settings' owner and access rights before they are used, so
// that a folder from an earlier version, or one a user made first, keeps no rights beyond
// those above. An item that is a link is left as it is; the profile functions refuse it.
// What cannot be brought goes to the profile refusal log. A program of a user leaves
// everything as it is.
void secure_data_folder(const std::u16string& folder, const std::vector<std::u16string>& files);

}  // namespace zendra::platform
