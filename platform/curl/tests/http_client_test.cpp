/*
 * Exercises the HTTP client returned by make_http_client against local fake servers, checking both
 * the exact bytes it sends and how it reads replies. Each test builds a FakeHttpServer from a JSON
 * map of request paths ("*" for any path) to canned replies. It then fills an HttpRequest, calls
 * send, and compares the response or the thrown HttpError with what the server recorded in
 * requests(). Tests that depend on state kept between sends, such as the cookie jar, reuse one
 * client; the others make a fresh client per send. Transport and framing faults are expected as
 * HttpError with status 0, while rejected replies carry their own status.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/tests/test_environment.h"
#include "platform/ansi_code_page.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/slow_connect_server.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;
using testing::closed_port;
using testing::FakeHttpServer;
using testing::SlowConnectServer;
using Kind = HttpHeader::Kind;

// Used to build the expected Host line, which must carry the server's port.
std::string port_of(const FakeHttpServer& server) { return std::to_string(server.port()); }

// "/r0" relocates to "/r1" and so on; "/r<count>" answers 200 with "end".
std::string relocation_chain(int count, const std::string& status = "302") {
    // Worked example: count 2 gives "/r0" answering 302 to /r1, "/r1" answering 302 to /r2, and
    // "/r2" answering "end". Each relocation entry ends in a comma, so the closing entry can be
    // appended to close the object.
    std::string json = "{";
    for (int i = 0; i < count; ++i)
        json += "\"/r" + std::to_string(i) + "\": {\"status\": " + status +
                ", \"headers\": [\"Location: /r" + std::to_string(i + 1) + "\"]},";
    json += "\"/r" + std::to_string(count) + "\": {\"body\": \"end\"}}";
    return json;
}

// Keeps the text before the first CRLF, which is the request line; with no CRLF, find gives npos
// and substr keeps the whole string.
std::string request_line(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }

// Counts lines after the first whose start matches prefix, so the request line is never counted. A
// prefix ending in "\r\n" matches only a line that holds exactly that text.
int count_lines_starting(const std::string& raw, const std::string& prefix) {
    int n = 0;
    // Each hit is a CRLF, so at + 2 is where the next line starts, and searching on from there
    // skips the CRLF just found. The blank line ending the head and any body lines are checked
    // too.
    for (size_t at = raw.find("\r\n"); at != std::string::npos; at = raw.find("\r\n", at + 2))
        if (raw.compare(at + 2, prefix.size(), prefix) == 0) ++n;
    return n;
}

// The head must hold the given lines verbatim and in list order, with each Kind entry filled in
// where it sits: Host with the server's address and port, Authorization from user_name and
// password.
TEST(HttpClient, GetGoesOutWithExactlyTheGivenHeaderLinesInOrder) {
    FakeHttpServer server(R"({"*": {"body": "ok"}})");
    HttpRequest request;
    // The query string must reach the request line unchanged.
    request.url = server.url("/dhcp.php?hostname=BOX-1&staticip=3232235777");
    request.headers = {HttpHeader::of("Accept: image/gif, */*"),
                       HttpHeader::of("Referer: 00:FF:12:34:56:78"),
                       HttpHeader::of("User-Agent: Mozilla/4.0 (compatible; zendra client 1.0)"),
                       HttpHeader::of(Kind::host),
                       HttpHeader::of("X-Empty:"),
                       HttpHeader::of(Kind::authorization)};
    // A non-ASCII user name checks that the credentials pass through to_ansi before they are
    // encoded.
    request.user_name = u"网络";
    request.password = u"secret";

    const HttpResponse response = make_http_client()->send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    // HTTP/1.0 is expected because http10 keeps its default here; AddsNoLinesOfItsOwn sets it to
    // false and gets HTTP/1.1 instead.
    EXPECT_EQ(server.requests()[0],
              "GET /dhcp.php?hostname=BOX-1&staticip=3232235777 HTTP/1.0\r\n"
              "Accept: image/gif, */*\r\n"
              "Referer: 00:FF:12:34:56:78\r\n"
              "User-Agent: Mozilla/4.0 (compatible; zendra client 1.0)\r\n"
              "Host: 127.0.0.1:" +
                  port_of(server) +
                  "\r\n"
                  "X-Empty:\r\n"
                  // Base64 of "网络:secret" in the system's ANSI code page (UTF-8 on Linux)
                  "Authorization: Basic " +
                  testing::base64(to_ansi(u"网络:secret")) +
                  "\r\n"
                  "\r\n");
}

