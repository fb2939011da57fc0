// The service's Linux components: Qt timers switched from any thread, and the UDP server's
// hand-over of datagrams to the main thread. Binds UDP 1301: run in a network namespace.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/timer.h"
#include "platform/udp_server.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;

// Runs the main thread's event loop until `done` holds or `limit` has passed.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `span` (to let timers and hand-overs happen meanwhile).
void run_for(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Fired {
    std::atomic<int> count{0};
    std::atomic<bool> on_main_thread{true};
    qint64 first_ms = -1;
    QElapsedTimer since;
};

std::unique_ptr<Timer> counting_timer(Fired& fired, std::chrono::milliseconds interval) {
    auto timer = make_timer();
    timer->set_interval(interval);
    timer->set_on_timer([&fired] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) fired.on_main_thread = false;
        if (fired.count++ == 0) fired.first_ms = fired.since.elapsed();
    });
    fired.since.start();
    return timer;
}

TEST(QtTimer, SwitchedOnFromAnotherThreadFiresOnTheMainThread) {
    Fired fired;
    auto timer = counting_timer(fired, 50ms);
    std::thread([&] { timer->set_enabled(true); }).join();
    EXPECT_TRUE(timer->enabled());
    ASSERT_TRUE(run_until([&] { return fired.count >= 2; }));
    EXPECT_TRUE(fired.on_main_thread);
}

TEST(QtTimer, SwitchedOffFromAnotherThreadFiresNoMore) {
    Fired fired;
    auto timer = counting_timer(fired, 50ms);
    timer->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return fired.count >= 1; }));
    std::thread([&] { timer->set_enabled(false); }).join();
    EXPECT_FALSE(timer->enabled());
    int seen = fired.count;
    run_for(300ms);
    EXPECT_EQ(fired.count, seen);
}

// Switched on again, or given the same interval, 3 s into a 4 s period: the event still
// comes at 4 s, not 7 s.
TEST(QtTimer, SwitchingOnAgainOrSameIntervalKeepsThePeriod) {
    Fired on_again;
    Fired same_interval;
    auto a = counting_timer(on_again, 4000ms);
    auto b = counting_timer(same_interval, 4000ms);
    a->set_enabled(true);
    b->set_enabled(true);
    run_for(3000ms);
    a->set_enabled(true);
    b->set_interval(4000ms);
    ASSERT_TRUE(run_until([&] { return on_again.count >= 1 && same_interval.count >= 1; }));
    EXPECT_LT(on_again.first_ms, 6500);
    EXPECT_LT(same_interval.first_ms, 6500);
}

// A new interval of 2 s set 3 s into a 4 s period restarts it: nothing before 5 s.
TEST(QtTimer, NewIntervalRestartsThePeriod) {
    Fired fired;
    auto timer = counting_timer(fired, 4000ms);
    timer->set_enabled(true);
    run_for(3000ms);
    std::thread([&] { timer->set_interval(2000ms); }).join();
    ASSERT_TRUE(run_until([&] { return fired.count >= 1; }));
    EXPECT_GE(fired.first_ms, 4900);
}

// A UDP peer on 127.0.0.1 with a port of its own.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        timeval t{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~Peer() { ::close(fd_); }
    void send(std::size_t size, std::uint8_t fill = 'x', std::uint16_t port = 1301) const {
        std::vector<std::uint8_t> data(size, fill);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::uint16_t port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // The next datagram and its source port; empty on time-out.
    std::vector<std::uint8_t> receive(std::uint16_t* from_port = nullptr) const {
        std::vector<std::uint8_t> data(65536);
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = ::recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return {};
        if (from_port) *from_port = ntohs(from.sin_port);
        data.resize(static_cast<std::size_t>(got));
        return data;
    }

private:
    int fd_;
};

class UdpServerTest : public ::testing::Test {
protected:
    void start(UdpServer::ReadHandler handler = {}) {
        server = make_udp_server(1301);
        server->start([this, handler](const std::vector<std::uint8_t>& data, const UdpPeer& peer) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) on_main_thread = false;
            sizes.push_back(data.size());
            peers.push_back(peer);
            if (handler) handler(data, peer);
        });
    }

    std::unique_ptr<UdpServer> server;
    std::vector<std::size_t> sizes;
    std::vector<UdpPeer> peers;
    bool on_main_thread = true;
    Peer peer;
};

