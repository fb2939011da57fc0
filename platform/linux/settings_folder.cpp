/*
 * Implements the settings-folder helpers: a path becomes UTF-8 bytes, a settings file path splits
 * into folder and name, and the folder is opened without following a link so that callers look
 * files up relative to its descriptor.
 */
#include "platform/linux/settings_folder.h"

#include <QStringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/ini_text.h"

namespace zendra::platform {

int Descriptor::release() { return std::exchange(fd_, -1); }

int Descriptor::close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
}

std::string path_bytes(std::u16string_view path) {
    return QStringView(path).toUtf8().toStdString();
}

SettingsPath split_settings_path(std::u16string_view file) {
    std::string path = path_bytes(file);
    const std::size_t slash = path.rfind('/');
    // A name without a slash lies in the current folder: "a.ini" gives "." and "a.ini".
    if (slash == std::string::npos) return {".", std::move(path)};
    // A file right under the root, e.g. "/a.ini", keeps "/" as its folder, not an empty path.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

Descriptor open_settings_folder(const std::string& folder, std::u16string_view file) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && (errno == ENOTDIR || errno == ELOOP)) {
        const int code = errno;
        // Only to say why: the refusal itself does not depend on this second look.
        struct stat status {};
        const bool link = ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        refuse_settings_file(file,
                             link ? u"its folder is a symbolic link" : u"its folder is no folder");
        // Restored after lstat and the refusal log, so the caller still reads the open's own
        // error.
        errno = code;
    }
    return fd;
}

}  // namespace zendra::platform
