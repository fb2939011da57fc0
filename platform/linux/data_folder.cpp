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

namespace zendra::platform {
namespace {

std::string to_bytes(const std::u16string& s) { return QStringView(s).toUtf8().toStdString(); }

}  // namespace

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
    return ::stat(to_bytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::u16string& path) {
    struct stat st {};
    return ::stat(to_bytes(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int create_directory(const std::u16string& path) {
    return ::mkdir(to_bytes(path).c_str(), 0777) == 0 ? 0 : errno;
}

int create_empty_file(const std::u16string& path) {
    // No O_TRUNC: the other program may have just created and written the same file.
    // O_NOFOLLOW: every user may write the data folder, and a link planted under a file's
    // name must not make the service create a file where it points.
    int fd = ::open(to_bytes(path).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::u16string system_error_text(int code) {
    return QString::fromStdString(std::generic_category().message(code)).toStdU16String();
}

void open_to_everyone(const std::u16string& path) {
    // The item itself, never what a link put in its place points to.
    int fd =
        ::open(to_bytes(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) ::fchmod(fd, S_ISDIR(st.st_mode) ? 0777 : 0666);
    ::close(fd);
}

}  // namespace zendra::platform
