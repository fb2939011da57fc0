// The HTTP client on libcurl. libcurl only moves the bytes: the header lines, their
// order, the cookies and the relocations are ours, so that the requests look exactly as
// the callers build them and the relocation count is exactly theirs.
#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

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
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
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
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

struct UrlParts {
    std::string host;  // small letters
    long port = 80;
    std::string path;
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
    return parts;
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

// A line given as "Name:" with nothing after the colon: libcurl would take it as "remove
// this header", its spelling for an empty value is "Name;".
std::string curl_line(const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return line;
    if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
    return line.substr(0, colon) + ";";
}

std::string basic_credentials(const HttpRequest& request) {
    return base64(to_ansi(request.user_name + u":" + request.password));
}

// What one hop sends, and what its callbacks collect. The callbacks run on the thread that
// performs the transfer and touch nothing else.
struct Hop {
    std::chrono::milliseconds inactivity{0};
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_sent = 0;
    bool timed_out = false;

    std::vector<std::string> header_lines;
    std::string body;

    void touch() { last_activity = Clock::now(); }

    // The connection stands and the request is about to go out: both count as activity,
    // so a slow connect does not eat into the wait for the reply.
    static int on_connected(void* self, char*, char*, int, int) {
        static_cast<Hop*>(self)->touch();
        return CURL_PREREQFUNC_OK;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* hop = static_cast<Hop*>(self);
        const size_t n = size * count;
        hop->touch();
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // An interim response (100 Continue) is followed by the real head: keep only that.
        if (line.starts_with("HTTP/")) hop->header_lines.clear();
        if (!line.empty()) hop->header_lines.push_back(std::move(line));
        return n;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* hop = static_cast<Hop*>(self);
        hop->touch();
        hop->body.append(data, size * count);
        return size * count;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* hop = static_cast<Hop*>(self);
        if (sent != hop->last_sent) {
            hop->last_sent = sent;
            hop->touch();
        }
        if (Clock::now() - hop->last_activity >= hop->inactivity) {
            hop->timed_out = true;
            return 1;
        }
        return 0;
    }
};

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

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(WaitHandlingEvents wait) : wait_(wait) {}
    HttpResponse send(const HttpRequest& request) override;

private:
    HttpResponse exchange(const HttpRequest& request);
    curl_slist* header_list(const HttpRequest& request, const UrlParts& target,
                            bool same_origin) const;
    HttpResponse perform_hop(const HttpRequest& request, const std::string& url,
                             const UrlParts& target, bool same_origin, std::string& next_url);

    WaitHandlingEvents wait_;
    CookieJar cookies_;
    bool busy_ = false;
};

curl_slist* CurlHttpClient::header_list(const HttpRequest& request, const UrlParts& target,
                                        bool same_origin) const {
    std::vector<std::string> lines;
    // Empty entries first: they remove the lines libcurl would add on its own (its Host
    // would otherwise go first), so the order below is the whole request head.
    lines.push_back("Host:");
    lines.push_back("Expect:");
    if (!has_header(request.headers, "Accept")) lines.push_back("Accept:");
    if (request.method == HttpMethod::post && !has_header(request.headers, "Content-Type"))
        lines.push_back("Content-Type:");

    for (const HttpHeader& h : request.headers) {
        switch (h.kind) {
        case HttpHeader::Kind::line:
            lines.push_back(curl_line(h.text));
            break;
        case HttpHeader::Kind::host:
            lines.push_back("Host: " + target.host +
                            (target.port == 80 ? "" : ":" + std::to_string(target.port)));
            break;
        case HttpHeader::Kind::content_length:
            lines.push_back("Content-Length: " + std::to_string(request.body.size()));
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

    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        // A line break inside a value would smuggle in header lines of its own.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            curl_slist_free_all(list);
            throw HttpError(0, u"Invalid header line: " + u16(line));
        }
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw HttpError(0, u"Out of memory");
        }
        list = grown;
    }
    return list;
}

HttpResponse CurlHttpClient::perform_hop(const HttpRequest& request, const std::string& url,
                                         const UrlParts& target, bool same_origin,
                                         std::string& next_url) {
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) throw HttpError(0, u"Cannot start an HTTP transfer");
    CurlPtr<curl_slist> headers(header_list(request, target, same_origin));

    Hop hop;
    hop.inactivity = request.inactivity_timeout;
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // direct connections, whatever the environment says
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    if (request.connect_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
    if (request.method == HttpMethod::post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Hop::on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &hop);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Hop::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hop::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

    hop.touch();
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK && hop.timed_out)
        throw HttpError(404, u"Request aborted on timeout");
    if (rc != CURLE_OK)
        throw HttpError(0, u16(error_text[0] ? error_text : curl_easy_strerror(rc)));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    next_url = redirect ? redirect : "";

    if (keeps_cookies(request)) {
        for (const std::string& line : hop.header_lines) {
            const auto colon = line.find(':');
            if (colon != std::string::npos &&
                equal_ignoring_case(std::string_view(line).substr(0, colon), "Set-Cookie"))
                cookies_.store(std::string_view(line).substr(colon + 1), {target.host, target.path});
        }
    }

    HttpResponse response;
    response.status = int(status);
    response.header_lines = std::move(hop.header_lines);
    response.body = std::move(hop.body);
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
        const bool relocation = response.status >= 300 && response.status < 400 && !next_url.empty();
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
    init_curl_once();
    return std::make_unique<CurlHttpClient>(wait);
}

}  // namespace zendra::platform
