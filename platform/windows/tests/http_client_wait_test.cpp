// The Windows side of the HTTP client: the main thread's timers and queued calls keep
// running while a request waits. What both systems share is in platform/tests.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/timer.h"
#include "platform/windows/main_thread.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;

TEST(HttpClient, TimersAndQueuedCallsKeepRunningWhileARequestWaitsUnlessHeld) {
    FakeHttpServer server(R"({"*": {"stall": 1, "body": "x"}})");
    auto client = make_http_client();
    for (const bool process_events : {true, false}) {
        SCOPED_TRACE(process_events);
        int ticks = 0;
        std::atomic<bool> queued_call_ran = false;
        auto timer = make_timer();
        timer->set_on_timer([&] { ++ticks; });
        timer->set_interval(20ms);
        timer->set_enabled(true);
        windows::post_to_main_thread([&] { queued_call_ran = true; });
        HttpRequest request;
        request.url = server.url("/");
        request.process_events = process_events;
        EXPECT_EQ(client->send(request).body, "x");
        timer->set_enabled(false);
        EXPECT_EQ(ticks > 0, process_events);
        EXPECT_EQ(queued_call_ran.load(), process_events);
        // What was held back runs once the main thread takes its messages again.
        HANDLE flushed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        windows::post_to_main_thread([&] { SetEvent(flushed); });
        windows::wait_with_events(flushed);
        CloseHandle(flushed);
        EXPECT_TRUE(queued_call_ran.load());
    }
}

}  // namespace
}  // namespace zendra::platform