// Kind::content_length becomes the body's byte count at its place in the list. The Kind::cookie
// entry yields no line, because this fresh client's jar is empty.
TEST(HttpClient, PostCarriesBodyAndComponentLinesWhereListed) {
    FakeHttpServer server(R"({"*": {"body": "0"}})");
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = server.url("/Mkgroup.php?from=client");
    request.headers = {HttpHeader::of("Connection: keep-alive"),
                       HttpHeader::of("Content-Type: multipart/form-data; boundary=--------1"),
                       HttpHeader::of(Kind::content_length),
                       HttpHeader::of(Kind::host),
                       HttpHeader::of("Accept: text/html"),
                       HttpHeader::of("Accept-Encoding: identity"),
                       HttpHeader::of("User-Agent: ;"),
                       HttpHeader::of(Kind::cookie)};
    // The body holds a NUL and a CRLF, so it has to be sent by its length of 5 bytes, not read as
    // a C string.
    request.body = std::string("a\0b\r\n", 5);

    make_http_client()->send(request);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "POST /Mkgroup.php?from=client HTTP/1.0\r\n"
              "Connection: keep-alive\r\n"
              "Content-Type: multipart/form-data; boundary=--------1\r\n"
              "Content-Length: 5\r\n"
              "Host: 127.0.0.1:" +
                  port_of(server) +
                  "\r\n"
                  "Accept: text/html\r\n"
                  "Accept-Encoding: identity\r\n"
                  "User-Agent: ;\r\n"
                  "\r\n" +
                  std::string("a\0b\r\n", 5));
}

// With no header entries at all, the only line allowed is the Content-Length the POST body needs;
// no Host, Accept or other default line may appear.
TEST(HttpClient, AddsNoLinesOfItsOwn) {
    FakeHttpServer server(R"({"*": {}})");
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = server.url("/x");
    request.body = "k=v";
    // Switching to HTTP/1.1 changes only the request line; even so, no Host line is added.
    request.http10 = false;

    make_http_client()->send(request);

    // Without Content-Length listed libcurl must still say how long the body is.
    EXPECT_EQ(server.requests().at(0), "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nk=v");
}

TEST(HttpClient, HostLineNamesAPortOtherThan80) {
    FakeHttpServer server(R"({"*": {}})");
    HttpRequest request;
    request.url = server.url("/");
    request.headers = {HttpHeader::of(Kind::host)};
    make_http_client()->send(request);
    EXPECT_EQ(server.requests().at(0),
              "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + port_of(server) + "\r\n\r\n");
}

// Head lines come back exactly as received. Duplicates and case variants stay separate and in
// order, spaces around values are kept, and the status line comes first with its reason text.
TEST(HttpClient, ResponseHeadLinesComeBackVerbatim) {
    FakeHttpServer server(R"({"*": {"status": 401, "reason": "Who are you",
        "headers": ["ERROR : 2", "error:1", "ERROR: 3", "X-Blank:", "SESS:  abc  "], "body": "b"}})");
    HttpRequest request;
    request.url = server.url("/dhcp.php");

    const HttpResponse response = make_http_client()->send(request);

    // 401 comes back as a response instead of an error, so whatever status_rule a request has by
    // default must accept it.
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.header_lines,
              (std::vector<std::string>{"HTTP/1.0 401 Who are you", "ERROR : 2", "error:1",
                                        "ERROR: 3", "X-Blank:", "SESS:  abc  "}));
    EXPECT_EQ(response.body, "b");
}

// below_400_and_auth accepts any status under 400 plus 401 and 407; success_only accepts only 2xx.
// A rejected status raises HttpError with that status, and with the reply's reason text as its
// message.
TEST(HttpClient, StatusRules) {
    struct Case {
        StatusRule rule;
        int status;
        bool accepted;
    };
    const Case cases[] = {
        {StatusRule::below_400_and_auth, 200, true},  {StatusRule::below_400_and_auth, 204, true},
        {StatusRule::below_400_and_auth, 304, true},  {StatusRule::below_400_and_auth, 399, true},
        {StatusRule::below_400_and_auth, 401, true},  {StatusRule::below_400_and_auth, 407, true},
        {StatusRule::below_400_and_auth, 400, false}, {StatusRule::below_400_and_auth, 403, false},
        {StatusRule::below_400_and_auth, 404, false}, {StatusRule::below_400_and_auth, 500, false},
        {StatusRule::success_only, 200, true},        {StatusRule::success_only, 201, true},
        {StatusRule::success_only, 299, true},        {StatusRule::success_only, 304, false},
        {StatusRule::success_only, 401, false},       {StatusRule::success_only, 407, false},
        {StatusRule::success_only, 500, false},
    };
    FakeHttpServer server("{}");
    // One client serves every case, and set_replies swaps the canned reply before each send so
    // that one server is reused.
    auto client = make_http_client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.set_replies(R"({"*": {"status": )" + std::to_string(c.status) +
                           R"(, "reason": "Reason text"}})");
        HttpRequest request;
        request.url = server.url("/");
        request.status_rule = c.rule;
        if (c.accepted) {
            EXPECT_EQ(client->send(request).status, c.status);
        } else {
            try {
                client->send(request);
                ADD_FAILURE() << "no failure";
            } catch (const HttpError& e) {
                EXPECT_EQ(e.status(), c.status);
                EXPECT_EQ(e.message(), u"Reason text");
            }
        }
    }
}

