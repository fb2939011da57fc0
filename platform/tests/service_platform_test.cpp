// The service's timers and UDP server as both systems have them: timers switched from any
// thread, and the UDP server's hand-over of datagrams to the main thread. Each system's
// own tests and the way its main thread runs live in platform/<system>/tests.
#include "platform/tests/service_platform_test.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/errors.h"

namespace zendra::platform::test {
namespace {

TEST(Timer, SwitchedOnFromAnotherThreadFiresOnTheMainThread) {
    Fired fired;
    auto timer = counting_timer(fired, 50ms);
    std::thread([&] { timer->set_enabled(true); }).join();
    EXPECT_TRUE(timer->enabled());
    ASSERT_TRUE(run_until([&] { return fired.count >= 2; }));
    EXPECT_TRUE(fired.on_main_thread);
}

TEST(Timer, SwitchedOffFromAnotherThreadFiresNoMore) {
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

// A new interval of 2 s set 3 s into a 4 s period restarts it: nothing before 5 s.
TEST(Timer, NewIntervalRestartsThePeriod) {
    Fired fired;
    auto timer = counting_timer(fired, 4000ms);
    timer->set_enabled(true);
    run_for(3000ms);
    std::thread([&] { timer->set_interval(2000ms); }).join();
    ASSERT_TRUE(run_until([&] { return fired.count >= 1; }));
    EXPECT_GE(fired.first_ms, 4900);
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

// While a timer event waits nested (an automatic connect attempt's request), datagrams are
// handled inside that wait.
TEST_F(UdpServerTest, DatagramsAreHandledInsideATimerEventsNestedWait) {
    start();
    bool handled_inside = false;
    auto timer = make_timer();
    timer->set_interval(10ms);
    timer->set_on_timer([&] {
        timer->set_enabled(false);
        peer.send(port, 1);
        handled_inside = wait_nested_until([&] { return !sizes.empty(); }, 30s);
    });
    timer->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return !timer->enabled() && !sizes.empty(); }));
    EXPECT_TRUE(handled_inside);
}

// While a handler waits nested (as a connect attempt's request does), the next datagram is
// not handed over: the listener waits for the handler to return.
TEST_F(UdpServerTest, NextDatagramWaitsUntilTheHandlerHasReturned) {
    int nested_deliveries = 0;
    bool in_handler = false;
    start([&](const std::vector<std::uint8_t>&, const UdpPeer&) {
        if (in_handler) ++nested_deliveries;
        if (sizes.size() != 1) return;
        in_handler = true;
        wait_nested(500ms);
        in_handler = false;
    });
    peer.send(port, 1);
    peer.send(port, 2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
    EXPECT_EQ(nested_deliveries, 0);
}

TEST_F(UdpServerTest, ErrorInTheHandlerEndsOnlyThatDatagram) {
    start([](const std::vector<std::uint8_t>& data, const UdpPeer&) {
        if (data.size() == 1) throw Exception(u"bad datagram");
    });
    peer.send(port, 1);
    peer.send(port, 2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
}

TEST_F(UdpServerTest, SendsFromThePortItIsBoundTo) {
    start();
    server->send(u"127.0.0.1", peer.port(), {'h', 0, 'i', 0});
    std::uint16_t from = 0;
    EXPECT_EQ(peer.receive(&from), (std::vector<std::uint8_t>{'h', 0, 'i', 0}));
    EXPECT_EQ(from, port);
    server->send(u"localhost", peer.port(), {'x'});
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'x'});
}

TEST_F(UdpServerTest, SendsFromAnyThread) {
    start();
    std::thread([&] { server->send(u"127.0.0.1", peer.port(), {'t'}); }).join();
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'t'});
}

// The refusal that a send to a closed port brings back is no datagram and does not end the
// listening.
TEST_F(UdpServerTest, KeepsListeningAfterASendToAClosedPort) {
    start();
    server->send(u"127.0.0.1", closed_port(), {'z'});
    run_for(100ms);  // time for the refusal to come back before the next datagram
    peer.send(port, 3);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 1; }));
    EXPECT_EQ(sizes[0], 3u);
}

TEST_F(UdpServerTest, EmptyDataSendsNothingButUnknownHostFails) {
    start();
    server->send(u"127.0.0.1", peer.port(), {});
    server->send(u"127.0.0.1", peer.port(), {'y'});
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'y'});
    EXPECT_THROW(server->send(u"no-such-host.invalid", peer.port(), {}), OSError);
}

TEST_F(UdpServerTest, DestroyedWhileADatagramWaitsForTheMainThread) {
    start();
    peer.send(port, 1);
    // Time for the listener to receive it and queue the hand-over; whether or not it got
    // that far, the destroyed server's handler must never run.
    std::this_thread::sleep_for(200ms);
    server.reset();
    // The listener has ended, so a hand-over was queued before this call or never: it
    // would run first.
    bool witness = false;
    soon_on_main_thread([&] { witness = true; });
    ASSERT_TRUE(run_until([&] { return witness; }));
    EXPECT_TRUE(sizes.empty());
}

}  // namespace
}  // namespace zendra::platform::test
