// The HTTP client's wait on the main thread: the main thread's timers and queued calls run
// nested inside it unless the request holds them, and a handler that runs nested inside it
// cannot start another request.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/tests/main_thread_events.h"
#include "platform/timer.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra::platform::test {
namespace {

using zendra::testing::FakeHttpServer;

TEST(HttpClient, TimersAndQueuedCallsKeepRunningWhileARequestWaitsUnlessHeld) {
    FakeHttpServer server(R"({"*": {"stall": 1, "body": "x"}})");
    auto client = make_http_client();
    for (const bool process_events : {true, false}) {
        SCOPED_TRACE(process_events);
        int ticks = 0;
        bool queued_call_ran = false;
        auto timer = make_timer();
        timer->set_on_timer([&] { ++ticks; });
        timer->set_interval(20ms);
        timer->set_enabled(true);
        soon_on_main_thread([&] { queued_call_ran = true; });
        HttpRequest request;
        request.url = server.url("/");
        request.process_events = process_events;
        EXPECT_EQ(client->send(request).body, "x");
        timer->set_enabled(false);
        EXPECT_EQ(ticks > 0, process_events);
        EXPECT_EQ(queued_call_ran, process_events);
        // What was held back runs once the main thread takes its events again.
        EXPECT_TRUE(run_until([&] { return queued_call_ran; }));
    }
}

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
