// The service's Windows components on the main thread, beyond what both systems share
// (platform/tests): queued calls, thread timers switched off or destroyed from any thread,
// and the UDP server's hand-over of datagrams to the main thread. The server binds a port
// the system has just given out, so the tests share no fixed port.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/tests/service_platform_test.h"
#include "platform/windows/main_thread.h"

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

TEST(WindowsTimer, SwitchedOffFromAnotherThreadFiresNoMore) {
    Fired fired;
    auto timer = counting_timer(fired, 50ms);
    timer->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return fired.count >= 1; }));
    std::thread([&] { timer->set_enabled(false); }).join();
    EXPECT_FALSE(timer->enabled());
    const int seen = fired.count;
    // A second timer of the same interval, on meanwhile, proves that events came due.
    Fired witness;
    auto other = counting_timer(witness, 50ms);
    other->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return witness.count >= 3; }));
    EXPECT_EQ(fired.count, seen);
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

// A UDP port that no socket holds right now.
std::uint16_t free_port() {
    Peer probe;
    return probe.port();
}

TEST_F(UdpServerTest, HandsDatagramsUpToTheBufferSizeToTheMainThreadAndDropsLargerOnes) {
    start();
    peer.send(port, udp_buffer_size + 1);
    peer.send(port, udp_buffer_size + 1000);
    peer.send(port, 0);
    peer.send(port, udp_buffer_size);
    peer.send(port, 1);
    peer.send(port, 2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 3; }));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{udp_buffer_size, 1, 2}));
    EXPECT_TRUE(all_on_main_thread);
    EXPECT_EQ(peers[0].ip, u"127.0.0.1");
    EXPECT_EQ(peers[0].port, peer.port());
}

// While a timer event waits with events (an automatic connect attempt's request),
// datagrams are handled inside that wait.
TEST_F(UdpServerTest, DatagramsAreHandledInsideATimerEventsNestedWait) {
    start();
    bool handled_inside = false;
    auto timer = make_timer();
    timer->set_interval(10ms);
    timer->set_on_timer([&] {
        timer->set_enabled(false);
        peer.send(port, 1);
        handled_inside = run_until([&] { return !sizes.empty(); });
    });
    timer->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return !timer->enabled() && !sizes.empty(); }));
    EXPECT_TRUE(handled_inside);
}

TEST_F(UdpServerTest, SendsFromAnyThread) {
    start();
    std::thread([&] { server->send(u"127.0.0.1", peer.port(), {'t'}); }).join();
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'t'});
}

TEST_F(UdpServerTest, KeepsListeningAfterASendToAClosedPort) {
    start();
    const std::uint16_t closed = free_port();
    server->send(u"127.0.0.1", closed, {'z'});
    peer.send(port, 3);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 1; }));
    EXPECT_EQ(sizes[0], 3u);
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

}  // namespace
}  // namespace zendra::platform::test
