// The HTTP client on libcurl. libcurl finds the server and opens the connection; the
// exchange on it is ours: the request head exactly as the caller lists it, the response
// read within fixed limits with every byte counted as activity, the cookies and the
// relocations, so that the relocation count is exactly the caller's.
#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "common/text.h"
#include "platform/ansi_code_page.h"
#include "platform/curl/cookie_jar.h"

namespace zendra::platform {
namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::u16string u16(std::string_view bytes) { return utf8_to_utf16(bytes); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned group = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) group |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) group |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += n > 1 ? digits[(group >> 6) & 63] : '=';
        out += n > 2 ? digits[group & 63] : '=';
    }
    return out;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

struct UrlParts {
    std::string host;  // small letters
    long port = 80;
    std::string path;
    std::string target;  // path and query, as the request line names them
};

UrlParts parse_url(const std::string& url) {
    CurlPtr<CURLU> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw HttpError(0, u"Invalid URL: " + u16(url));
    const auto part = [&](CURLUPart which, unsigned flags) {
        char* text = nullptr;
        std::string out;
        if (curl_url_get(handle.get(), which, &text, flags) == CURLUE_OK) out = text;
        curl_free(text);
        return out;
    };
    UrlParts parts;
    parts.host = ascii_lower(part(CURLUPART_HOST, 0));
    parts.port = std::strtol(part(CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
    parts.path = part(CURLUPART_PATH, 0);
    const std::string query = part(CURLUPART_QUERY, 0);
    parts.target = query.empty() ? parts.path : parts.path + "?" + query;
    return parts;
}

// A relocation's Location, relative or absolute, resolved against the URL that answered;
// empty when it cannot be read as a URL (the relocation response is then final).
std::string resolve_url(const std::string& base, const std::string& location) {
    CurlPtr<CURLU> handle(curl_url());
    char* text = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    std::string resolved = text;
    curl_free(text);
    return resolved;
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& h : headers) {
        if (h.kind != HttpHeader::Kind::line || h.text.size() <= name.size()) continue;
        if (h.text[name.size()] == ':' &&
            equal_ignoring_case(std::string_view(h.text).substr(0, name.size()), name))
            return true;
    }
    return false;
}

std::string basic_credentials(const HttpRequest& request) {
    return base64(to_ansi(request.user_name + u":" + request.password));
}

bool keeps_cookies(const HttpRequest& request) {
    for (const HttpHeader& h : request.headers)
        if (h.kind == HttpHeader::Kind::cookie) return true;
    return false;
}

std::string reason_of(const std::vector<std::string>& header_lines) {
    if (header_lines.empty()) return {};
    const std::string& status_line = header_lines.front();
    const auto first = status_line.find(' ');
    if (first == std::string::npos) return {};
    const auto second = status_line.find(' ', first + 1);
    return second == std::string::npos ? std::string() : status_line.substr(second + 1);
}

bool status_accepted(StatusRule rule, long status) {
    switch (rule) {
    case StatusRule::below_400_and_auth:
        return status < 400 || status == 401 || status == 407;
    case StatusRule::success_only:
        return status >= 200 && status < 300;
    }
    return false;
}

[[noreturn]] void fail(std::u16string message) { throw HttpError(0, std::move(message)); }
[[noreturn]] void fail_on_timeout() { throw HttpError(404, u"Request aborted on timeout"); }

// The value of the first header line named `name` (any letter case), blanks trimmed.
std::optional<std::string_view> field_of(const std::vector<std::string>& lines,
                                         std::string_view name) {
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !equal_ignoring_case(line.substr(0, colon), name))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end == text.data() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One hop's connection once libcurl has opened it: the bytes of the request go out and the
// bytes of the response come in through it. Every byte moved in either direction counts as
// activity, the response's head as much as its body; the hop ends with a time-out when
// none has moved for the request's inactivity time-out.
class Connection {
public:
    Connection(CURL* curl, std::chrono::milliseconds inactivity)
        : curl_(curl), inactivity_(inactivity) {
        if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK ||
            socket_ == CURL_SOCKET_BAD)
            fail(u"The connection has no socket");
        multi_.reset(curl_multi_init());
        if (!multi_) fail(u"Cannot wait for the connection");
    }

    void send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t sent = 0;
            const CURLcode rc = curl_easy_send(curl_, bytes.data(), bytes.size(), &sent);
            if (rc == CURLE_AGAIN) {
                wait(CURL_WAIT_POLLOUT);
                continue;
            }
            if (rc != CURLE_OK) fail(u16(curl_easy_strerror(rc)));
            if (sent > 0) touch();
            bytes.remove_prefix(sent);
        }
    }

    // Appends what arrives next, at most `room` bytes; false once the server has closed
    // the connection.
    bool receive(std::string& into, size_t room) {
        char chunk[16384];
        for (;;) {
            size_t got = 0;
            const CURLcode rc = curl_easy_recv(curl_, chunk, std::min(room, sizeof chunk), &got);
            if (rc == CURLE_AGAIN) {
                wait(CURL_WAIT_POLLIN);
                continue;
            }
            if (rc != CURLE_OK) fail(u16(curl_easy_strerror(rc)));
            if (got == 0) return false;
            touch();
            into.append(chunk, got);
            return true;
        }
    }

