// The service's Windows components on the main thread: queued calls, thread timers switched
// from any thread, and the UDP server's hand-over of datagrams to the main thread. The
// server binds a port the system has just given out, so the tests share no fixed port.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/errors.h"
#include "platform/timer.h"
#include "platform/udp_server.h"
#include "platform/windows/main_thread.h"
#include "platform/windows/winsock.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;
using windows::on_main_thread;
using windows::post_to_main_thread;
using windows::wait_with_events;

// A waitable timer that comes due after `span`: something the main thread waits for while it
// goes on with its events.
class Due {
public:
    explicit Due(std::chrono::milliseconds span) : timer_(CreateWaitableTimerW(nullptr, TRUE, nullptr)) {
        LARGE_INTEGER when;
        when.QuadPart = -static_cast<LONGLONG>(span.count()) * 10000;  // relative, in 100 ns
        SetWaitableTimer(timer_, &when, 0, nullptr, nullptr, FALSE);
    }
    ~Due() { CloseHandle(timer_); }
    Due(const Due&) = delete;
    Due& operator=(const Due&) = delete;
    HANDLE handle() const { return timer_; }

private:
    HANDLE timer_;
};

// Runs the main thread's events for `span`.
void run_for(std::chrono::milliseconds span) {
    Due due(span);
    wait_with_events(due.handle());
}

// Runs the main thread's events until `done` holds or `limit` has passed.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        run_for(10ms);
    }
    return true;
}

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

struct Fired {
    std::atomic<int> count{0};
    std::atomic<bool> on_main_thread{true};
    long long first_ms = -1;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

std::unique_ptr<Timer> counting_timer(Fired& fired, std::chrono::milliseconds interval) {
    auto timer = make_timer();
    timer->set_interval(interval);
    timer->set_on_timer([&fired] {
        if (!windows::on_main_thread()) fired.on_main_thread = false;
        if (fired.count++ == 0) {
            fired.first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - fired.since)
                                 .count();
        }
    });
    fired.since = std::chrono::steady_clock::now();
    return timer;
}

TEST(WindowsTimer, SwitchedOnFromAnotherThreadFiresOnTheMainThread) {
    Fired fired;
    auto timer = counting_timer(fired, 50ms);
    std::thread([&] { timer->set_enabled(true); }).join();
    EXPECT_TRUE(timer->enabled());
    ASSERT_TRUE(run_until([&] { return fired.count >= 2; }));
    EXPECT_TRUE(fired.on_main_thread);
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

// A new interval of 2 s set 3 s into a 4 s period restarts it: nothing before 5 s.
TEST(WindowsTimer, NewIntervalRestartsThePeriod) {
    Fired fired;
    auto timer = counting_timer(fired, 4000ms);
    timer->set_enabled(true);
    run_for(3000ms);
    std::thread([&] { timer->set_interval(2000ms); }).join();
    ASSERT_TRUE(run_until([&] { return fired.count >= 1; }));
    EXPECT_GE(fired.first_ms, 4900);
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

// A UDP socket on 127.0.0.1 with a port of its own.
class Peer {
public:
    Peer() {
        windows::start_winsock();
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        DWORD ten_seconds = 10000;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ten_seconds),
                     sizeof ten_seconds);
    }
    ~Peer() { ::closesocket(socket_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::uint16_t port, std::size_t size, char fill = 'x') const {
        std::vector<char> data(size, fill);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(socket_, data.data(), static_cast<int>(data.size()), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::uint16_t port() const {
        sockaddr_in a{};
        int n = sizeof a;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // The next datagram and its source port; empty on time-out.
    std::vector<std::uint8_t> receive(std::uint16_t* from_port = nullptr) const {
        std::vector<std::uint8_t> data(65536);
        sockaddr_in from{};
        int n = sizeof from;
        const int got = ::recvfrom(socket_, reinterpret_cast<char*>(data.data()),
                                   static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return {};
        if (from_port) *from_port = ntohs(from.sin_port);
        data.resize(static_cast<std::size_t>(got));
        return data;
    }

private:
    SOCKET socket_;
};

// A UDP port that no socket holds right now.
std::uint16_t free_port() {
    Peer probe;
    return probe.port();
}

class UdpServerTest : public ::testing::Test {
protected:
    void start(UdpServer::ReadHandler handler = {}) {
        port = free_port();
        server = make_udp_server(port);
        server->start([this, handler](const std::vector<std::uint8_t>& data, const UdpPeer& peer) {
            if (!on_main_thread()) all_on_main_thread = false;
            sizes.push_back(data.size());
            peers.push_back(peer);
            if (handler) handler(data, peer);
        });
    }

    std::uint16_t port = 0;
    std::unique_ptr<UdpServer> server;
    std::vector<std::size_t> sizes;
    std::vector<UdpPeer> peers;
    bool all_on_main_thread = true;
    Peer peer;
};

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

// While a handler waits with events (as a connect attempt's request does), the next
// datagram is not handed over: the listener waits for the handler to return.
TEST_F(UdpServerTest, NextDatagramWaitsUntilTheHandlerHasReturned) {
    int nested_deliveries = 0;
    bool in_handler = false;
    start([&](const std::vector<std::uint8_t>&, const UdpPeer&) {
        if (in_handler) ++nested_deliveries;
        if (sizes.size() != 1) return;
        in_handler = true;
        run_for(500ms);
        in_handler = false;
    });
    peer.send(port, 1);
    peer.send(port, 2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
    EXPECT_EQ(nested_deliveries, 0);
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

TEST_F(UdpServerTest, EmptyDataSendsNothingButUnknownHostFails) {
    start();
    server->send(u"127.0.0.1", peer.port(), {});
    server->send(u"127.0.0.1", peer.port(), {'y'});
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'y'});
    EXPECT_THROW(server->send(u"no-such-host.invalid", peer.port(), {}), OSError);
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

TEST_F(UdpServerTest, DestroyedWhileADatagramWaitsForTheMainThread) {
    start();
    peer.send(port, 1);
    // Time for the listener to receive it and queue the hand-over; whether or not it got
    // that far, the destroyed server's handler must never run.
    std::this_thread::sleep_for(200ms);
    server.reset();
    run_for(100ms);
    EXPECT_TRUE(sizes.empty());
}

}  // namespace
}  // namespace zendra::platform
