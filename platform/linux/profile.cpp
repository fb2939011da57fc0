// Private-profile INI files on Linux. The text itself (platform/ini_text.h) is the one
// both systems share; here it is read from and written to the file. The text we write is
// always UTF-8, whatever the locale, so that Chinese network names survive.
//
// Each access opens the folder without following a link and the file relative to it, once,
// without following a link and without blocking (platform/linux/settings_folder.h). Only a
// plain file with no other name (a hard link would let a write of the service land in a
// file outside the folder) and of at most 1 MiB is read: the settings of a few networks
// take a few KB, and a huge or sparse file must not exhaust the memory. A write that would
// take the file past 1 MiB is refused for the same reason. A missing file reads as empty.
//
// A write goes to a new file in the same folder that then replaces the old one in one
// rename: a program that dies mid-write leaves the previous file whole, and a write that
// cannot complete (a full disk) leaves the file as it was. The new file takes the access
// mode and owner of the file that was read, from that file's own descriptor, so that the
// other program (or user) can still write it. Writers take turns on a lock of that folder
// (ProfileLock), so that a write never loses what another program or thread wrote between
// its reading and its renaming of the file; readers need no lock.
#include "platform/profile.h"

#include <QString>
#include <QStringView>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ini_text.h"
#include "platform/linux/settings_folder.h"

namespace zendra::platform {
namespace {

constexpr off_t max_file_size = 1 << 20;

std::string to_bytes(std::u16string_view s) { return QStringView(s).toUtf8().toStdString(); }

std::u16string to_u16(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

constexpr IniEncoding utf8{to_u16, to_bytes};

struct Loaded {
    IniText text;
    std::optional<struct stat> status;  // nothing: the file is missing
};

// The file's bytes, or nothing when it cannot be read or is refused.
std::optional<Loaded> load(int folder, const std::string& name, const std::u16string& file) {
    Descriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return Loaded{IniText({}, utf8), std::nullopt};
        if (errno == ELOOP) refuse_settings_file(file, u"it is a symbolic link");
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        refuse_settings_file(file, u"it is no plain file");
        return std::nullopt;
    }
    // One name at most. A file without one was replaced by another writer just after the
    // open; what it holds is still a whole settings file.
    if (status.st_nlink > 1) {
        refuse_settings_file(file, u"it has another name (a hard link)");
        return std::nullopt;
    }
    if (status.st_size > max_file_size) {
        refuse_settings_file(file, u"it is larger than 1 MiB");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n <= 0) continue;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(max_file_size)) {  // grown since the fstat
            refuse_settings_file(file, u"it is larger than 1 MiB");
            return std::nullopt;
        }
    }
    if (n < 0) return std::nullopt;
    return Loaded{IniText(std::move(bytes), utf8), status};
}

std::optional<Loaded> load(const std::u16string& file) {
    const SettingsPath path = split_settings_path(file);
    const Descriptor folder = open_settings_folder(path.folder, file);
    if (!folder) {
        if (errno == ENOENT) return Loaded{IniText({}, utf8), std::nullopt};
        return std::nullopt;
    }
    return load(folder.get(), path.name, file);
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

// A new file beside `name`, made by this call alone (O_EXCL: whatever another user put
// under a name tried is left alone and another name tried); `temp` gets its name.
Descriptor create_temp_file(int folder, const std::string& name, std::string& temp) {
    thread_local std::mt19937 random{std::random_device{}()};
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = name + ".";
        for (int i = 0; i < 6; ++i) temp += letters[pick(random)];
        Descriptor fd(::openat(folder, temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST) return fd;
    }
    return Descriptor();
}

// Writes the bytes to a new file in the folder, then renames it over `name`. `old` is the
// status of the file that was read, from its own descriptor: the new file takes its owner
// (where allowed: only root may give a file away) and its read and write rights. A file
// that was missing is made readable by all, like any file the user makes.
bool save(int folder, const std::string& name, const std::optional<struct stat>& old,
          const std::string& bytes) {
    std::string temp;
    Descriptor fd = create_temp_file(folder, name, temp);
    if (!fd) return false;
    bool ok = write_all(fd.get(), bytes);
    if (old) {
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            // Not root: the file stays this user's; the mode below keeps it writable.
        }
        ok = ::fchmod(fd.get(), old->st_mode & 0666) == 0 && ok;
    } else {
        ok = ::fchmod(fd.get(), 0644) == 0 && ok;
    }
    ok = ::fsync(fd.get()) == 0 && ok;
    ok = fd.close() == 0 && ok;
    if (ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return true;
    ::unlinkat(folder, temp.c_str(), 0);
    return false;
}

}  // namespace

