// The settings folder on Linux: mode 0777 without the sticky bit, so that the service (root)
// and every user's programs may all create the files and replace them by renaming a new
// one over the old (platform/linux/profile.cpp); the files are 0666. Every user may
// therefore put anything under a file's name: what keeps the service safe is that it reaches
// each file through one descriptor (platform/linux/settings_folder.h), not the rights of
// the files.
#include "platform/data_folder.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/ini_text.h"
#include "platform/linux/settings_folder.h"

namespace zendra::platform {

const char16_t path_separator = u'/';

std::optional<std::u16string> common_app_data_folder() {
    const char* configured = std::getenv("ZENDRA_COMMON_APPDATA");
    if (configured != nullptr && *configured != '\0') {
        QString path = QString::fromUtf8(configured);
        while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
        return path.toStdU16String();
    }
    return u"/var/lib";
}

bool directory_exists(const std::u16string& path) {
    struct stat st {};
    return ::stat(path_bytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::u16string& path) {
    struct stat st {};
    return ::lstat(path_bytes(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int create_directory(const std::u16string& path) {
    const std::string bytes = path_bytes(path);
    if (::mkdir(bytes.c_str(), 0777) != 0) return errno;
    // The umask took rights away; they are given back on the folder just made, reached
    // without following a link put in its place meanwhile.
    const Descriptor folder(::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return errno;
    return ::fchmod(folder.get(), 0777) == 0 ? 0 : errno;
}

int create_empty_file(const std::u16string& path) {
    const SettingsPath where = split_settings_path(path);
    const Descriptor folder = open_settings_folder(where.folder, path);
    if (!folder) return errno;
    // O_EXCL: the file is this call's own, never one that a user put under the name (a
    // link included, which is not followed either). No O_TRUNC: the other program may have
    // just created and written the same file, which then counts as created.
    const Descriptor file(::openat(
        folder.get(), where.name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file) {
        if (errno != EEXIST) return errno;
        // Only a folder under the name is an error: the file cannot be made.
        struct stat status {};
        const bool folder_there =
            ::fstatat(folder.get(), where.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode);
        return folder_there ? EISDIR : 0;
    }
    // The umask took rights away; they are given back on the file just made.
    return ::fchmod(file.get(), 0666) == 0 ? 0 : errno;
}

std::u16string system_error_text(int code) {
    return QString::fromStdString(std::generic_category().message(code)).toStdU16String();
}

// The folder only. A user who made the folder first could, as its owner, take the other
// users' rights away, so it goes to root, with every user's rights. The files are left as
// they are: in a folder where every user may replace any file, the owner and mode of a file
// protect nothing, and changing them would only add more of root's calls on items that a
// user controls. What keeps a file safe is how the profile functions open it, and they
// refuse and report a file that is a link, no plain file or too large.
void secure_data_folder(const std::u16string& folder, const std::vector<std::u16string>&) {
    if (::geteuid() != 0) return;
    const std::string bytes = path_bytes(folder);
    const Descriptor fd(::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        const int code = errno;
        if (code == ENOTDIR || code == ELOOP) {
            report_profile_refusal(u"Settings folder \"" + folder +
                                   u"\" refused: it is a symbolic link or no folder");
        } else {
            report_profile_refusal(u"Settings folder \"" + folder + u"\" cannot be opened: " +
                                   system_error_text(code));
        }
        return;
    }
    if ((status.st_uid != 0 || status.st_gid != 0) && ::fchown(fd.get(), 0, 0) != 0) {
        report_profile_refusal(u"Settings folder \"" + folder + u"\" cannot be given to root: " +
                               system_error_text(errno));
    }
    if ((status.st_mode & 07777) != 0777 && ::fchmod(fd.get(), 0777) != 0) {
        report_profile_refusal(u"Settings folder \"" + folder +
                               u"\" cannot be opened to every user: " + system_error_text(errno));
    }
}

}  // namespace zendra::platform
