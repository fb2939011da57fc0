// Private-profile INI files on Linux, read and written the way the Windows profile
// functions do it, so that both systems see the same settings in the same file:
//   - "[name]" opens a section; "key=value" holds a value; ";" starts a comment line;
//   - section and key names match regardless of letter case; the first match wins;
//   - a value read loses its surrounding blanks and one pair of matching quotes;
//   - a write replaces the value in place, or adds the key after the last line of its
//     section, or the section at the end of the file;
//   - lines end in CR LF.
// The text is always UTF-8, whatever the locale, so that Chinese network names survive.
// A write goes to a new file in the same folder that then replaces the old one in one
// rename: a program that dies mid-write leaves the previous file whole. Writers take turns
// on a lock of that folder, so that a write never loses what another program or thread
// wrote between its reading and its renaming of the file; readers need no lock.
#include "platform/profile.h"

#include <QByteArray>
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
#include <unordered_set>

namespace zendra::platform {
namespace {

constexpr std::size_t max_value_length = 2047;
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

struct IniText {
    bool bom = false;
    std::vector<std::u16string> lines;
};

std::string to_bytes(const std::u16string& s) { return QStringView(s).toUtf8().toStdString(); }

std::u16string to_u16(const QString& s) { return s.toStdU16String(); }

std::u16string_view trim_blanks(std::u16string_view s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
    return QStringView(a).compare(QStringView(b), Qt::CaseInsensitive) == 0;
}

// The name of a section header line, or nothing for any other line. The name runs to the
// line's last "]", so that a name holding brackets is found again as it was written.
std::optional<std::u16string_view> section_name(std::u16string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() != u'[') return std::nullopt;
    line.remove_prefix(1);
    return trim_blanks(line.substr(0, line.rfind(u']')));
}

struct KeyLine {
    std::u16string_view key;
    std::u16string_view value;
};

std::optional<KeyLine> key_line(std::u16string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() == u';' || line.front() == u'[') return std::nullopt;
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) return std::nullopt;
    return KeyLine{trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1))};
}

std::u16string_view unquote(std::u16string_view value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The whole file, or nothing when it cannot be read. A missing file reads as empty. Only a
// plain file is read: a FIFO or a device that someone put under the name (the data folder
// is open to every user) would block the reader or never end.
std::optional<IniText> load(const std::u16string& file) {
    IniText text;
    int fd = ::open(to_bytes(file).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return text;
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string_view rest = bytes;
    if (rest.starts_with(utf8_bom)) {
        text.bom = true;
        rest.remove_prefix(utf8_bom.size());
    }
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        text.lines.push_back(to_u16(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))));
    }
    return text;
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

// Writes the text to a new file beside the old one, then renames it over the old one. The
// new file takes the old one's access mode and, where allowed, its owner, so that the
// other program (or user) can still write it.
bool save(const std::u16string& file, const IniText& text) {
    std::string bytes = text.bom ? std::string(utf8_bom) : std::string();
    for (const std::u16string& line : text.lines) bytes += to_bytes(line) + "\r\n";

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

// Index of the first header line of the section, or nothing.
std::optional<std::size_t> find_section(const IniText& text, std::u16string_view section) {
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        auto name = section_name(text.lines[i]);
        if (name && same_name(*name, section)) return i;
    }
    return std::nullopt;
}

// One past the last line of the section that starts at the header line `header`.
std::size_t section_end(const IniText& text, std::size_t header) {
    std::size_t end = header + 1;
    while (end < text.lines.size() && !section_name(text.lines[end])) ++end;
    return end;
}

// Sets one key in the text held in memory: in place, or added after the last line of its
// section that is not blank, or in a new section at the end.
void set_value(IniText& text, const std::u16string& section, const std::u16string& key, const std::u16string& value) {
    std::optional<std::size_t> header = find_section(text, section);
    if (!header) {
        text.lines.push_back(u'[' + section + u']');
        text.lines.push_back(key + u'=' + value);
        return;
    }
    const std::size_t end = section_end(text, *header);
    std::size_t last = *header;  // the last line of the section that is not blank
    for (std::size_t i = *header + 1; i < end; ++i) {
        auto line = key_line(text.lines[i]);
        if (line && same_name(line->key, key)) {
            // The stored spelling of the key stays.
            text.lines[i] = std::u16string(line->key) + u'=' + value;
            return;
        }
        if (!trim_blanks(text.lines[i]).empty()) last = i;
    }
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(last + 1), key + u'=' + value);
}

}  // namespace

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    std::optional<IniText> text = load(file);
    if (!text) return default_value;
    std::optional<std::size_t> header = find_section(*text, section);
    if (!header) return default_value;
    for (std::size_t i = *header + 1, end = section_end(*text, *header); i < end; ++i) {
        auto line = key_line(text->lines[i]);
        if (line && same_name(line->key, key)) {
            return std::u16string(unquote(line->value).substr(0, max_value_length));
        }
    }
    return default_value;
}

bool profile_write_string(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                          const std::u16string& value) {
    return profile_write_strings(file, section, {{key, value}});
}

bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries) {
    const FolderLock turn(file);
    std::optional<IniText> text = load(file);
    if (!text) return false;
    for (const ProfileEntry& entry : entries) set_value(*text, section, entry.key, entry.value);
    return save(file, *text);
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file, const std::u16string& section) {
    std::vector<std::u16string> keys;
    std::optional<IniText> text = load(file);
    if (!text) return keys;
    std::optional<std::size_t> header = find_section(*text, section);
    if (!header) return keys;
    for (std::size_t i = *header + 1, end = section_end(*text, *header); i < end; ++i) {
        if (auto line = key_line(text->lines[i])) keys.emplace_back(line->key);
    }
    return keys;
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    std::vector<std::u16string> names;
    std::optional<IniText> text = load(file);
    if (!text) return names;
    std::unordered_set<std::u16string> seen;  // case-folded
    for (const std::u16string& line : text->lines) {
        auto name = section_name(line);
        if (name && seen.insert(QStringView(*name).toString().toCaseFolded().toStdU16String()).second) {
            names.emplace_back(*name);
        }
    }
    return names;
}

}  // namespace zendra::platform
