// The service's timers and UDP server on Linux, beyond what both systems share
// (platform/tests): Qt timers switched on again on the main thread, a second server on the
// port, and the UDP listener's wait. Binds UDP 1301: run in a network namespace.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/errors.h"
#include "platform/tests/service_platform_test.h"

namespace zendra::platform::test {
namespace {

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
        if (line.starts_with(std::to_string(SYS_poll) + " ") ||
            line.starts_with(std::to_string(SYS_ppoll) + " ")) {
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
