/*
 * Builds the network creation request, sends it and splits the reply. send_creation_request takes
 * a boundary from the given time and encodes every form field as a quoted-printable part of a
 * multipart body. It posts that body to the registration server's Mkgroup.php and passes only the
 * response body on to creation_reply_items. The reply loses a leading UTF-8 byte order mark, gets
 * CR LF line breaks and is split at "|" into items. random_text is separate: it draws characters
 * for the authkey field from the chosen classes.
 */
#include "tool/creation_request.h"

#include "common/text.h"

namespace zendra {

namespace {

constexpr std::string_view crlf = "\r\n";

// Two decimal digits of the value modulo 100, as "yy" and the other two-digit fields.
void append_2digits(std::string& out, int value) {
    // Keeps the year to two digits: 2024 gives "24".
    value %= 100;
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void append_escaped(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // The byte "=" (0x3D) comes out as "=3D".
    out.push_back('=');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0F]);
}

// Control characters and the space count as blanks; a zero code unit does not.
bool is_reply_separator(char16_t c) { return c >= 1 && c <= 32; }

// The text broken into lines at CR LF, CR or LF and joined again with CR LF, as a list of
// lines would give it back (every line, the last one included, ends with CR LF).
std::u16string normalise_line_breaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
        out.append(text.substr(start, i - start));
        out.append(u"\r\n");
        // "0|ok" CR LF LF "x" gives "0|ok" CR LF, then an empty line, then "x" CR LF. The CR and
        // the LF after it make one break, and the second LF makes another. Empty text stays empty.
        if (i < text.size() && text[i] == u'\r') ++i;
        // A LF right after a CR belongs to the same break.
        if (i < text.size() && text[i] == u'\n') ++i;
    }
    return out;
}

// A double-quoted item starting at text[pos] == '"': a doubled quote inside stands for one
// quote; without a closing quote the item runs to the end. Returns the position after it.
std::size_t read_quoted_item(std::u16string_view text, std::size_t pos, std::u16string& item) {
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == u'"') {
            if (pos + 1 < text.size() && text[pos + 1] == u'"') {
                item.push_back(u'"');
                pos += 2;
                continue;
            }
            return pos + 1;
        }
        item.push_back(text[pos++]);
    }
    return pos;
}

// Splitting by the delimited-text rules with "|" as delimiter and blanks as separators.
std::vector<std::u16string> split_delimited(std::u16string_view text) {
    std::vector<std::u16string> items;
    std::size_t pos = 0;
    while (pos < text.size() && is_reply_separator(text[pos])) ++pos;
    while (pos < text.size()) {
        std::u16string item;
        if (text[pos] == u'"') {
            pos = read_quoted_item(text, pos, item);
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && text[pos] != u'|' && !is_reply_separator(text[pos])) ++pos;
            item.assign(text.substr(start, pos - start));
        }
        items.push_back(std::move(item));
        while (pos < text.size() && is_reply_separator(text[pos])) ++pos;
        if (pos < text.size() && text[pos] == u'|') {
            // Without this, a "|" at the very end would end the loop with no empty item after it.
            // This way "0|" gives "0" and an empty item.
            if (pos + 1 == text.size()) items.emplace_back();
            ++pos;
            while (pos < text.size() && is_reply_separator(text[pos])) ++pos;
        }
    }
    return items;
}

}  // namespace

std::string form_boundary(const platform::DateTimeParts& now) {
    std::string boundary(8, '-');
    append_2digits(boundary, now.month);
    append_2digits(boundary, now.day);
    append_2digits(boundary, now.year);
    append_2digits(boundary, now.hour);
    append_2digits(boundary, now.minute);
    append_2digits(boundary, now.second);
    // Eight hyphens, six two-digit fields and three millisecond digits make a 23-character
    // boundary. For 45 ms, the "0" is pushed here and "45" comes from append_2digits, giving
    // "045".
    const int ms = now.millisecond % 1000;
    boundary.push_back(static_cast<char>('0' + ms / 100));
    append_2digits(boundary, ms);
    return boundary;
}

std::string form_content_type(std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string latin1_or_question(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // A code unit below 256 becomes the byte of the same value, and any other becomes "?". So "é"
    // (0xE9) stays one byte, while a Chinese character turns into "?".
    for (char16_t unit : text) bytes.push_back(unit < 256 ? static_cast<char>(unit) : '?');
    return bytes;
}

std::string quoted_printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 4);
    std::size_t count = 0;  // characters written since the last line break
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool last = i + 1 == bytes.size();
        // Printable bytes other than "=" pass through, except a "." at the start of a line. Spaces
        // and tabs pass through unless they are the last byte, so "a b " gives "a b=20" and CR LF.
        // Everything else, CR and LF included, is escaped.
        const bool plain_printable =
            byte >= 33 && byte <= 126 && byte != '=' && !(byte == '.' && count == 0);
        const bool inner_blank = (byte == ' ' || byte == '\t') && !last;
        if (plain_printable || inner_blank) {
            out.push_back(static_cast<char>(byte));
            count += 1;
        } else {
            append_escaped(out, byte);
            count += 3;
        }
        // The soft break follows the write that brings the count to 70 or more, so a line holds 70
        // to 72 characters before its "=".
        if (count >= 70) {
            out.append("=\r\n");
            count = 0;
        }
    }
    // Every value ends with CR LF, even an empty one, so the next boundary always starts a line of
    // its own.
    out.append(crlf);
    return out;
}

