// Test stand-ins for the service's components: timers driven by a manual clock, a UDP
// server that records what is sent, and an edge runner that counts its stops. All are
// safe to use from the edge's reading thread as well as from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/edge_runner.h"
#include "platform/timer.h"
#include "platform/udp_server.h"
#include "service/zensrvunit.h"
#include "tests/fakes/test_files.h"

namespace zendra::testing {

class FakeTimer;

// The time of the test's "main thread". Timers made here fire only inside advance(), on the
// thread that calls it, in the order they come due.
class ManualClock {
public:
    std::unique_ptr<platform::Timer> make_timer();
    // Moves the time on by `step`, running every timer event that comes due meanwhile.
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds now() const;

private:
    friend class FakeTimer;
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::vector<FakeTimer*> timers_;
};

struct SentDatagram {
    std::u16string host;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> data;
    std::u16string text() const;  // the payload read as UTF-16LE
};

class FakeUdpServer final : public platform::UdpServer {
public:
    void start(ReadHandler handler) override;
    void send(std::u16string_view host, std::uint16_t port,
              const std::vector<std::uint8_t>& data) override;

    // Hands a datagram to the handler, as the listener does.
    void deliver(const std::vector<std::uint8_t>& data, const platform::UdpPeer& peer);
    std::vector<SentDatagram> sent() const;
    // Waits (generously) until at least `count` datagrams were sent; false on time-out.
    bool wait_for_sent(std::size_t count) const;
    void fail_sends(bool fail);
    bool started() const;
    // Called at each send, before it is recorded (to look at other state at that moment).
    // A status report is sent under the service's connection lock: this must not call the
    // service.
    std::function<void()> on_send;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ReadHandler handler_;
    std::vector<SentDatagram> sent_;
    bool fail_ = false;
};

// An edge runner that never starts anything; stop() can be made to run the end handler,
// as a running edge's would, or to throw.
class FakeEdgeRunner final : public platform::EdgeRunner {
public:
    void set_on_new_line(NewLineHandler handler) override { on_line_ = std::move(handler); }
    void set_on_terminated(TerminatedHandler handler) override { on_end_ = std::move(handler); }
    void set_command_line(std::u16string command_line) override {
        command_line_ = std::move(command_line);
    }
    std::u16string command_line() const override { return command_line_; }
    void execute() override {
        running_ = !cannot_start;
        if (on_execute) on_execute();
    }
    bool is_running() const override { return running_; }
    void stop() override;

    // Called at every start, for tests that look at what happened before it.
    std::function<void()> on_execute;
    int stops = 0;
    bool throw_on_stop = false;
    // As for a program that cannot be started: execute leaves nothing running.
    bool cannot_start = false;

private:
    NewLineHandler on_line_;
    TerminatedHandler on_end_;
    std::u16string command_line_;
    bool running_ = false;
};

// What a call made in the middle of a connect attempt, as the attempt starts its edge,
// brought about: the edge's stops, the datagrams sent and the requests to the echo server.
// A call that must change nothing while an attempt runs shows it here.
struct NestedCallEffects {
    bool ran = false;
    int stops = 0;
    std::vector<SentDatagram> sent;
    std::size_t echo_requests = 0;
};

// Makes `call` run at the next start of `runner`'s edge (its on_execute), nested inside the
// attempt that starts it, and notes what it brought about. The echo server's request count
// is asked through `echo_requests`.
std::shared_ptr<const NestedCallEffects> call_at_edge_start(
    FakeEdgeRunner& runner, const FakeUdpServer& udp, std::function<std::size_t()> echo_requests,
    std::function<void()> call);

// Components made of the fakes above, with pointers kept for the test.
struct FakeComponents {
    explicit FakeComponents(ManualClock& clock);
    TzenserviceComponents take();

    platform::Timer* start_timer;
    platform::Timer* auto_connect_timer;
    FakeEdgeRunner* runner;
    platform::Timer* keeptimer;
    FakeUdpServer* udp;
    platform::Timer* statusTimer;
    platform::Timer* log_timer;

private:
    TzenserviceComponents owned_;
};

// System calls that record what they were asked and report the uptime given.
struct FakeSystem {
    std::uint32_t uptime = 600000;
    std::vector<std::u16string> directories;
    std::vector<std::u16string> logged;                // under the program's name
    std::vector<std::u16string> logged_under_service;  // under the service's name
    std::u16string program_directory;
    // Runs whenever the service asks for the local time, which then comes from the system:
    // a connect attempt asks between its read of the network's record and its write.
    std::function<void()> on_local_time;
    ServiceSystem make();
};

// Points the settings store at a fresh data folder for this test process.
void use_fresh_data_folder();

}  // namespace zendra::testing
