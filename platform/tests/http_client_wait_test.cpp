// The HTTP client's wait as both systems have it: a handler that runs nested inside a
// request's wait cannot start another request. How the wait keeps the main thread's events
// running is each system's own (platform/<system>/tests).
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/tests/main_thread_events.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra::platform::test {
namespace {

using zendra::testing::FakeHttpServer;

TEST(HttpClient, ARequestStartedFromANestedHandlerIsRefused) {
    FakeHttpServer server(R"({"*": {"stall": 1, "body": "outer"}})");
    auto client = make_http_client();
    std::optional<int> nested_status;
    soon_on_main_thread([&] {
        HttpRequest nested;
        nested.url = server.url("/");
        try {
            client->send(nested);
        } catch (const HttpError& e) {
            nested_status = e.status();
        }
    });
    HttpRequest request;
    request.url = server.url("/");
    EXPECT_EQ(client->send(request).body, "outer");
    EXPECT_EQ(nested_status, 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace zendra::platform::test