std::string form_body(std::string_view boundary, const std::vector<FormField>& fields) {
    std::string body;
    for (const FormField& field : fields) {
        // Each part has a boundary line, its field name, type and encoding headers, an empty line
        // and then the encoded value.
        body.append("--").append(boundary).append(crlf);
        body.append("Content-Disposition: form-data; name=\"")
            .append(field.name)
            .append("\"")
            .append(crlf);
        body.append("Content-Type: text/plain").append(crlf);
        body.append("Content-Transfer-Encoding: quoted-printable").append(crlf);
        body.append(crlf);
        body.append(quoted_printable(latin1_or_question(field.value)));
    }
    body.append("--").append(boundary).append("--").append(crlf);
    return body;
}

std::vector<FormField> creation_fields(const CreationForm& form) {
    return {
        {"netname", form.netname},     {"passwd", form.passwd}, {"email", form.email},
        {"mngpasswd", form.mngpasswd}, {"ip", form.ip},         {"netmask", form.netmask},
        {"authkey", form.authkey},
    };
}

platform::HttpRequest creation_http_request(const ServerAddress& server, std::string_view boundary,
                                            std::string body, std::u16string_view user_agent) {
    using platform::HttpHeader;
    platform::HttpRequest request;
    request.method = platform::HttpMethod::post;
    request.url =
        "http://" + server.host + ":" + std::to_string(server.port) + "/Mkgroup.php?from=client";
    request.http10 = true;
    request.headers = {
        HttpHeader::of("Connection: keep-alive"),
        HttpHeader::of("Content-Type: " + form_content_type(boundary)),
        HttpHeader::of(HttpHeader::Kind::content_length),
        HttpHeader::of(HttpHeader::Kind::host),
        HttpHeader::of("Accept: text/html,application/xhtml+xml,application/xml;q=0.91,*/*;q=0.8"),
        HttpHeader::of("Accept-Encoding: identity"),
        HttpHeader::of("User-Agent: " + latin1_or_question(user_agent)),
        HttpHeader::of(HttpHeader::Kind::cookie),
    };
    request.body = std::move(body);
    request.max_redirects = 15;
    request.status_rule = platform::StatusRule::success_only;
    request.connect_timeout = std::chrono::seconds(30);
    request.inactivity_timeout = std::chrono::seconds(60);
    // The window keeps painting while the server answers; the create action refuses a
    // second press that arrives meanwhile.
    request.process_events = true;
    return request;
}

std::vector<std::u16string> send_creation_request(platform::HttpClient& http,
                                                  const CreationForm& form,
                                                  const platform::DateTimeParts& now,
                                                  std::u16string_view browser_agent,
                                                  const ServerAddress& server) {
    const std::string boundary = form_boundary(now);
    // The ";" is appended here, and creation_http_request then narrows the agent with
    // latin1_or_question.
    const std::u16string user_agent = std::u16string(browser_agent) + u";";
    const platform::HttpResponse response = http.send(creation_http_request(
        server, boundary, form_body(boundary, creation_fields(form)), user_agent));
    return creation_reply_items(response.body);
}

std::u16string random_text(bool capitals, bool smalls, bool digits, std::uint8_t count,
                           RandomGenerator& generator) {
    std::u16string alphabet;
    if (capitals) alphabet += u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (smalls) alphabet += u"abcdefghijklmnopqrstuvwxyz";
    if (digits) alphabet += u"0123456789";
    std::u16string text;
    // With no class chosen the result is empty whatever the count. This is the case for the create
    // action's key, which chooses none.
    if (alphabet.empty()) return text;
    for (int i = 0; i < count; ++i) {
        generator.randomize();
        text.push_back(alphabet[generator.random(static_cast<std::uint32_t>(alphabet.size()))]);
    }
    return text;
}

std::vector<std::u16string> creation_reply_items(std::string_view body) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    // The byte order mark is removed as bytes before conversion, so it cannot become the first
    // character of the first item.
    if (body.starts_with(bom)) body.remove_prefix(bom.size());
    // CR and LF are blanks to split_delimited, which skips them around items. So a body of "0" LF
    // gives the single item "0".
    const std::u16string text = trim(normalise_line_breaks(utf8_to_utf16(body)));
    return split_delimited(text);
}

}  // namespace zendra