private:
    struct MultiDeleter {
        void operator()(CURLM* m) const { curl_multi_cleanup(m); }
    };

    void touch() { last_activity_ = Clock::now(); }

    // libcurl's own wait on the socket alone, the same on every system.
    void wait(short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_activity_ + inactivity_ - Clock::now());
        if (left.count() <= 0) fail_on_timeout();
        curl_waitfd fd{socket_, events, 0};
        const int timeout_ms =
            int(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
        if (curl_multi_wait(multi_.get(), &fd, 1, timeout_ms, nullptr) != CURLM_OK)
            fail(u"Cannot wait for the connection");
    }

    CURL* curl_;
    std::chrono::milliseconds inactivity_;
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    Clock::time_point last_activity_ = Clock::now();
};

// Reads one response from a connection, within the limits of http_client.h.
class ResponseReader {
public:
    explicit ResponseReader(Connection& connection) : connection_(connection) {}

    // The head of the final response (interim 1xx heads are skipped), one entry per line
    // without its line end. Fails when the connection ends before the blank line that ends
    // the head, or the heads grow beyond the limit.
    std::vector<std::string> read_head() {
        for (;;) {
            std::vector<std::string> lines;
            for (;;) {
                std::string line = read_line(
                    head_bytes_left_, u"Connection closed before the end of the response head",
                    u"Response head too large");
                if (line.empty()) break;
                lines.push_back(std::move(line));
            }
            if (lines.empty()) continue;  // a stray blank line before the status line
            status_ = status_of(lines.front());
            if (status_ >= 100 && status_ < 200) continue;
            return lines;
        }
    }

    int status() const { return status_; }

    std::string read_body(const std::vector<std::string>& head) {
        std::string body;
        if (status_ == 204 || status_ == 304) return body;
        const auto coding = field_of(head, "Transfer-Encoding");
        if (coding && ascii_lower(*coding).ends_with("chunked")) {
            read_chunked(body);
        } else if (const auto length_text = field_of(head, "Content-Length")) {
            const auto length = parse_number(*length_text, 10);
            if (!length) fail(u"Invalid Content-Length in the response");
            if (*length > http_max_body_bytes) fail(u"Response body too large");
            take(body, size_t(*length));
        } else {
            // The body runs to the end of the connection.
            body.assign(buffer_, start_);
            buffer_.clear();
            start_ = 0;
            while (body.size() <= http_max_body_bytes &&
                   connection_.receive(body, http_max_body_bytes + 1 - body.size())) {
            }
            if (body.size() > http_max_body_bytes) fail(u"Response body too large");
        }
        return body;
    }

private:
    static int status_of(const std::string& status_line) {
        // "HTTP/1.1 200 Reason": the protocol, a blank and three digits.
        const auto blank = status_line.find(' ');
        if (!status_line.starts_with("HTTP/") || blank == std::string::npos ||
            status_line.size() < blank + 4)
            fail(u"Not an HTTP response");
        const auto status = parse_number(std::string_view(status_line).substr(blank + 1, 3), 10);
        if (!status || (status_line.size() > blank + 4 && status_line[blank + 4] != ' '))
            fail(u"Not an HTTP response");
        return int(*status);
    }