// max_redirects counts relocations followed. With 5, requests /r0 to /r5 go out and the sixth
// reply's 302 is returned as is under below_400_and_auth, so 6 and 9 relocations both stop at 6
// requests. Under success_only, a relocation left over makes the request fail instead.
TEST(HttpClient, RelocationCount) {
    struct Case {
        int max_redirects;
        int relocations;
        StatusRule rule;
        HttpMethod method;
        int final_status;  // 0: the request fails
        size_t requests_sent;
    };
    const Case cases[] = {
        // The service: five followed, the sixth relocation response is the final one.
        {5, 5, StatusRule::below_400_and_auth, HttpMethod::get, 200, 6},
        {5, 6, StatusRule::below_400_and_auth, HttpMethod::get, 302, 6},
        {5, 9, StatusRule::below_400_and_auth, HttpMethod::get, 302, 6},
        // The tool: fifteen followed; a relocation left over is no success.
        {15, 15, StatusRule::success_only, HttpMethod::post, 200, 16},
        {15, 16, StatusRule::success_only, HttpMethod::post, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_redirects) + " / " + std::to_string(c.relocations));
        FakeHttpServer fresh(relocation_chain(c.relocations));
        HttpRequest request;
        request.url = fresh.url("/r0");
        request.method = c.method;
        if (c.method == HttpMethod::post) {
            request.body = "form";
            request.headers = {HttpHeader::of(Kind::content_length)};
        }
        request.max_redirects = c.max_redirects;
        request.status_rule = c.rule;
        auto client = make_http_client();
        if (c.final_status == 0) {
            EXPECT_THROW(client->send(request), HttpError);
        } else {
            const HttpResponse response = client->send(request);
            EXPECT_EQ(response.status, c.final_status);
            // Worked example: with max_redirects 5, the returned reply is /r5's, which points on
            // to /r6. header_lines[0] is its status line and [1] its Location.
            if (c.final_status == 302) {
                EXPECT_EQ(response.header_lines.at(1),
                          "Location: /r" + std::to_string(c.max_redirects + 1));
            }
        }
        const auto sent = fresh.requests();
        ASSERT_EQ(sent.size(), c.requests_sent);
        for (size_t i = 0; i < sent.size(); ++i) {
            const std::string method = c.method == HttpMethod::post ? "POST" : "GET";
            // Every hop repeats the original method on an HTTP/1.0 line, and a POST sends its body
            // again each time.
            EXPECT_EQ(request_line(sent[i]), method + " /r" + std::to_string(i) + " HTTP/1.0");
            if (c.method == HttpMethod::post) {
                EXPECT_TRUE(sent[i].ends_with("\r\n\r\nform"));
            }
        }
    }
}

TEST(HttpClient, EveryRelocationStatusKeepsTheMethod) {
    // Each of the five statuses must lead to a POST to /r1, never a GET.
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        SCOPED_TRACE(status);
        FakeHttpServer server(relocation_chain(1, status));
        HttpRequest request;
        request.method = HttpMethod::post;
        request.url = server.url("/r0");
        request.body = "x";
        EXPECT_EQ(make_http_client()->send(request).body, "end");
        EXPECT_EQ(request_line(server.requests().at(1)), "POST /r1 HTTP/1.0");
    }
}

