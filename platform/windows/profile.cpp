// Private-profile INI files on Windows. The text itself (platform/ini_text.h) is the one
// both systems share; here it is read from and written to the file, in the encoding the
// system's own profile functions use for it: a file that starts with the UTF-8 byte-order
// mark is UTF-8, any other the system's ANSI code page, in which every earlier version wrote
// the settings. A file that starts with a UTF-16 byte-order mark is refused: no version
// ever wrote one, and a text split into lines by its bytes would be garbled.
//
// The system's profile functions are not used: they follow any link at the name, rewrite
// the whole file at each key without telling whether it got to the end, and order nothing
// between two programs. Instead every call holds a handle on the folder that keeps the
// folder from being renamed, and works through one handle on the file opened by its name
// relative to the folder's handle (a write makes a missing file in that same open): a
// reparse point, a file with a second name (a hard link), a folder in the file's place, a
// file larger than 1 MiB, or a folder that is a reparse point is refused. An open or a read
// that meets a sharing or lock violation (a virus scanner, an indexer) is tried again for
// up to 5 s rather than read as "no settings".
//
// Users may not replace the settings files (platform/windows/settings_rights.cpp), so a
// write is made in place: the file first grows by the new content's part beyond its old
// end, which fails on a full disk while the old content is still whole, then the rest is
// written over the old bytes, flushed, and the file cut to its new size when that is
// smaller; a file that cannot be cut (another program has it mapped) gets empty lines in
// place of its old tail. Writers, and readers, which must not see a write half done, take
// turns on a lock of one byte far beyond the end of the file: it never stands in the way of
// reading or writing the content, by this program or by an earlier version. A holder that
// keeps it past the wait makes this program go on without it, and not wait for that file's
// lock again for 30 s.
#include "platform/profile.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/ansi_code_page.h"
#include "platform/data_folder.h"
#include "platform/ini_text.h"
#include "platform/windows/settings_rights.h"

namespace zendra::platform {
namespace {

constexpr DWORD max_file_size = 1 << 20;
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
// The byte the writers lock, beyond any size a settings file may have.
constexpr DWORD lock_offset_high = 0x40000000;  // 2^62
// After a holder kept the lock past the wait, the file is not waited for again for this
// long in this program: every call of the service would otherwise cost the wait.
constexpr ULONGLONG lock_rest_ms = 30'000;

using windows::error_reason;
using windows::Handle;
using windows::Patience;

std::u16string from_utf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    // Without MB_ERR_INVALID_CHARS a byte sequence that is no UTF-8 becomes U+FFFD.
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                        size);
    return out;
}

std::string to_utf8(std::u16string_view text) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

constexpr IniEncoding ansi_text{from_ansi, to_ansi};
constexpr IniEncoding utf8_text{from_utf8, to_utf8};

void refuse(const std::u16string& file, std::u16string_view reason) {
    refuse_settings_file(file, reason);
}

// Which file a handle is on, whatever name led to it.
struct FileId {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const FileId&) const = default;
};

// The settings files whose lock this thread holds (or has stopped waiting for): a call the
// holder makes meanwhile on the same file goes on without taking it again.
thread_local std::vector<FileId> held_by_this_thread;

// The files whose lock a holder kept past the wait, with the time until which they are not
// waited for again.
struct Unwaited {
    std::mutex mutex;
    std::vector<std::pair<FileId, ULONGLONG>> until;

    bool resting(const FileId& id) {
        const std::lock_guard lock(mutex);
        const ULONGLONG now = GetTickCount64();
        std::erase_if(until, [&](const auto& entry) { return entry.second <= now; });
        return std::ranges::any_of(until, [&](const auto& entry) { return entry.first == id; });
    }
    void rest(const FileId& id) {
        const std::lock_guard lock(mutex);
        until.emplace_back(id, GetTickCount64() + lock_rest_ms);
    }
};

Unwaited& unwaited() {
    static Unwaited files;
    return files;
}