    size_t unread() const { return buffer_.size() - start_; }

    // Makes room for more bytes: what has been taken goes, once, before each receive, so
    // that taking many short lines never moves the rest of the buffer each time.
    bool receive_more(size_t room) {
        buffer_.erase(0, start_);
        start_ = 0;
        return connection_.receive(buffer_, room);
    }

    // One line ending in LF, without its CR LF, charged to `budget`.
    std::string read_line(size_t& budget, const char16_t* cut_message,
                          const char16_t* large_message) {
        size_t searched = 0;  // from start_
        for (;;) {
            const auto end = buffer_.find('\n', start_ + searched);
            if (end != std::string::npos) {
                const size_t length = end + 1 - start_;
                if (length > budget) fail(large_message);
                budget -= length;
                std::string line = buffer_.substr(start_, length - 1);
                start_ = end + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (unread() >= budget) fail(large_message);
            searched = unread();
            if (!receive_more(budget - unread())) fail(cut_message);
        }
    }

    // Exactly `count` more bytes of the body.
    void take(std::string& body, size_t count) {
        while (unread() < count) {
            if (!receive_more(count - unread()))
                fail(u"Connection closed before the end of the response body");
        }
        body.append(buffer_, start_, count);
        start_ += count;
    }

    void read_chunked(std::string& body) {
        static constexpr char16_t cut[] = u"Connection closed before the end of the response body";
        static constexpr char16_t large[] = u"Response body too large";
        for (;;) {
            const std::string line = read_line(head_bytes_left_, cut, large);
            const auto size = parse_number(line.substr(0, line.find_first_of("; \t")), 16);
            if (!size) fail(u"Invalid chunk in the response");
            if (*size == 0) break;
            if (*size > http_max_body_bytes - body.size()) fail(large);
            take(body, size_t(*size));
            if (!read_line(head_bytes_left_, cut, large).empty())
                fail(u"Invalid chunk in the response");
        }
        // Trailer lines, up to the blank line.
        while (!read_line(head_bytes_left_, cut, large).empty()) {
        }
    }

    Connection& connection_;
    std::string buffer_;  // received; taken up to start_
    size_t start_ = 0;
    // Shared by the heads, the chunk lines and the trailer of one response.
    size_t head_bytes_left_ = http_max_head_bytes;
    int status_ = 0;
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(WaitHandlingEvents wait) : wait_(wait) {}
    HttpResponse send(const HttpRequest& request) override;

private:
    HttpResponse exchange(const HttpRequest& request);
    std::string request_head(const HttpRequest& request, const UrlParts& target,
                             bool same_origin) const;
    HttpResponse perform_hop(const HttpRequest& request, const std::string& url,
                             const UrlParts& target, bool same_origin, std::string& next_url);

    WaitHandlingEvents wait_;
    CookieJar cookies_;
    bool busy_ = false;
};

std::string CurlHttpClient::request_head(const HttpRequest& request, const UrlParts& target,
                                         bool same_origin) const {
    std::vector<std::string> lines;
    bool length_listed = false;
    for (const HttpHeader& h : request.headers) {
        switch (h.kind) {
        case HttpHeader::Kind::line:
            lines.push_back(h.text);
            break;
        case HttpHeader::Kind::host:
            lines.push_back("Host: " + target.host +
                            (target.port == 80 ? "" : ":" + std::to_string(target.port)));
            break;
        case HttpHeader::Kind::content_length:
            lines.push_back("Content-Length: " + std::to_string(request.body.size()));
            length_listed = true;
            break;
        case HttpHeader::Kind::cookie:
            if (const std::string value = cookies_.header_value({target.host, target.path});
                !value.empty())
                lines.push_back("Cookie: " + value);
            break;
        case HttpHeader::Kind::authorization:
            if (same_origin) lines.push_back("Authorization: Basic " + basic_credentials(request));
            break;
        }
    }
    // A body always says how long it is, listed or not.
    if (request.method == HttpMethod::post && !length_listed &&
        !has_header(request.headers, "Content-Length"))
        lines.push_back("Content-Length: " + std::to_string(request.body.size()));

    std::string head = (request.method == HttpMethod::post ? "POST " : "GET ") + target.target +
                       (request.http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    for (const std::string& line : lines) {
        // A line break inside a value would smuggle in header lines of its own.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            fail(u"Invalid header line: " + u16(line));
        head += line;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

HttpResponse CurlHttpClient::perform_hop(const HttpRequest& request, const std::string& url,
                                         const UrlParts& target, bool same_origin,
                                         std::string& next_url) {
    const std::string head = request_head(request, target, same_origin);
    // libcurl sets up its TLS libraries here, at the first request rather than when the
    // client is made: a service that has not tried to connect keeps that memory.
    init_curl_once();
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) fail(u"Cannot start an HTTP transfer");
    char error_text[CURL_ERROR_SIZE] = {};

    // libcurl finds the server and opens the connection; the exchange on it is ours.
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // direct connections, whatever the environment says
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // Connecting is bounded by the inactivity time-out, and by the request's own connect
    // time-out where that is shorter.
    const bool connect_limit_is_own =
        request.connect_timeout.count() > 0 && request.connect_timeout < request.inactivity_timeout;
    const auto connect_limit =
        connect_limit_is_own ? request.connect_timeout : request.inactivity_timeout;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, long(connect_limit.count())));

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OPERATION_TIMEDOUT && !connect_limit_is_own) fail_on_timeout();
    if (rc != CURLE_OK) fail(u16(error_text[0] ? error_text : curl_easy_strerror(rc)));

