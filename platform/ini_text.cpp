// The INI text works on the file's bytes, not on decoded text: a file may hold a section
// that a computer wrote in another code page, or plain garbage, and a change must leave
// every byte it does not change exactly as it was. Names are compared decoded, a byte
// sequence that forms no character standing for U+FFFD, as a read shows it.
#include "platform/ini_text.h"

#include <optional>
#include <utility>

namespace zendra::platform {
namespace {

constexpr std::size_t max_value_length = 2047;
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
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

}  // namespace

IniText::IniText(std::string bytes, IniEncoding encoding)
    : bytes_(std::move(bytes)), encoding_(encoding) {
    split();
}

std::string_view IniText::line(std::size_t i) const {
    return std::string_view(bytes_).substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
}

// A UTF-8 byte-order mark at the start belongs to no line.
void IniText::split() {
    lines_.clear();
    std::size_t pos = std::string_view(bytes_).starts_with(utf8_bom) ? utf8_bom.size() : 0;
    while (pos < bytes_.size()) {
        const std::size_t lf = bytes_.find('\n', pos);
        const std::size_t next = lf == std::string::npos ? bytes_.size() : lf + 1;
        std::size_t end = lf == std::string::npos ? bytes_.size() : lf;
        if (end > pos && bytes_[end - 1] == '\r') --end;
        lines_.push_back({pos, end, next});
        pos = next;
    }
}

bool IniText::same_name(std::string_view stored, std::u16string_view name) const {
    return profile_names_match(encoding_.decode(stored), name);
}

std::optional<std::size_t> IniText::find_section(std::u16string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto name = section_name(line(i));
        if (name && same_name(*name, section)) return i;
    }
    return std::nullopt;
}

std::size_t IniText::section_end(std::size_t header) const {
    std::size_t end = header + 1;
    while (end < lines_.size() && !section_name(line(end))) ++end;
    return end;
}

// The line before the added ones gets a line end when it had none (a file's last line may
// lack one).
void IniText::add_lines(std::optional<std::size_t> after, const std::string& added) {
    std::size_t at = bytes_.size();
    if (after) {
        const Line& before = lines_[*after];
        at = before.next;
        if (before.next == before.end) {
            bytes_.insert(at, "\r\n");
            at += 2;
        }
    }
    bytes_.insert(at, added);
    split();
}

std::u16string IniText::read_string(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view default_value) const {
    std::optional<std::size_t> header = find_section(section);
    if (!header) return std::u16string(default_value);
    for (std::size_t i = *header + 1, end = section_end(*header); i < end; ++i) {
        auto found = key_line(line(i));
        if (found && same_name(found->key, key)) {
            return encoding_.decode(unquote(found->value)).substr(0, max_value_length);
        }
    }
    return std::u16string(default_value);
}

std::vector<std::u16string> IniText::section_keys(std::u16string_view section) const {
    std::vector<std::u16string> keys;
    std::optional<std::size_t> header = find_section(section);
    if (!header) return keys;
    for (std::size_t i = *header + 1, end = section_end(*header); i < end; ++i) {
        if (auto found = key_line(line(i))) keys.push_back(encoding_.decode(found->key));
    }
    return keys;
}

std::vector<std::u16string> IniText::section_names() const {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto name = section_name(line(i));
        if (!name) continue;
        std::u16string decoded = encoding_.decode(*name);
        bool seen = false;
        for (const std::u16string& earlier : names) {
            if (profile_names_match(earlier, decoded)) {
                seen = true;
                break;
            }
        }
        if (!seen) names.push_back(std::move(decoded));
    }
    return names;
}

void IniText::set_value(std::u16string_view section, std::u16string_view key,
                        std::u16string_view value) {
    std::optional<std::size_t> header = find_section(section);
    if (!header) {
        add_lines(lines_.empty() ? std::nullopt : std::optional(lines_.size() - 1),
                  "[" + encoding_.encode(section) + "]\r\n" + encoding_.encode(key) + "=" +
                      encoding_.encode(value) + "\r\n");
        return;
    }
    const std::size_t end = section_end(*header);
    std::size_t last = *header;  // the last line of the section that is not blank
    for (std::size_t i = *header + 1; i < end; ++i) {
        const std::string_view content = line(i);
        auto found = key_line(content);
        if (found && same_name(found->key, key)) {
            // The stored spelling of the key and the blanks around the value stay.
            const auto at = static_cast<std::size_t>(found->value.data() - bytes_.data());
            bytes_.replace(at, found->value.size(), encoding_.encode(value));
            split();
            return;
        }
        if (!trim_blanks(content).empty()) last = i;
    }
    add_lines(last, encoding_.encode(key) + "=" + encoding_.encode(value) + "\r\n");
}

}  // namespace zendra::platform
