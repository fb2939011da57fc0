// The Linux side of the HTTP client: the calling thread's Qt events keep running while a
// request waits. What both systems share is in platform/tests.
#include "platform/http_client.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "tests/fakes/fake_http_server.h"

namespace zendra::platform {
namespace {

using testing::FakeHttpServer;

TEST(HttpClient, EventsKeepRunningWhileARequestWaitsUnlessHeld) {
    FakeHttpServer server(R"({"*": {"stall": 1, "body": "x"}})");
    auto client = make_http_client();
    for (const bool process_events : {true, false}) {
        SCOPED_TRACE(process_events);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        HttpRequest request;
        request.url = server.url("/");
        request.process_events = process_events;
        EXPECT_EQ(client->send(request).body, "x");
        timer.stop();
        if (process_events)
            EXPECT_GT(ticks, 0);
        else
            EXPECT_EQ(ticks, 0);
    }
}

}  // namespace
}  // namespace zendra::platform
