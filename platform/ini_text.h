// One private-profile INI file held in memory as its bytes, read and changed the way the
// Windows profile functions do it, so that both systems and both programs see the same
// settings in the same bytes. Shared by both systems; each system's profile.cpp does the
// file access (opening without following links, the writers' lock, the write itself) and
// hands the bytes here.
//   - "[name]" opens a section; "key=value" holds a value; ";" starts a comment line;
//   - section and key names match regardless of letter case; the first match wins;
//   - a value read loses its surrounding blanks and one pair of matching quotes, and is
//     cut to 2,047 characters;
//   - a change replaces the value's bytes in place, or adds the key after the last line of
//     its section that is not blank, or the section at the end of the text; every other
//     byte, whatever its encoding or line end, stays as it was;
//   - lines that a change adds end in CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// How the file's bytes and the texts convert: UTF-8 on Linux; on Windows the encoding the
// system's profile functions use for that file. Decoding never fails: bytes that form no
// character become U+FFFD.
struct IniEncoding {
    std::u16string (*decode)(std::string_view bytes);
    std::string (*encode)(std::u16string_view text);
};

class IniText {
public:
    IniText(std::string bytes, IniEncoding encoding);

    // The value, or the default when the section or the key is missing.
    std::u16string read_string(std::u16string_view section, std::u16string_view key,
                               std::u16string_view default_value) const;
    // The key names of the first section of that name, in file order.
    std::vector<std::u16string> section_keys(std::u16string_view section) const;
    // The section names, in file order, each name once whatever its letter case.
    std::vector<std::u16string> section_names() const;

    void set_value(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    const std::string& bytes() const { return bytes_; }

private:
    struct Line {
        std::size_t begin;  // first byte
        std::size_t end;    // one past the last byte before the line end (LF or CR LF)
        std::size_t next;   // first byte of the next line; == end when the line has no line end
    };
    std::string bytes_;
    std::vector<Line> lines_;
    IniEncoding encoding_;

    std::string_view line(std::size_t i) const;
    // Finds the lines again after a change of the bytes.
    void split();
    bool same_name(std::string_view stored, std::u16string_view name) const;
    // Index of the first header line of the section, or nothing.
    std::optional<std::size_t> find_section(std::u16string_view section) const;
    // One past the last line of the section that starts at the header line `header`.
    std::size_t section_end(std::size_t header) const;
    // Adds lines after line `after`, or at the end of a text without lines.
    void add_lines(std::optional<std::size_t> after, const std::string& added);
};

// Whether two section or key names are the same name, in any letter case, as the system
// compares them. Each system defines it.
bool profile_names_match(std::u16string_view a, std::u16string_view b);

// Sends a refused settings file's reason to the log that set_profile_refusal_log
// (platform/profile.h) set; nothing happens when none was set. For each system's
// profile.cpp and data_folder.cpp.
void report_profile_refusal(std::u16string_view message);

// Sends "Settings file "<file>" refused: <reason>" to that log: the one wording of a refused
// file on both systems.
void refuse_settings_file(std::u16string_view file, std::u16string_view reason);

}  // namespace zendra::platform
