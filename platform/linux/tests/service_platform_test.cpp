// The service's timers and UDP server on Linux, beyond what both systems share
// (platform/tests): Qt timers switched off from another thread or on again on the main
// thread, and the UDP listener's waits. Binds UDP 1301: run in a network namespace.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/tests/service_platform_test.h"

namespace zendra::platform::test {
namespace {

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

TEST_F(UdpServerTest, HandsDatagramsUpToTheBufferSizeToTheMainThreadAndDropsLargerOnes) {
    start();
    peer.send(port, udp_buffer_size + 1);
    peer.send(port, udp_buffer_size + 1000);
    peer.send(port, 0);
    peer.send(port, udp_buffer_size);
    peer.send(port, 1);
    ASSERT_TRUE(run_until([&] { return sizes.size() >= 2; }));
    run_for(200ms);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{udp_buffer_size, 1}));
    EXPECT_TRUE(all_on_main_thread);
    EXPECT_EQ(peers[0].ip, u"127.0.0.1");
    EXPECT_EQ(peers[0].port, peer.port());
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
        peer.send(port, 1);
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

TEST_F(UdpServerTest, KeepsListeningAfterASendToAClosedPort) {
    start();
    std::uint16_t closed = 0;
    {
        Peer gone;
        closed = gone.port();
    }
    server->send(u"127.0.0.1", closed, {'z'});
    run_for(100ms);
    peer.send(port, 3);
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

}  // namespace
}  // namespace zendra::platform::test
