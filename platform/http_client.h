// The HTTP client component both programs use: the service for its public-address and
// registration requests, the tool for its network creation request.
//
// The caller decides every header line and its position; the component fills in the few
// values only it can know for each hop of a request (the Host of the URL being fetched,
// the body's length, the stored cookies, the Basic authorization). Relocations are
// followed by the component itself so that the count is exactly the caller's. Every
// request opens its own connection and closes it at the end; nothing is reused.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"

namespace zendra::platform {

// What one response may hold. The servers these programs talk to answer in a few hundred
// bytes; anything near these sizes is no reply of theirs, and nothing larger is ever kept
// in memory: the request fails as soon as a response passes one of them.
inline constexpr std::size_t http_max_head_bytes = 64 * 1024;  // the head, line ends included
inline constexpr std::size_t http_max_body_bytes = 1024 * 1024;

// A request failed: the server could not be reached, the connection broke (also before
// the blank line that ends a response's head, or before the whole body its head
// announced), a response passed the limits above, the request saw no activity for its
// inactivity time-out (status 404, "Request aborted on timeout"), or the final status is
// one the request's status rule refuses (that status and the server's reason text).
// Transport failures carry status 0.
class HttpError : public Exception {
public:
    HttpError(int status, std::u16string message)
        : Exception(std::move(message)), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

// One request header line, in the order the request lists them.
struct HttpHeader {
    enum class Kind {
        line,            // `text` as given, e.g. "Accept: */*"; "Name:" alone sends an empty value.
                         // A line holding CR, LF or NUL fails the request.
        host,            // "Host: " and the host of the URL being fetched (":port" unless 80)
        content_length,  // "Content-Length: " and the body's length in bytes
        cookie,          // "Cookie: " with the stored cookies for the URL; no line when none.
                         // A request listing it also stores the cookies its responses set.
        authorization,   // "Authorization: Basic " with the request's user name and password
    };
    Kind kind = Kind::line;
    std::string text;

    static HttpHeader of(std::string line) { return {Kind::line, std::move(line)}; }
    static HttpHeader of(Kind kind) { return {kind, {}}; }
};

// Which final statuses count as success.
enum class StatusRule {
    below_400_and_auth,  // below 400, and 401 and 407 whose header lines are read as any other
    success_only,        // 2xx only
};

enum class HttpMethod { get, post };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;  // absolute: "http://host[:port]/path?query", sent as given
    bool http10 = true;
    std::vector<HttpHeader> headers;
    std::string body;  // sent with a POST

    // For an `authorization` header: converted to the system's ANSI code page (UTF-8 on
    // Linux) and Base64-encoded as name ":" password. Sent only to the host and port of
    // the original URL, never to a host a relocation leads to.
    std::u16string user_name;
    std::u16string password;

    // Relocation responses followed, each repeating the method and body at the new
    // address. The response after the last followed one is final whatever its status.
    int max_redirects = 5;
    StatusRule status_rule = StatusRule::below_400_and_auth;

    // Zero: no limit of its own beyond the inactivity time-out.
    std::chrono::milliseconds connect_timeout{0};
    // The request ends when no byte has been sent or received for this long; every byte
    // counts, those of a response's head as much as those of its body.
    std::chrono::milliseconds inactivity_timeout{30000};

    // While the request waits, the calling thread keeps handling its events (timers,
    // datagrams), so handlers may run nested inside `send`. Off: the thread is held.
    bool process_events = true;
};

struct HttpResponse {
    int status = 0;
    // The final response's head as received, one entry per line without its CR LF,
    // status line first, duplicates and odd lines ("ERROR : 2") kept verbatim.
    std::vector<std::string> header_lines;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Runs the whole exchange, relocations included; throws HttpError on failure. The
    // client holds the cookie jar, kept for the client's lifetime.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

std::unique_ptr<HttpClient> make_http_client();

}  // namespace zendra::platform