// The lock is an exclusive flock on the folder that holds the settings file. Each thread
// keeps a record of the folders it holds, known by device and inode, so that its own calls
// inside a held lock take it again without waiting; another thread opens the folder anew,
// and flock makes two descriptors of the folder exclude each other even within a process.
// Every user may open the data folder, so a lock that is not given back within a few
// seconds is not waited for any longer: the holder then goes on without it rather than hang
// its program.
struct ProfileLock::Held {
    dev_t device;
    ino_t inode;
    Descriptor folder;  // closing it gives the lock back
    int depth;

    // The folders whose lock this thread holds; a record goes when its last holder does.
    static thread_local std::vector<std::unique_ptr<Held>> by_thread;
};

thread_local std::vector<std::unique_ptr<ProfileLock::Held>> ProfileLock::Held::by_thread;

ProfileLock::ProfileLock(const std::u16string& file) : held_(nullptr) {
    // Where the folder cannot be opened there is nothing to rename into either, and the
    // write fails on its own.
    Descriptor folder = open_settings_folder(split_settings_path(file).folder, file);
    struct stat status {};
    if (!folder || ::fstat(folder.get(), &status) != 0) return;
    for (const std::unique_ptr<Held>& held : Held::by_thread) {
        if (held->device == status.st_dev && held->inode == status.st_ino) {
            ++held->depth;
            held_ = held.get();
            return;
        }
    }
    constexpr std::chrono::seconds max_wait{5};
    const auto give_up = std::chrono::steady_clock::now() + max_wait;
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 &&
           (errno == EWOULDBLOCK || errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= give_up) {
            report_profile_refusal(u"Settings file \"" + file +
                                   u"\": the folder's lock was not given back within 5 s; "
                                   u"going on without it");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Owned by the record from here on: should the list fail to grow, the record and its
    // descriptor go, and the lock with them.
    auto held = std::unique_ptr<Held>(new Held{status.st_dev, status.st_ino, std::move(folder), 1});
    Held::by_thread.push_back(std::move(held));
    held_ = Held::by_thread.back().get();
}

ProfileLock::~ProfileLock() {
    if (held_ == nullptr || --held_->depth > 0) return;
    std::erase_if(Held::by_thread,
                  [this](const std::unique_ptr<Held>& held) { return held.get() == held_; });
}

bool profile_names_match(std::u16string_view a, std::u16string_view b) {
    return QStringView(a).compare(QStringView(b), Qt::CaseInsensitive) == 0;
}

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    std::optional<Loaded> loaded = load(file);
    if (!loaded) return default_value;
    return loaded->text.read_string(section, key, default_value);
}

bool profile_write_string(const std::u16string& file, const std::u16string& section,
                          const std::u16string& key, const std::u16string& value) {
    return profile_write_strings(file, section, {{key, value}});
}

bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries) {
    const ProfileLock turn(file);
    const SettingsPath path = split_settings_path(file);
    const Descriptor folder = open_settings_folder(path.folder, file);
    if (!folder) return false;
    std::optional<Loaded> loaded = load(folder.get(), path.name, file);
    if (!loaded) return false;
    for (const ProfileEntry& entry : entries) {
        loaded->text.set_value(section, entry.key, entry.value);
    }
    // Every later read and write would refuse the file, and all its networks would be lost
    // to both programs: the write is refused instead, and the file stays as it was.
    if (loaded->text.bytes().size() > static_cast<std::size_t>(max_file_size)) {
        refuse_settings_file(file, u"it would grow larger than 1 MiB");
        return false;
    }
    return save(folder.get(), path.name, loaded->status, loaded->text.bytes());
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section) {
    std::optional<Loaded> loaded = load(file);
    if (!loaded) return {};
    return loaded->text.section_keys(section);
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    std::optional<Loaded> loaded = load(file);
    if (!loaded) return {};
    return loaded->text.section_names();
}

}  // namespace zendra::platform
