/*
 * Parses Set-Cookie values into an in-memory list and builds Cookie header values from it. store
 * takes the name=value before the first semicolon, applies the Domain, Path, Max-Age and Expires
 * attributes, and then replaces, removes or appends by the key of name, domain and path.
 * header_value walks the list in order, checking the host (exactly for host-only cookies,
 * otherwise by domain suffix) and the path prefix. No expiry time is kept: a cookie leaves the
 * list only when a later Set-Cookie for the same key has already expired.
 */
#include "platform/curl/cookie_jar.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <optional>

namespace zendra::platform {
namespace {

// Only spaces and tabs are stripped, not other whitespace.
std::string_view trim_blanks(std::string_view s) {
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return out;
}

// The suffix must begin at a label boundary: "a.example.com" matches "example.com", but
// "badexample.com" does not.
bool domain_matches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// The prefix must end at a segment boundary: "/docs" matches "/docs" and "/docs/x" but not
// "/docsx".
bool path_matches(const std::string& request_path, const std::string& cookie_path) {
    if (!request_path.starts_with(cookie_path)) return false;
    return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
           request_path[cookie_path.size()] == '/';
}

// The request path up to its last "/", or "/" when that leaves nothing.
std::string default_path(const std::string& request_path) {
    // For example, "/a/b/c" gives "/a/b"; "/a", "", and any path not starting with '/' give "/".
    const auto slash = request_path.rfind('/');
    if (request_path.empty() || request_path.front() != '/' || slash == 0 ||
        slash == std::string::npos)
        return "/";
    return request_path.substr(0, slash);
}

// Whether a Max-Age value says the cookie is already gone; nothing for a value that is not
// a number, which counts as no Max-Age at all.
std::optional<bool> max_age_expired(std::string_view value) {
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole value must be a number, so "10s", an empty value or an overflowing one counts as
    // absent. A negative value such as "-1" expires the cookie.
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return seconds <= 0;
}

// The same for an Expires date; nothing for a date that cannot be read.
std::optional<bool> expires_expired(std::string_view value) {
    const time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    // curl_getdate returns -1 for a date it cannot read.
    if (when == -1) return std::nullopt;
    return when <= std::time(nullptr);
}

}  // namespace

void CookieJar::store(std::string_view set_cookie, const CookieTarget& from) {
    const auto first_semicolon = set_cookie.find(';');
    const std::string_view pair = set_cookie.substr(0, first_semicolon);
    const auto equals = pair.find('=');
    // A first part without '=' makes the whole header ignored.
    if (equals == std::string_view::npos) return;

    Cookie cookie;
    cookie.name = std::string(trim_blanks(pair.substr(0, equals)));
    cookie.value = std::string(trim_blanks(pair.substr(equals + 1)));
    if (cookie.name.empty()) return;
    // By default the cookie is host-only for the sending host, with the default path of the
    // request.
    cookie.domain = from.host;
    cookie.path = default_path(from.path);

    // Max-Age, where a cookie has one, decides over Expires.
    std::optional<bool> expired_by_max_age;
    std::optional<bool> expired_by_date;
    std::string_view rest =
        first_semicolon == std::string_view::npos ? "" : set_cookie.substr(first_semicolon + 1);
    // Attributes are taken left to right, so a later repeat of one overrides an earlier one.
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const std::string_view attribute = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? "" : rest.substr(semicolon + 1);

        const auto eq = attribute.find('=');
        const std::string name = lower(trim_blanks(attribute.substr(0, eq)));
        const std::string_view value =
            eq == std::string_view::npos ? "" : trim_blanks(attribute.substr(eq + 1));
        if (name == "domain" && !value.empty()) {
            // A leading dot is dropped. A domain not covering the sender rejects the whole cookie,
            // while one equal to the host still makes the cookie apply to subdomains.
            std::string domain = lower(value.front() == '.' ? value.substr(1) : value);
            if (!domain_matches(from.host, domain)) return;
            cookie.domain = std::move(domain);
            cookie.host_only = false;
        } else if (name == "path" && !value.empty() && value.front() == '/') {
            cookie.path = std::string(value);
        } else if (name == "max-age") {
            if (const auto expired = max_age_expired(value)) expired_by_max_age = expired;
        } else if (name == "expires") {
            if (const auto expired = expires_expired(value)) expired_by_date = expired;
        }
    }
    // A readable Max-Age wins, then a readable Expires; with neither, the cookie is kept.
    const bool expired = expired_by_max_age ? *expired_by_max_age : expired_by_date.value_or(false);

    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    // An expired cookie with no stored match is simply dropped.
    if (expired) {
        if (same != cookies_.end()) cookies_.erase(same);
    } else if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
}

std::string CookieJar::header_value(const CookieTarget& to) const {
    std::string out;
    for (const Cookie& c : cookies_) {
        const bool host_ok = c.host_only ? to.host == c.domain : domain_matches(to.host, c.domain);
        if (!host_ok || !path_matches(to.path, c.path)) continue;
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

}  // namespace zendra::platform