// One client keeps the jar across sends, and only requests that list Kind::cookie send or store
// cookies. Stored cookies go out on a single Cookie line as name=value pairs joined by "; ".
TEST(HttpClient, CookiesAreKeptForTheClientAndSentAsOneLine) {
    FakeHttpServer server(R"({
        "/first": {"status": 302, "headers": ["Set-Cookie: a=1; Path=/", "Location: /second"]},
        "/second": {"headers": ["set-cookie: b=2", "Set-Cookie: gone=x; Max-Age=0"]},
        "/replace": {"headers": ["Set-Cookie: a=9", "Set-Cookie: b=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"]},
        "/deep/page": {"headers": ["Set-Cookie: deep=1"]},
        "*": {}})");
    auto client = make_http_client();
    // Returns the raw bytes of the last request the server saw, which is this send's final hop.
    const auto get = [&](const std::string& target, bool with_jar = true) {
        HttpRequest request;
        request.url = server.url(target);
        if (with_jar) request.headers = {HttpHeader::of(Kind::cookie)};
        client->send(request);
        return server.requests().back();
    };

    get("/first");
    // The first request went out with an empty jar; the relocated second already carries a=1,
    // taken from the 302 reply itself.
    EXPECT_EQ(count_lines_starting(server.requests()[0], "Cookie:"), 0);
    EXPECT_EQ(count_lines_starting(server.requests()[1], "Cookie:"), 1);
    EXPECT_NE(server.requests()[1].find("\r\nCookie: a=1\r\n"), std::string::npos);

    // A lower-case set-cookie is honoured, and Max-Age=0 stores nothing, so only a and b are sent.
    EXPECT_NE(get("/other").find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
    // The jar is read before this reply updates it, so /replace still sends the old pairs. The
    // next request then shows a replaced and b removed by its past Expires date.
    EXPECT_NE(get("/replace").find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
    EXPECT_NE(get("/after").find("\r\nCookie: a=9\r\n"), std::string::npos);

    // A cookie set under /deep is sent only below /deep.
    get("/deep/page");
    EXPECT_NE(get("/deep/x").find("\r\nCookie: a=9; deep=1\r\n"), std::string::npos);
    // /deeper shares the text "/deep" but not the path segment, so deep is withheld.
    EXPECT_NE(get("/deeper").find("\r\nCookie: a=9\r\n"), std::string::npos);

    // A request without a cookie entry neither sends nor stores any.
    EXPECT_EQ(count_lines_starting(get("/plain", false), "Cookie:"), 0);

    // A new client starts with an empty jar.
    client = make_http_client();
    EXPECT_EQ(count_lines_starting(get("/fresh"), "Cookie:"), 0);
}

// Max-Age decides in either order: kept stays despite a past Expires, and gone is dropped despite
// a future one. dated, whose Max-Age is not a number, is not sent either.
TEST(HttpClient, MaxAgeDecidesOverExpires) {
    FakeHttpServer server(R"({
        "/set": {"headers": [
            "Set-Cookie: kept=1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
            "Set-Cookie: gone=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0",
            "Set-Cookie: dated=1; Max-Age=soon; Expires=Thu, 01 Jan 1970 00:00:00 GMT"]},
        "*": {}})");
    auto client = make_http_client();
    HttpRequest request;
    request.headers = {HttpHeader::of(Kind::cookie)};
    request.url = server.url("/set");
    client->send(request);
    request.url = server.url("/next");
    client->send(request);
    // The prefix includes the CRLF, so the Cookie line must hold kept=1 and nothing more.
    EXPECT_EQ(count_lines_starting(server.requests().back(), "Cookie: kept=1\r\n"), 1);
}

TEST(HttpClient, CookiesAndCredentialsStayWithTheirHost) {
    FakeHttpServer server(R"({
        "/set": {"headers": ["Set-Cookie: k=v"]},
        "/away": {"status": 302, "headers": ["Location: http://localhost:{port}/there"]},
        "*": {}})");
    auto client = make_http_client();
    HttpRequest request;
    request.headers = {HttpHeader::of(Kind::cookie), HttpHeader::of(Kind::authorization)};
    request.user_name = u"n";
    request.password = u"p";
    request.url = server.url("/set");
    client->send(request);
    request.url = server.url("/away");
    client->send(request);

    const auto sent = server.requests();
    // Three requests arrive: /set, /away and the relocated /there.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(count_lines_starting(sent[1], "Cookie: k=v"), 1);
    EXPECT_EQ(count_lines_starting(sent[1], "Authorization: Basic bjpw"), 1);
    // The relocation led to another host name.
    EXPECT_EQ(request_line(sent[2]), "GET /there HTTP/1.0");
    EXPECT_EQ(count_lines_starting(sent[2], "Cookie:"), 0);
    EXPECT_EQ(count_lines_starting(sent[2], "Authorization:"), 0);
}