// This thread's turn on one settings file, taken on a handle of that file that outlives
// it. Two handles exclude each other, in one program as in two.
class WriterTurn {
public:
    WriterTurn(const std::u16string& path, HANDLE file, const FileId& id) : file_(file), id_(id) {
        for (const FileId& held : held_by_this_thread) {
            if (held == id) return;  // the holder's own call
        }
        take(path);
        // Last: whatever take() throws (the refusal log may), this thread's list stays as it
        // was.
        held_by_this_thread.push_back(id);
        first_ = true;
    }
    ~WriterTurn() {
        if (!first_) return;
        std::erase(held_by_this_thread, id_);
        if (locked_) {
            OVERLAPPED at{};
            at.OffsetHigh = lock_offset_high;
            UnlockFileEx(file_, 0, 1, 0, &at);
        }
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    bool try_lock() {
        OVERLAPPED at{};
        at.OffsetHigh = lock_offset_high;
        locked_ =
            LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
        return locked_;
    }

    void take(const std::u16string& path) {
        // A file whose lock was kept from us a moment ago: taken only when free now.
        const bool resting = unwaited().resting(id_);
        const ULONGLONG give_up = GetTickCount64() + windows::max_wait_ms;
        for (;;) {
            if (try_lock()) return;
            // Any other failure will not pass by waiting.
            if (const DWORD code = GetLastError(); code != ERROR_LOCK_VIOLATION) {
                report_profile_refusal(
                    u"Settings file \"" + path + u"\": its lock cannot be taken (" +
                    system_error_text(static_cast<int>(code)) + u"); going on without it");
                return;
            }
            if (resting) return;
            if (GetTickCount64() >= give_up) {
                unwaited().rest(id_);
                report_profile_refusal(u"Settings file \"" + path +
                                       u"\": its lock was not given back within 5 s; going on "
                                       u"without it, and without waiting for it for 30 s");
                return;
            }
            Sleep(2);
        }
    }

    HANDLE file_;
    FileId id_;
    bool first_ = false;
    bool locked_ = false;
};

// A settings file opened for one call: the folder held so that it cannot be renamed, the
// file checked by its handle.
struct OpenFile {
    Handle folder;
    Handle file;
    FileId id{};
};

enum class Purpose { read, write };

// Nothing when the file cannot be used: refused (reported), or missing for a read (then
// `missing` is set: the file reads as empty). A write makes a missing file, in the same open
// that any other program's write would use: whoever comes first makes it, with the
// settings' access rights, and all open the one file.
std::optional<OpenFile> open_settings_file(const std::u16string& file, Purpose purpose,
                                           const Patience& patience, bool* missing = nullptr) {
    OpenFile open;
    windows::HeldFolder folder =
        windows::hold_settings_folder(windows::folder_of(file), 0, patience);
    if (!folder.handle.valid()) {
        if (!folder.missing)
            refuse(file, u"its folder " + folder.refusal);
        else if (missing)
            *missing = true;
        return std::nullopt;
    }
    open.folder = std::move(folder.handle);

    // No FILE_SHARE_DELETE: the file keeps its name while the call works on it. Only the
    // rights the call needs.
    const DWORD access =
        FILE_READ_DATA | FILE_READ_ATTRIBUTES | (purpose == Purpose::write ? FILE_WRITE_DATA : 0);
    for (;;) {
        DWORD code = 0;
        open.file = windows::open_in_folder(open.folder.get(), windows::name_in_folder(file),
                                            access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            purpose == Purpose::write ? FILE_OPEN_IF : FILE_OPEN, 0,
                                            windows::new_file_descriptor().descriptor(), code);
        if (open.file.valid()) break;
        if (patience.again(code)) continue;
        if (code == ERROR_FILE_NOT_FOUND && purpose == Purpose::read) {
            if (missing) *missing = true;
        } else {
            refuse(file, error_reason(
                             purpose == Purpose::write ? u"cannot open or create" : u"cannot open",
                             code));
        }
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(open.file.get(), &info)) {
        refuse(file, error_reason(u"cannot be examined", GetLastError()));
        return std::nullopt;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refuse(file, u"it is a link (a reparse point)");
        return std::nullopt;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        refuse(file, u"it is a folder");
        return std::nullopt;
    }
    // All names of a file share its content: another name may lie anywhere, and be any file
    // of the system's.
    if (info.nNumberOfLinks != 1) {
        refuse(file, u"it has more than one name (a hard link)");
        return std::nullopt;
    }
    open.id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return open;
}

// The file's content from its start, read under the turn (the size may have changed while
// it was waited for); nothing when the file is too large, cannot be read or is in no
// encoding the settings use (reported).
std::optional<IniText> read_text(const std::u16string& path, HANDLE file,
                                 const Patience& patience) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        refuse(path, error_reason(u"cannot be examined", GetLastError()));
        return std::nullopt;
    }
    // A size the settings never reach: a file someone grew on purpose must not take the
    // program's memory.
    if (info.nFileSizeHigh != 0 || info.nFileSizeLow > max_file_size) {
        refuse(path, u"it is larger than 1 MiB");
        return std::nullopt;
    }
    std::string bytes(info.nFileSizeLow, '\0');
    DWORD done = 0;
    for (;;) {
        LARGE_INTEGER start{};
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
            ReadFile(file, bytes.data(), info.nFileSizeLow, &done, nullptr))
            break;
        // A lock on the content, which no version takes, held a moment by another program.
        if (const DWORD code = GetLastError(); !patience.again(code)) {
            refuse(path, error_reason(u"cannot be read", code));
            return std::nullopt;
        }
    }
    bytes.resize(done);
    const std::string_view view(bytes);
    if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) {
        refuse(path, u"it holds UTF-16 text");
        return std::nullopt;
    }
    const IniEncoding encoding = view.starts_with(utf8_bom) ? utf8_text : ansi_text;
    return IniText(std::move(bytes), encoding);
}

