// The creation request on the wire, sent by the real HTTP client to a fake registration
// server that records every request byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "common/hosts.h"
#include "platform/http_client.h"
#include "tests/fakes/fake_http_server.h"
#include "tool/creation_request.h"

namespace zendra {
namespace {

// Fixed clock reading handed to every send, so the multipart boundary in each request is
// predictable and can be compared byte for byte.
const platform::DateTimeParts noon{2026, 12, 3, 12, 0, 1, 2};
// Eight hyphens, then noon's fields as two-digit month, day, year, hour, minute and second, then
// three-digit milliseconds, which is the layout form_boundary is tested to produce;
// expected_request relies on this equalling the boundary the client builds from noon.
const std::string boundary = "--------120326120001002";

// Fields in creation_fields order (name, password, email, manage password, ip, mask, auth key):
// the '=' and the trailing blank force quoted-printable escapes into the body, and the two empty
// values give parts with empty content.
const CreationForm form{u"My Net",     u"pa=ss",         u"", u"admin pass ",
                        u"10.150.3.0", u"255.255.255.0", u""};

// Loopback plus the fake server's port, narrowed to 16 bits as ServerAddress holds it.
ServerAddress address_of(const testing::FakeHttpServer& server) {
    return {"127.0.0.1", static_cast<std::uint16_t>(server.port())};
}

// Builds the whole request the client must send: the request line, the fixed headers in this
// order, Content-Length from the body's byte count, Host from the server, then any extra header
// lines (each already ending in CR LF) just before the blank line that precedes the body. The user
// agent passed to send arrives with a semicolon added.
std::string expected_request(const testing::FakeHttpServer& server, std::string_view target,
                             std::string_view extra_header_lines) {
    // The body comes from the same helpers send_creation_request uses, so these tests check
    // framing and headers; the encoding itself is covered by the form_body tests.
    const std::string body = form_body(boundary, creation_fields(form));
    return "POST " + std::string(target) +
           " HTTP/1.0\r\n"
           "Connection: keep-alive\r\n"
           "Content-Type: multipart/form-data; boundary=" +
           boundary +
           "\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Host: " +
           server.host_port() +
           "\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.91,*/*;q=0.8\r\n"
           "Accept-Encoding: identity\r\n"
           "User-Agent: Mozilla/5.0 (X11);\r\n" +
           std::string(extra_header_lines) + "\r\n" + body;
}

// Each test gets one real client, and sending twice through the same object is what lets cookies
// from the first reply reach the second request.
class CreationExchange : public ::testing::Test {
protected:
    std::vector<std::u16string> send(testing::FakeHttpServer& server) {
        return send_creation_request(*http, form, noon, u"Mozilla/5.0 (X11)", address_of(server));
    }
    std::unique_ptr<platform::HttpClient> http = platform::make_http_client();
};

TEST_F(CreationExchange, RequestBytesAndReplyItems) {
    // The reply begins with a byte order mark and quotes its second item; the items come back
    // without either, and the trailing CR LF adds no item. The request path gets ?from=client
    // appended.
    testing::FakeHttpServer server(R"({"/Mkgroup.php": {"body": "\ufeff1|\"name taken\"\r\n"}})");
    EXPECT_EQ(send(server), (std::vector<std::u16string>{u"1", u"name taken"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], expected_request(server, "/Mkgroup.php?from=client", ""));
}

TEST_F(CreationExchange, CookiesOfTheRunGoBackOnTheNextPress) {
    testing::FakeHttpServer server(
        R"({"/Mkgroup.php": {"headers": ["Set-Cookie: sid=abc123; path=/"], "body": "1|again"}})");
    // The Set-Cookie of the first reply must come back on the second request as a bare name=value
    // Cookie header, without its path attribute.
    send(server);
    send(server);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0], expected_request(server, "/Mkgroup.php?from=client", ""));
    EXPECT_EQ(server.requests()[1],
              expected_request(server, "/Mkgroup.php?from=client", "Cookie: sid=abc123\r\n"));
}

// A chain of `hops` relocations from the creation address to "/end", which answers "0".
std::string relocation_chain(int hops) {
    // Each route but the last redirects with 302 to the next; for example, hops = 3 gives
    // /Mkgroup.php to /r1, /r1 to /r2 and /r2 to /end. Every route is followed by a comma, which
    // the closing /end route turns into valid JSON.
    std::string json = "{";
    for (int i = 0; i < hops; ++i) {
        const std::string from = i == 0 ? "/Mkgroup.php" : "/r" + std::to_string(i);
        const std::string to = i + 1 == hops ? "/end" : "/r" + std::to_string(i + 1);
        json += "\"" + from +
                "\": {\"status\": 302, \"headers\": [\"Location: http://127.0.0.1:{port}" + to +
                "\"]},";
    }
    return json + R"("/end": {"body": "0"}})";
}

TEST_F(CreationExchange, FifteenRelocationsAreFollowedKeepingThePost) {
    // Fifteen redirects plus the final answer make 16 requests, and the one reaching /end is still
    // the full POST with the same body.
    testing::FakeHttpServer server(relocation_chain(15));
    EXPECT_EQ(send(server), std::vector<std::u16string>{u"0"});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 16u);
    EXPECT_EQ(requests.back(), expected_request(server, "/end", ""));
}

TEST_F(CreationExchange, SixteenthRelocationFails) {
    // With one more hop the client stops after its 16th request without ever reaching /end, and
    // throws instead.
    testing::FakeHttpServer server(relocation_chain(16));
    EXPECT_THROW(send(server), platform::HttpError);
    EXPECT_EQ(server.requests().size(), 16u);
}

TEST_F(CreationExchange, OnlyA2xxStatusSucceeds) {
    struct Row {
        int status;
        bool ok;
    };
    // Any status from 200 to 299 counts as success, 204 and 299 included; 304 fails just like the
    // 4xx and 5xx codes.
    for (const Row row : {Row{200, true}, Row{204, true}, Row{299, true}, Row{304, false},
                          Row{401, false}, Row{404, false}, Row{500, false}}) {
        testing::FakeHttpServer server(R"({"/Mkgroup.php": {"status": )" +
                                       std::to_string(row.status) + R"(, "body": "0"}})");
        if (row.ok) {
            EXPECT_NO_THROW(send(server)) << row.status;
        } else {
            EXPECT_THROW(send(server), platform::HttpError) << row.status;
        }
    }
}

// A reply cut inside its head or larger than the HTTP client takes fails the request, as a
// broken connection does, before any of it is split into items.
TEST_F(CreationExchange, CutOrOversizedRepliesFail) {
    for (const std::string reply : {
             R"({"raw": "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"})",
             R"({"headers": ["Content-Type: text/html"], "filler": 70, "body": "0"})",
             R"({"body_size": 2000000})",
         }) {
        SCOPED_TRACE(reply);
        testing::FakeHttpServer server(R"({"/Mkgroup.php": )" + reply + "}");
        EXPECT_THROW(send(server), platform::HttpError);
    }
}

TEST_F(CreationExchange, NoServerFails) {
    // A port the system just handed out and took back again: nothing listens there.
    int closed_port = 0;
    {
        testing::FakeHttpServer server("{}");
        // The server is destroyed when this block ends, so its port is closed again before the
        // send.
        closed_port = server.port();
    }
    // Calls send_creation_request directly so the address can carry the closed port; the empty
    // user agent does not matter here.
    EXPECT_THROW(send_creation_request(*http, form, noon, u"",
                                       {"127.0.0.1", static_cast<std::uint16_t>(closed_port)}),
                 platform::HttpError);
}

}  // namespace
}  // namespace zendra