// A 30 s stall against a 300 ms limit must end early with HttpError 404 and a fixed message. Bytes
// arriving steadily must keep a 2 s limit from firing, even though the whole transfer runs longer.
TEST(HttpClient, InactivityEndsTheRequestButASteadyTrickleOfHeadOrBodyDoesNot) {
    FakeHttpServer server(R"({"/stall": {"stall": 30, "body": "late"},
                              "/trickle": {"trickle": 0.4, "body": "12345678"},
                              "/trickle-head": {"trickle_head": 0.25, "body": "head"}})");
    auto client = make_http_client();
    HttpRequest request;
    request.url = server.url("/stall");
    request.inactivity_timeout = 300ms;
    try {
        client->send(request);
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(e.message(), u"Request aborted on timeout");
    }

    // About 3.2 s in all, never 2 s without a byte.
    request.url = server.url("/trickle");
    request.inactivity_timeout = 2s;
    // The limit applies to each gap between bytes, not to the transfer as a whole.
    EXPECT_EQ(client->send(request).body, "12345678");

    // The status line alone takes about 4.2 s, one byte every 0.25 s: a byte that arrives is
    // activity even before its line is complete.
    request.url = server.url("/trickle-head");
    // inactivity_timeout is still the 2 s set for the previous step.
    const HttpResponse response = client->send(request);
    EXPECT_EQ(response.header_lines, std::vector<std::string>{"HTTP/1.0 200 OK"});
    EXPECT_EQ(response.body, "head");
}

// How a response's framing is read: interim heads, announced lengths, chunks.
TEST(HttpClient, ResponseFramings) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> head;
        std::string body;
    };
    // raw replies are sent byte for byte. head lists the lines send must return, and body is what
    // remains once framing is undone.
    const Case cases[] = {
        {"interim head skipped",
         R"({"raw": "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"})",
         {"HTTP/1.0 200 OK", "A: b"},
         "body"},
        {"bare line feeds",
         R"({"raw": "HTTP/1.0 200 OK\nA: b\n\nbody"})",
         {"HTTP/1.0 200 OK", "A: b"},
         "body"},
        {"announced length ends the body",
         R"({"raw": "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"})",
         {"HTTP/1.1 200 OK", "Content-Length: 3"},
         "abc"},
        {"chunks joined",
         R"({"raw": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n"})",
         {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"},
         "abcde"},
        {"no body after 204",
         R"({"raw": "HTTP/1.0 204 No Content\r\n\r\n"})",
         {"HTTP/1.0 204 No Content"},
         ""},
    };
    // The interim 100 head is dropped, bare LF line ends are accepted, and bytes past
    // Content-Length are discarded. The chunk extension and the trailer line appear in neither
    // head nor body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server(std::string(R"({"*": )") + c.reply + "}");
        HttpRequest request;
        request.url = server.url("/");
        const HttpResponse response = make_http_client()->send(request);
        EXPECT_EQ(response.header_lines, c.head);
        EXPECT_EQ(response.body, c.body);
    }
}

