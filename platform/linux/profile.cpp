// Private-profile INI files on Linux. The text itself (platform/ini_text.h) is the one
// both systems share; here it is read from and written to the file. The text we write is
// always UTF-8, whatever the locale, so that Chinese network names survive.
// A write goes to a new file in the same folder that then replaces the old one in one
// rename: a program that dies mid-write leaves the previous file whole. Writers take turns
// on a lock of that folder, so that a write never loses what another program or thread
// wrote between its reading and its renaming of the file; readers need no lock.
#include "platform/profile.h"

#include "platform/ini_text.h"

#include <QString>
#include <QStringView>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

namespace zendra::platform {
namespace {

std::string to_bytes(std::u16string_view s) { return QStringView(s).toUtf8().toStdString(); }

std::u16string to_u16(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

constexpr IniEncoding utf8{to_u16, to_bytes};

// The whole file, or nothing when it cannot be read. A missing file reads as empty. Only a
// plain file is read: a FIFO or a device that someone put under the name (the data folder
// is open to every user) would block the reader or never end.
std::optional<IniText> load(const std::u16string& file) {
    std::string bytes;
    int fd = ::open(to_bytes(file).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return IniText({}, utf8);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) return std::nullopt;
    return IniText(std::move(bytes), utf8);
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes to a new file beside the old one, then renames it over the old one. The
// new file takes the old one's access mode and, where allowed, its owner, so that the
// other program (or user) can still write it.
bool save(const std::u16string& file, const std::string& bytes) {
    const std::string path = to_bytes(file);
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; the mode copied above keeps it writable.
        }
    } else {
        ::fchmod(fd, 0644);  // a new file: readable by all, like any file the user makes
    }
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

// An exclusive lock on the folder that holds a settings file, for one read-change-rename of
// it; released when the object goes. Where the folder cannot be opened there is nothing to
// rename into either, and the write fails on its own. Every user may open the data folder,
// so a lock that is not given back within a few seconds is not waited for any longer: the
// write then goes ahead on its own rather than hang its program.
class FolderLock {
public:
    explicit FolderLock(const std::u16string& file) {
        std::string folder = to_bytes(file);
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        const auto give_up = std::chrono::steady_clock::now() + max_wait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    static constexpr std::chrono::seconds max_wait{5};
    int fd_ = -1;
};

}  // namespace

bool profile_names_match(std::u16string_view a, std::u16string_view b) {
    return QStringView(a).compare(QStringView(b), Qt::CaseInsensitive) == 0;
}

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    std::optional<IniText> text = load(file);
    if (!text) return default_value;
    return text->read_string(section, key, default_value);
}

bool profile_write_string(const std::u16string& file, const std::u16string& section,
                          const std::u16string& key, const std::u16string& value) {
    return profile_write_strings(file, section, {{key, value}});
}

bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries) {
    const FolderLock turn(file);
    std::optional<IniText> text = load(file);
    if (!text) return false;
    for (const ProfileEntry& entry : entries) text->set_value(section, entry.key, entry.value);
    return save(file, text->bytes());
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section) {
    std::optional<IniText> text = load(file);
    if (!text) return {};
    return text->section_keys(section);
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    std::optional<IniText> text = load(file);
    if (!text) return {};
    return text->section_names();
}

}  // namespace zendra::platform
