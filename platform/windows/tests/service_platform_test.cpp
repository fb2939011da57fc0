// The service's Windows components on the main thread, beyond what both systems share
// (platform/tests): queued calls, thread timers switched on again or destroyed from another
// thread, a second server on the port, and the text of a socket error. The server binds a
// port the system has just given out, so the tests share no fixed port.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/tests/service_platform_test.h"
#include "platform/windows/main_thread.h"
#include "platform/windows/winsock.h"

namespace zendra::platform::test {
namespace {

using windows::post_to_main_thread;
using windows::wait_with_events;

TEST(MainThread, CallsFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool all_on_main = true;
    std::thread([&] {
        for (int i = 0; i < 50; ++i) {
            post_to_main_thread([&, i] {
                all_on_main = all_on_main && on_main_thread();
                order.push_back(i);
            });
        }
    }).join();
    EXPECT_TRUE(order.empty());  // nothing runs before the main thread takes its events
    ASSERT_TRUE(run_until([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(all_on_main);
}

TEST(MainThread, WaitWithEventsRunsQueuedCallsUntilItsHandleIsSignalled) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int ran = 0;
    // The last call signals the handle the main thread waits for: the wait ends after it.
    std::thread([&] {
        post_to_main_thread([&] { ++ran; });
        post_to_main_thread([&] {
            ++ran;
            SetEvent(done);
        });
    }).join();
    wait_with_events(done);
    EXPECT_EQ(ran, 2);
    CloseHandle(done);
}

TEST(MainThread, ACallWaitingWithEventsLetsLaterCallsRunInsideIt) {
    HANDLE inner_ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::string> order;
    post_to_main_thread([&] {
        order.push_back("outer begins");
        std::thread([&] {
            post_to_main_thread([&] {
                order.push_back("inner");
                SetEvent(inner_ran);
            });
        }).join();
        wait_with_events(inner_ran);
        order.push_back("outer ends");
    });
    ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
    CloseHandle(inner_ran);
}

// A quit that the wait takes (posted by a call that ran inside it) is handed on to the
// loop that runs the wait, with its exit code, once the wait is over: else that loop would
// never end.
TEST(MainThread, AQuitTakenWhileWaitingIsPostedAgainAfterTheWait) {
    post_to_main_thread([] { PostQuitMessage(7); });
    run_for(200ms);
    std::optional<WPARAM> quit;
    MSG message;
    while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quit = message.wParam;
    }
    EXPECT_EQ(quit, WPARAM{7});
}

// Switched on again, or given the same interval, 3 s into a 4 s period: the event still
// comes at 4 s, not 7 s.
TEST(WindowsTimer, SwitchingOnAgainOrSameIntervalKeepsThePeriod) {
    Fired on_again;
    Fired same_interval;
    auto a = counting_timer(on_again, 4000ms);
    auto b = counting_timer(same_interval, 4000ms);
    a->set_enabled(true);
    b->set_enabled(true);
    run_for(3000ms);
    std::thread([&] {
        a->set_enabled(true);
        b->set_interval(4000ms);
    }).join();
    ASSERT_TRUE(run_until([&] { return on_again.count >= 1 && same_interval.count >= 1; }));
    EXPECT_LT(on_again.first_ms, 6500);
    EXPECT_LT(same_interval.first_ms, 6500);
}

TEST(WindowsTimer, DestroyedTimerFiresNoMore) {
    Fired fired;
    auto timer = counting_timer(fired, 20ms);
    timer->set_enabled(true);
    // Destroyed on another thread: its switch-off reaches the main thread later.
    std::thread([&] { timer.reset(); }).join();
    Fired witness;
    auto other = counting_timer(witness, 20ms);
    other->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return witness.count >= 5; }));
    EXPECT_EQ(fired.count, 0);
}

TEST_F(UdpServerTest, SecondServerOnTheSamePortFails) {
    start();
    try {
        make_udp_server(port);
        FAIL() << "bound twice";
    } catch (const OSError& e) {
        EXPECT_EQ(e.code(), WSAEADDRINUSE);
    }
}

// The server's host names come as UTF-8; a name outside ASCII reads as the user wrote it.
TEST(SocketErrorText, TheWhatPartIsReadAsUtf8) {
    const std::u16string text =
        windows::socket_error_text("Could not resolve host \"bücher.例子\"", WSAHOST_NOT_FOUND);
    const std::u16string what = u"Could not resolve host \"bücher.例子\": ";
    EXPECT_EQ(text.substr(0, what.size()), what);
    EXPECT_GT(text.size(), what.size());  // the system's text follows
}

}  // namespace
}  // namespace zendra::platform::test
