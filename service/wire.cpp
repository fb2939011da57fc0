#include "service/wire.h"

namespace zendra {

std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::u16string utf16le_text(const std::vector<std::uint8_t>& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

std::vector<std::uint8_t> keepalive_payload(std::u16string_view sess_id) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sess_id.size());
    for (char16_t c : sess_id) bytes.push_back(c < 128 ? static_cast<std::uint8_t>(c) : '?');
    return bytes;
}

namespace {

constexpr char16_t delimiter = u'|';
constexpr char16_t quote = u'"';

// Reads the text as a NUL-terminated string: past its end there is a NUL.
struct Cursor {
    std::u16string_view text;
    std::size_t pos = 0;

    char16_t at() const { return pos < text.size() ? text[pos] : u'\0'; }
    bool blank() const {
        char16_t c = at();
        return c >= 1 && c <= 32;
    }
    void skip_blanks() {
        while (blank()) ++pos;
    }
};

// From an opening quote to the next quote that is not doubled; "" inside stands for one
// quote. Without a closing quote the field runs to the end of the text.
std::u16string quoted_field(Cursor& c) {
    std::u16string field;
    ++c.pos;
    while (c.at() != u'\0') {
        if (c.at() == quote) {
            ++c.pos;
            if (c.at() != quote) return field;
        }
        field.push_back(c.at());
        ++c.pos;
    }
    return field;
}

std::u16string plain_field(Cursor& c) {
    std::size_t begin = c.pos;
    while (c.at() > 32 && c.at() != delimiter) ++c.pos;
    return std::u16string(c.text.substr(begin, c.pos - begin));
}

}  // namespace

std::vector<std::u16string> split_fields(std::u16string_view text) {
    std::vector<std::u16string> fields;
    Cursor c{text};
    c.skip_blanks();
    while (c.at() != u'\0') {
        fields.push_back(c.at() == quote ? quoted_field(c) : plain_field(c));
        c.skip_blanks();
        if (c.at() == delimiter) {
            if (c.pos + 1 >= text.size() || text[c.pos + 1] == u'\0') fields.emplace_back();
            ++c.pos;
            c.skip_blanks();
        }
    }
    return fields;
}

}  // namespace zendra