    // The connection stands: that counts as activity, so a slow connect does not eat into
    // the wait for the reply.
    Connection connection(h, request.inactivity_timeout);
    connection.send_all(head);
    if (request.method == HttpMethod::post) connection.send_all(request.body);

    ResponseReader reader(connection);
    HttpResponse response;
    response.header_lines = reader.read_head();
    response.status = reader.status();
    response.body = reader.read_body(response.header_lines);

    next_url.clear();
    if (response.status >= 300 && response.status < 400) {
        if (const auto location = field_of(response.header_lines, "Location");
            location && !location->empty())
            next_url = resolve_url(url, std::string(*location));
    }

    if (keeps_cookies(request)) {
        for (const std::string& line : response.header_lines) {
            const auto colon = line.find(':');
            if (colon != std::string::npos &&
                equal_ignoring_case(std::string_view(line).substr(0, colon), "Set-Cookie"))
                cookies_.store(std::string_view(line).substr(colon + 1),
                               {target.host, target.path});
        }
    }
    return response;
}

HttpResponse CurlHttpClient::exchange(const HttpRequest& request) {
    const UrlParts origin = parse_url(request.url);
    std::string url = request.url;
    for (int followed = 0;; ++followed) {
        const UrlParts target = followed == 0 ? origin : parse_url(url);
        const bool same_origin = target.host == origin.host && target.port == origin.port;
        std::string next_url;
        HttpResponse response = perform_hop(request, url, target, same_origin, next_url);
        const bool relocation =
            response.status >= 300 && response.status < 400 && !next_url.empty();
        if (relocation && followed < request.max_redirects) {
            url = std::move(next_url);
            continue;
        }
        if (!status_accepted(request.status_rule, response.status))
            throw HttpError(response.status, u16(reason_of(response.header_lines)));
        return response;
    }
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    // A handler running nested inside a request must not start another one on this client.
    if (busy_) throw HttpError(0, u"The HTTP client is busy");
    busy_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{busy_};

    if (!request.process_events) return exchange(request);
    HttpResponse response;
    std::exception_ptr failure;
    wait_([&] {
        try {
            response = exchange(request);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    return response;
}

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client(WaitHandlingEvents wait) {
    return std::make_unique<CurlHttpClient>(wait);
}

}  // namespace zendra::platform
