// Private-profile INI files on Linux, read and written the way the Windows profile
// functions do it, so that both systems see the same settings in the same file:
//   - "[name]" opens a section; "key=value" holds a value; ";" starts a comment line;
//   - section and key names match regardless of letter case; the first match wins;
//   - a value read loses its surrounding blanks and one pair of matching quotes;
//   - a write replaces the value in place, or adds the key after the last line of its
//     section, or the section at the end of the file;
//   - lines that a write adds end in CR LF.
// The text we write is always UTF-8, whatever the locale, so that Chinese network names
// survive. A file may still hold other bytes: a section that a Windows computer wrote in
// its own code page, or plain garbage. A write therefore works on the file's bytes and
// changes only the value it writes (or the lines it adds); every other byte, whatever its
// encoding or line end, stays exactly as it was. Names are compared as UTF-8 text, a byte
// sequence that is no UTF-8 standing for U+FFFD, as a read shows it.
// A write goes to a new file in the same folder that then replaces the old one in one
// rename: a program that dies mid-write leaves the previous file whole. Writers take turns
// on a lock of that folder, so that a write never loses what another program or thread
// wrote between its reading and its renaming of the file; readers need no lock.
#include "platform/profile.h"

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

std::string to_bytes(std::u16string_view s) { return QStringView(s).toUtf8().toStdString(); }

std::u16string to_u16(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

// The file's bytes, and where each of its lines lies in them.
struct IniText {
    struct Line {
        std::size_t begin;  // first byte
        std::size_t end;    // one past the last byte before the line end (LF or CR LF)
        std::size_t next;   // first byte of the next line; == end when the line has no line end
    };
    std::string bytes;
    std::vector<Line> lines;

    std::string_view line(std::size_t i) const {
        return std::string_view(bytes).substr(lines[i].begin, lines[i].end - lines[i].begin);
    }
    // Where a byte view into `bytes` starts.
    std::size_t offset(std::string_view part) const {
        return static_cast<std::size_t>(part.data() - bytes.data());
    }

    // Finds the lines again after a change of the bytes. A UTF-8 byte-order mark at the
    // start belongs to no line.
    void split() {
        lines.clear();
        std::size_t pos = std::string_view(bytes).starts_with(utf8_bom) ? utf8_bom.size() : 0;
        while (pos < bytes.size()) {
            const std::size_t lf = bytes.find('\n', pos);
            const std::size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
            std::size_t end = lf == std::string::npos ? bytes.size() : lf;
            if (end > pos && bytes[end - 1] == '\r') --end;
            lines.push_back({pos, end, next});
            pos = next;
        }
    }
};

std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view stored, std::u16string_view name) {
    return QStringView(to_u16(stored)).compare(QStringView(name), Qt::CaseInsensitive) == 0;
}

// The name of a section header line, or nothing for any other line. The name runs to the
// line's last "]", so that a name holding brackets is found again as it was written.
std::optional<std::string_view> section_name(std::string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    return trim_blanks(line.substr(0, line.rfind(']')));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;  // without its surrounding blanks; quotes not removed
};

std::optional<KeyLine> key_line(std::string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '[') return std::nullopt;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1))};
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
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
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) return std::nullopt;
    text.split();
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

// Index of the first header line of the section, or nothing.
std::optional<std::size_t> find_section(const IniText& text, std::u16string_view section) {
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        auto name = section_name(text.line(i));
        if (name && same_name(*name, section)) return i;
    }
    return std::nullopt;
}

// One past the last line of the section that starts at the header line `header`.
std::size_t section_end(const IniText& text, std::size_t header) {
    std::size_t end = header + 1;
    while (end < text.lines.size() && !section_name(text.line(end))) ++end;
    return end;
}

// Adds lines after line `after`, or after the byte-order mark of a text without lines. The
// line before them gets a line end when it had none (a file's last line may lack one).
void add_lines(IniText& text, std::optional<std::size_t> after, const std::string& added) {
    std::size_t at = text.bytes.size();
    if (after) {
        const IniText::Line& line = text.lines[*after];
        at = line.next;
        if (line.next == line.end) {
            text.bytes.insert(at, "\r\n");
            at += 2;
        }
    }
    text.bytes.insert(at, added);
    text.split();
}

// Sets one key in the text held in memory: the bytes of its value replaced in place, or
// the key added after the last line of its section that is not blank, or a new section at
// the end. Nothing else in the bytes changes.
void set_value(IniText& text, std::u16string_view section, std::u16string_view key,
               std::u16string_view value) {
    std::optional<std::size_t> header = find_section(text, section);
    if (!header) {
        add_lines(
            text, text.lines.empty() ? std::nullopt : std::optional(text.lines.size() - 1),
            "[" + to_bytes(section) + "]\r\n" + to_bytes(key) + "=" + to_bytes(value) + "\r\n");
        return;
    }
    const std::size_t end = section_end(text, *header);
    std::size_t last = *header;  // the last line of the section that is not blank
    for (std::size_t i = *header + 1; i < end; ++i) {
        const std::string_view content = text.line(i);
        auto line = key_line(content);
        if (line && same_name(line->key, key)) {
            // The stored spelling of the key and the blanks around the value stay.
            const std::size_t at = text.offset(line->value);
            text.bytes.replace(at, line->value.size(), to_bytes(value));
            text.split();
            return;
        }
        if (!trim_blanks(content).empty()) last = i;
    }
    add_lines(text, last, to_bytes(key) + "=" + to_bytes(value) + "\r\n");
}

}  // namespace

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    std::optional<IniText> text = load(file);
    if (!text) return default_value;
    std::optional<std::size_t> header = find_section(*text, section);
    if (!header) return default_value;
    for (std::size_t i = *header + 1, end = section_end(*text, *header); i < end; ++i) {
        auto line = key_line(text->line(i));
        if (line && same_name(line->key, key)) {
            return to_u16(unquote(line->value)).substr(0, max_value_length);
        }
    }
    return default_value;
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
    for (const ProfileEntry& entry : entries) set_value(*text, section, entry.key, entry.value);
    return save(file, text->bytes);
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section) {
    std::vector<std::u16string> keys;
    std::optional<IniText> text = load(file);
    if (!text) return keys;
    std::optional<std::size_t> header = find_section(*text, section);
    if (!header) return keys;
    for (std::size_t i = *header + 1, end = section_end(*text, *header); i < end; ++i) {
        if (auto line = key_line(text->line(i))) keys.push_back(to_u16(line->key));
    }
    return keys;
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    std::vector<std::u16string> names;
    std::optional<IniText> text = load(file);
    if (!text) return names;
    std::unordered_set<std::u16string> seen;  // case-folded
    for (std::size_t i = 0; i < text->lines.size(); ++i) {
        auto name = section_name(text->line(i));
        if (!name) continue;
        std::u16string decoded = to_u16(*name);
        if (seen.insert(QStringView(decoded).toString().toCaseFolded().toStdU16String()).second) {
            names.push_back(std::move(decoded));
        }
    }
    return names;
}

}  // namespace zendra::platform
