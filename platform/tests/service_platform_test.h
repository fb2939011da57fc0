// What the service's platform tests on both systems share: timers that count their events,
// and a UDP server under test with a peer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tests/main_thread_events.h"
#include "platform/tests/udp_peer.h"
#include "platform/timer.h"
#include "platform/udp_server.h"

namespace zendra::platform::test {

// What a counting timer's events left behind: how many ran, whether each ran on the main thread,
// and the milliseconds from `since` to the first one, -1 until then.
struct Fired {
    std::atomic<int> count{0};
    std::atomic<bool> on_main_thread{true};
    long long first_ms = -1;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

// The handler holds `fired` by reference, so `fired` must outlive the timer; the timer comes back
// off, as make_timer creates it.
inline std::unique_ptr<Timer> counting_timer(Fired& fired, std::chrono::milliseconds interval) {
    auto timer = make_timer();
    timer->set_interval(interval);
    timer->set_on_timer([&fired] {
        if (!test::on_main_thread()) fired.on_main_thread = false;
        // The post-increment sees 0 only for the first event, so first_ms is set once.
        if (fired.count++ == 0) {
            fired.first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - fired.since)
                                 .count();
        }
    });
    // first_ms counts from here, after setup, not from when the caller switches the timer on.
    fired.since = std::chrono::steady_clock::now();
    return timer;
}

class UdpServerTest : public ::testing::Test {
protected:
    void start(UdpServer::ReadHandler handler = {}) {
        port = udp_server_port();
        server = make_udp_server(port);
        // Each datagram's size and peer are recorded before the test's own handler, if any, sees
        // it.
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

}  // namespace zendra::platform::test
