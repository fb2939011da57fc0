/*
 * Answers questions about seats, sessions and users from the login manager's KEY=VALUE files under
 * a given runtime folder. Each query parses one file with read_record and fetches keys with
 * value_of, so a missing file or key reads as an empty string. The session id read from seat0's
 * ACTIVE key must pass plausible_id before user_session uses it in a file path.
 */
#include "platform/linux/logind.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace zendra::platform::logind {
namespace {

// Values are written bare, or in double quotes with backslash escapes when they need them.
std::string unquote(const std::string& value) {
    // Only a value with a double quote at both ends is unquoted; a bare value, or a lone quote
    // character, comes back unchanged.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string plain;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash is dropped and the next character kept only when that character is not the
        // closing quote: "a\"b" gives a"b, while "a\" keeps its backslash.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        plain += value[i];
    }
    return plain;
}

// Session identifiers are short names like "2" or "c1"; anything else (a path, say) is
// never looked up as a file name.
bool plausible_id(const std::string& id) {
    // Allows 1 to 64 letters, digits, '_' and '-', not starting with '-', so an id like "../x" can
    // never step outside the sessions folder.
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '_' || c == '-';
    }) && id.front() != '-';
}

std::optional<uid_t> parse_uid(const std::string& text) {
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses empty text, trailing characters ("1000x") and any value at or above (uid_t)-1;
    // "1000" gives 1000.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
        value >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
        return std::nullopt;
    return static_cast<uid_t>(value);
}

std::string value_of(const std::map<std::string, std::string>& record, const std::string& key) {
    auto found = record.find(key);
    return found == record.end() ? std::string{} : found->second;
}

}  // namespace

std::map<std::string, std::string> read_record(const std::filesystem::path& file) {
    std::map<std::string, std::string> record;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Lines without '=' are skipped, keys are not trimmed, and a repeated key keeps its last
        // value.
        record[line.substr(0, equals)] = unquote(line.substr(equals + 1));
    }
    return record;
}

bool runs(const std::filesystem::path& runtime) {
    std::error_code error;
    return std::filesystem::is_directory(runtime / "seats", error);
}

bool expected(const std::filesystem::path& runtime) {
    std::error_code error;
    return runs(runtime) || std::filesystem::is_directory(runtime / "system", error);
}

std::optional<std::string> active_session_of_seat0(const std::filesystem::path& runtime) {
    std::string id = value_of(read_record(runtime / "seats" / "seat0"), "ACTIVE");
    if (!plausible_id(id)) return std::nullopt;
    return id;
}

std::optional<Session> user_session(const std::filesystem::path& runtime, const std::string& id) {
    if (!plausible_id(id)) return std::nullopt;
    auto record = read_record(runtime / "sessions" / id);
    auto uid = parse_uid(value_of(record, "UID"));
    // Greeters, lock screens and background sessions belong to no logged-on user.
    std::string session_class = value_of(record, "CLASS");
    // A record without a parseable UID is refused too; an empty CLASS counts as a user session.
    if (!uid ||
        !(session_class.empty() || session_class == "user" || session_class == "user-early"))
        return std::nullopt;
    return Session{id, *uid, value_of(record, "TYPE"), value_of(record, "SEAT"),
                   value_of(record, "DISPLAY")};
}

std::string runtime_folder(const std::filesystem::path& runtime, uid_t uid) {
    std::string folder = value_of(read_record(runtime / "users" / std::to_string(uid)), "RUNTIME");
    // A RUNTIME that is missing or not an absolute path falls back to /run/user/UID.
    if (!folder.empty() && folder.front() == '/') return folder;
    return "/run/user/" + std::to_string(uid);
}

}  // namespace zendra::platform::logind