// Replies none of the servers would send, cut short or far too large: each fails the request
// like a broken connection instead of coming back as a response.
TEST(HttpClient, CutOrOversizedRepliesFailLikeABrokenConnection) {
    // Announcing one byte more than http_max_body_bytes must fail, even though only one byte
    // actually follows.
    const std::string over_limit = std::to_string(http_max_body_bytes + 1);
    struct Case {
        const char* name;
        std::string reply;
    };
    const Case cases[] = {
        {"head cut before its blank line",
         R"({"raw": "HTTP/1.0 200 OK\r\nERROR: 0\r\nSESS: 0123456789abcdef0123456789abcdef\r\n"})"},
        {"head cut inside a line", R"({"raw": "HTTP/1.0 200 OK\r\nNETM"})"},
        {"head cut inside the status line", R"({"raw": "HTTP/1.0 20"})"},
        {"no HTTP status line", R"({"raw": "hello\r\n\r\nbody"})"},
        // 70 lines of 1000 bytes: more head than the limit allows.
        {"head over its limit", R"({"headers": ["ERROR: 0"], "filler": 70})"},
        {"body announced over its limit",
         R"({"headers": ["Content-Length: )" + over_limit + R"("], "body": "x"})"},
        {"body shorter than announced", R"({"headers": ["Content-Length: 10"], "body": "12345"})"},
        {"chunk over the body's limit",
         R"({"version": "HTTP/1.1", "headers": ["Transfer-Encoding: chunked"], "body": "100001\r\nxx"})"},
        {"chunks cut before their end",
         R"({"version": "HTTP/1.1", "headers": ["Transfer-Encoding: chunked"], "body": "3\r\nabc\r\n"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server(std::string(R"({"*": )") + c.reply + "}");
        HttpRequest request;
        request.url = server.url("/");
        try {
            const HttpResponse response = make_http_client()->send(request);
            ADD_FAILURE() << "accepted, with a body of " << response.body.size() << " bytes";
        } catch (const HttpError& e) {
            // Status 0 marks these as transport failures, as in
            // TransportFailuresRaiseWithStatusZero, not as an HTTP status.
            EXPECT_EQ(e.status(), 0);
            EXPECT_FALSE(e.message().empty());
        }
    }
}

TEST(HttpClient, ABodyUpToItsLimitArrivesBeyondItTheTransferStopsAtOnce) {
    // 256 MiB, far beyond the body limit, so only a client that stops reading early keeps the
    // server from sending it all.
    const long long endless = 256ll * 1024 * 1024;
    FakeHttpServer server(R"({"/full": {"body_size": )" + std::to_string(http_max_body_bytes) +
                          R"(}, "/endless": {"body_size": )" + std::to_string(endless) + "}}");
    auto client = make_http_client();
    HttpRequest request;
    request.url = server.url("/full");
    // A body of exactly http_max_body_bytes arrives in full.
    EXPECT_EQ(client->send(request).body, std::string(http_max_body_bytes, 'x'));

    request.url = server.url("/endless");
    EXPECT_THROW(client->send(request), HttpError);
    // The client went away soon after the limit: the server could hand over little more
    // than the limit and what the sockets' buffers hold, nowhere near the whole body.
    std::optional<long long> sent;
    // Polled with eventually, because the server's count may become available only after send has
    // already thrown.
    ASSERT_TRUE(
        testing::eventually([&] { return (sent = server.body_bytes_sent(2)).has_value(); }));
    // 64 MiB is a quarter of what was offered: room for the limit and socket buffers, but not for
    // the whole body.
    EXPECT_LT(*sent, 64ll * 1024 * 1024);
}

TEST(HttpClient, InactivityCountsFromTheConnectionNotFromTheStart) {
    // Connected after 4 s and answered 3.5 s later: 7.5 s in all, but never 5 s without
    // activity.
    SlowConnectServer server(4s, 3500ms);
    HttpRequest request;
    request.url = server.url();
    request.inactivity_timeout = 5s;
    EXPECT_EQ(make_http_client()->send(request).body, "ok");
}

TEST(HttpClient, TransportFailuresRaiseWithStatusZero) {
    FakeHttpServer server(R"({"/drop": {"drop": true}})");
    auto client = make_http_client();
    // Covers a connection the server drops, a port with no listener, a host name that cannot
    // resolve, and text that is no URL. One client goes through all four in turn.
    for (const std::string& url :
         {server.url("/drop"), "http://127.0.0.1:" + std::to_string(closed_port()) + "/",
          std::string("http://no-such-host.invalid/"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        HttpRequest request;
        request.url = url;
        try {
            client->send(request);
            ADD_FAILURE() << "no failure";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), 0);
            EXPECT_FALSE(e.message().empty());
        }
    }
}

// A CR LF, a bare LF or a NUL inside a header entry makes send throw before anything goes out, so
// the server records no request at all.
TEST(HttpClient, HeaderLinesCannotSmuggleInMoreLines) {
    FakeHttpServer server(R"({"*": {}})");
    for (const std::string& line :
         {std::string("Referer: a\r\nX-Evil: 1"), std::string("Referer: a\nb"),
          std::string("Referer: a\0b", 12)}) {
        HttpRequest request;
        request.url = server.url("/");
        request.headers = {HttpHeader::of(line)};
        EXPECT_THROW(make_http_client()->send(request), HttpError);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ProxySettingsOfTheEnvironmentAreIgnored) {
    FakeHttpServer server(R"({"*": {"body": "direct"}})");
    testing::set_environment("http_proxy", u"http://127.0.0.1:1");
    HttpRequest request;
    request.url = server.url("/");
    // The body is copied out first so the variable can be cleared before the expectation runs.
    const std::string body = make_http_client()->send(request).body;
    testing::set_environment("http_proxy", u"");
    EXPECT_EQ(body, "direct");
}

}  // namespace
}  // namespace zendra::platform