bool set_size(HANDLE file, DWORD size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool write_at(HANDLE file, DWORD offset, std::string_view bytes) {
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    DWORD written = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Whether the file holds exactly these bytes.
bool holds(HANDLE file, std::string_view bytes) {
    std::string read(bytes.size() + 1, '\0');
    DWORD done = 0;
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
           ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &done, nullptr) &&
           std::string_view(read).substr(0, done) == bytes;
}

// Writes the new content in place (users may not replace the file). The part beyond the old
// end goes first: it is the only part that needs more space, so on a full disk it fails
// while the old content is still whole, and the file is cut back to its old size. The rest
// only overwrites bytes the file already has. A file cut shorter is cut after the new
// content is written: cut first, a failed write would leave less than either content.
bool write_in_place(HANDLE file, const std::string& bytes) {
    LARGE_INTEGER old{};
    if (!GetFileSizeEx(file, &old)) return false;
    const auto old_size = static_cast<DWORD>(old.QuadPart);
    const auto size = static_cast<DWORD>(bytes.size());
    const std::string_view content(bytes);
    if (size > old_size) {
        if (!write_at(file, old_size, content.substr(old_size)) ||
            !write_at(file, 0, content.substr(0, old_size)) || !FlushFileBuffers(file)) {
            set_size(file, old_size);
            return false;
        }
        return true;
    }
    if (!write_at(file, 0, content)) return false;
    if (size < old_size && !set_size(file, size)) {
        // The system keeps the size of a file that a program has mapped into its memory
        // (ERROR_USER_MAPPED_FILE). The old content's tail would then read as part of the new
        // one: it becomes empty lines, which read as nothing, and stay until a later write
        // can cut them.
        const std::string blank(old_size - size, '\n');
        if (!write_at(file, size, blank) || !holds(file, bytes + blank)) return false;
    }
    return FlushFileBuffers(file);
}

template <typename Result, typename Read>
Result read_under_turn(const std::u16string& file, Result nothing, Read read) {
    bool missing = false;
    const Patience patience;
    std::optional<OpenFile> open = open_settings_file(file, Purpose::read, patience, &missing);
    if (!open) return missing ? read(IniText({}, ansi_text)) : nothing;
    const WriterTurn turn(file, open->file.get(), open->id);
    std::optional<IniText> text = read_text(file, open->file.get(), patience);
    return text ? read(*text) : nothing;
}

}  // namespace

bool profile_names_match(std::u16string_view a, std::u16string_view b) {
    return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()),
                                static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value) {
    return read_under_turn(file, default_value, [&](const IniText& text) {
        return text.read_string(section, key, default_value);
    });
}

bool profile_write_string(const std::u16string& file, const std::u16string& section,
                          const std::u16string& key, const std::u16string& value) {
    return profile_write_strings(file, section, {{key, value}});
}

bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries) {
    const Patience patience;
    std::optional<OpenFile> open = open_settings_file(file, Purpose::write, patience);
    if (!open) return false;
    const WriterTurn turn(file, open->file.get(), open->id);
    std::optional<IniText> text = read_text(file, open->file.get(), patience);
    if (!text) return false;
    for (const ProfileEntry& entry : entries) text->set_value(section, entry.key, entry.value);
    if (text->bytes().size() > max_file_size) {
        refuse(file, u"it would grow larger than 1 MiB");
        return false;
    }
    return write_in_place(open->file.get(), text->bytes());
}

std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section) {
    return read_under_turn(file, std::vector<std::u16string>{},
                           [&](const IniText& text) { return text.section_keys(section); });
}

std::vector<std::u16string> profile_section_names(const std::u16string& file) {
    return read_under_turn(file, std::vector<std::u16string>{},
                           [](const IniText& text) { return text.section_names(); });
}

struct ProfileLock::Held {
    OpenFile open;
    WriterTurn turn;

    Held(const std::u16string& file, OpenFile opened)
        : open(std::move(opened)), turn(file, open.file.get(), open.id) {}
};

// The file is opened, and made when missing, as for a write: the lock lives on the file
// itself. A file that cannot be used leaves nothing to hold; the calls made meanwhile
// refuse it themselves.
ProfileLock::ProfileLock(const std::u16string& file) : held_(nullptr) {
    if (std::optional<OpenFile> open = open_settings_file(file, Purpose::write, Patience()))
        held_ = new Held(file, std::move(*open));
}

ProfileLock::~ProfileLock() { delete held_; }

}  // namespace zendra::platform