TEST_F(UdpServerTest, HandsDatagramsUpToTheBufferSizeToTheMainThreadAndDropsLargerOnes) {
    start();
    peer.send(udp_buffer_size + 1);
    peer.send(udp_buffer_size + 1000);
    peer.send(0);
    peer.send(udp_buffer_size);
    peer.send(1);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
    run_for(200ms);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{udp_buffer_size, 1}));
    EXPECT_TRUE(on_main_thread);
    EXPECT_EQ(peers[0].ip, u"127.0.0.1");
    EXPECT_EQ(peers[0].port, peer.port());
}

// While a handler waits in a nested event loop (as a connect attempt's request does), the
// next datagram is not handed over: the listener waits for the handler to return.
TEST_F(UdpServerTest, NextDatagramWaitsUntilTheHandlerHasReturned) {
    int nested_deliveries = 0;
    bool in_handler = false;
    start([&](const std::vector<std::uint8_t>&, const UdpPeer&) {
        if (in_handler) ++nested_deliveries;
        if (sizes.size() != 1) return;
        in_handler = true;
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        in_handler = false;
    });
    peer.send(1);
    peer.send(2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
    EXPECT_EQ(nested_deliveries, 0);
}

// While a timer event waits in a nested event loop (an automatic connect attempt's request),
// datagrams are handled inside that wait.
TEST_F(UdpServerTest, DatagramsAreHandledInsideATimerEventsNestedWait) {
    start();
    bool handled_inside = false;
    auto timer = make_timer();
    timer->set_interval(10ms);
    timer->set_on_timer([&] {
        timer->set_enabled(false);
        peer.send(1);
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!sizes.empty()) loop.quit();
        });
        poll.start(5);
        loop.exec();
        handled_inside = !sizes.empty();
    });
    timer->set_enabled(true);
    ASSERT_TRUE(run_until([&] { return !timer->enabled() && !sizes.empty(); }));
    run_for(50ms);
    EXPECT_TRUE(handled_inside);
}

TEST_F(UdpServerTest, ErrorInTheHandlerEndsOnlyThatDatagram) {
    start([](const std::vector<std::uint8_t>& data, const UdpPeer&) {
        if (data.size() == 1) throw Exception(u"bad datagram");
    });
    peer.send(1);
    peer.send(2);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
}

TEST_F(UdpServerTest, SendsFromThePortItIsBoundTo) {
    start();
    server->send(u"127.0.0.1", peer.port(), {'h', 0, 'i', 0});
    std::uint16_t from = 0;
    EXPECT_EQ(peer.receive(&from), (std::vector<std::uint8_t>{'h', 0, 'i', 0}));
    EXPECT_EQ(from, 1301);
    server->send(u"localhost", peer.port(), {'x'});
    EXPECT_EQ(peer.receive(), std::vector<std::uint8_t>{'x'});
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
    std::uint16_t closed = 0;
    {
        Peer gone;
        closed = gone.port();
    }
    server->send(u"127.0.0.1", closed, {'z'});
    run_for(100ms);
    peer.send(3);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 1; }));
}

TEST_F(UdpServerTest, SecondServerOnTheSamePortFails) {
    start();
    EXPECT_THROW(make_udp_server(1301), OSError);
}

// The threads of this process, by their ids.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

// True when a thread not in `known` sits in the system's poll wait.
bool new_thread_polls(const std::set<std::string>& known) {
    for (const std::string& id : thread_ids()) {
        if (known.contains(id)) continue;
        std::ifstream file("/proc/self/task/" + id + "/syscall");
        std::string line;
        if (!std::getline(file, line)) continue;
        if (line.starts_with(std::to_string(SYS_poll) + " ") || line.starts_with(std::to_string(SYS_ppoll) + " ")) {
            return true;
        }
    }
    return false;
}

// The listener waits for a datagram without a timeout: destroying the server wakes it.
TEST_F(UdpServerTest, DestroyedWhileItsListenerWaitsForADatagram) {
    const std::set<std::string> before = thread_ids();
    start();
    ASSERT_TRUE(run_until([&] { return new_thread_polls(before); }));
    // Returns only once the listener was woken and has ended.
    server.reset();
}

TEST_F(UdpServerTest, DestroyedWhileADatagramWaitsForTheMainThread) {
    start();
    peer.send(1);
    // Give the listener time to receive it and queue the hand-over, then never run it.
    std::this_thread::sleep_for(200ms);
    server.reset();
    run_for(100ms);
    EXPECT_TRUE(sizes.empty());
}

}  // namespace
}  // namespace zendra::platform
