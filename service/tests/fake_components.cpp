/*
 * Builds the test doubles the service is given: timers that a ManualClock fires only from
 * advance(), a UDP server that records datagrams and passes incoming ones to its read handler, an
 * edge runner whose stops are counted, and recording system calls. Each FakeTimer adds itself to
 * the clock's timer list when made and removes itself when destroyed. All timer state is guarded
 * by the clock's mutex, so advance() can compare every timer's due time under one lock.
 * FakeComponents makes the fakes, moves their ownership into a TzenserviceComponents bundle and
 * keeps raw pointers to them. Those pointers stay valid only while whoever took the bundle keeps
 * it.
 */
#include "service/tests/fake_components.h"

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "platform/local_time.h"
#include "service/wire.h"
#include "tests/fakes/test_files.h"

namespace zendra::testing {

class FakeTimer final : public platform::Timer {
public:
    explicit FakeTimer(ManualClock& clock) : clock_(clock) {
        std::lock_guard lock(clock_.mutex_);
        clock_.timers_.push_back(this);
    }
    ~FakeTimer() override {
        std::lock_guard lock(clock_.mutex_);
        std::erase(clock_.timers_, this);
    }
    void set_on_timer(Handler handler) override {
        std::lock_guard lock(clock_.mutex_);
        handler_ = std::move(handler);
    }
    void set_enabled(bool on) override {
        std::lock_guard lock(clock_.mutex_);
        // Only a change from off to on restarts the period from now. Switching an enabled timer on
        // again keeps its due time: on at 5000 with interval 180000 stays due at 185000 when
        // enabled again at 10000.
        if (on && !enabled_) due_ = clock_.now_ + interval_;
        enabled_ = on;
    }
    bool enabled() const override {
        std::lock_guard lock(clock_.mutex_);
        return enabled_;
    }
    void set_interval(std::chrono::milliseconds interval) override {
        std::lock_guard lock(clock_.mutex_);
        // Setting the same interval changes nothing, so the running period goes on. A different
        // interval restarts the period from now.
        if (interval == interval_) return;
        interval_ = interval;
        due_ = clock_.now_ + interval_;
    }
    std::chrono::milliseconds interval() const override {
        std::lock_guard lock(clock_.mutex_);
        return interval_;
    }

    ManualClock& clock_;
    Handler handler_;
    bool enabled_ = false;
    std::chrono::milliseconds interval_{1000};
    // Absolute clock time of the next event, on the clock's millisecond scale. advance() reads it
    // only while the timer is enabled.
    std::chrono::milliseconds due_{0};
};

std::unique_ptr<platform::Timer> ManualClock::make_timer() {
    return std::make_unique<FakeTimer>(*this);
}

std::chrono::milliseconds ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Fires the earliest due timer one event at a time, setting now_ to that event's due time first.
// From 0, a timer due at 1000 with interval 1000, advanced by 2500, fires at 1000 and at 2000, and
// now_ ends at 2500. Handlers run outside the lock, so they may make, switch or reconfigure
// timers. Each pass scans the list again. On equal due times, the strict < keeps the timer that
// comes first in timers_.
void ManualClock::advance(std::chrono::milliseconds step) {
    const auto until = now() + step;
    for (;;) {
        platform::Timer::Handler handler;
        {
            std::lock_guard lock(mutex_);
            FakeTimer* next = nullptr;
            for (FakeTimer* t : timers_) {
                if (t->enabled_ && t->due_ <= until && (!next || t->due_ < next->due_)) next = t;
            }
            if (!next) {
                now_ = until;
                return;
            }
            now_ = next->due_;
            // The next due time counts from the old due time, not from when the handler runs, so a
            // period does not drift.
            next->due_ += next->interval_;
            // The handler is copied while locked, so set_on_timer or the timer's destruction
            // during the call cannot change the function being run.
            handler = next->handler_;
        }
        if (handler) handler();
    }
}

std::u16string SentDatagram::text() const { return utf16le_text(data); }

void FakeUdpServer::start(ReadHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeUdpServer::send(std::u16string_view host, std::uint16_t port,
                         const std::vector<std::uint8_t>& data) {
    // on_send runs before the lock is taken, so it can call sent() without deadlocking. It runs
    // even for a send that then fails.
    if (on_send) on_send();
    std::lock_guard lock(mutex_);
    // A failing send throws before anything is recorded or waiters are woken.
    if (fail_) throw OSError(111, u"Connection refused");
    sent_.push_back({std::u16string(host), port, data});
    changed_.notify_all();
}

// start() must have been called first, or the copied handler is empty. It is called outside the
// lock, so it may send replies on this thread.
void FakeUdpServer::deliver(const std::vector<std::uint8_t>& data, const platform::UdpPeer& peer) {
    ReadHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    handler(data, peer);
}

std::vector<SentDatagram> FakeUdpServer::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

bool FakeUdpServer::wait_for_sent(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // Wakes on each send's notify and checks the count again, giving up after 30 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_.size() >= count; });
}

void FakeUdpServer::fail_sends(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

bool FakeUdpServer::started() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}

// Every call is counted, even one that throws or finds nothing running. The end handler runs only
// when the edge was running, so a second stop reports no second end.
void FakeEdgeRunner::stop() {
    ++stops;
    if (throw_on_stop) throw Exception(u"boom");
    if (!running_) return;
    running_ = false;
    if (on_end_) on_end_();
}

std::shared_ptr<const NestedCallEffects> call_at_edge_start(
    FakeEdgeRunner& runner, const FakeUdpServer& udp, std::function<std::size_t()> echo_requests,
    std::function<void()> call) {
    // Shared with the closure stored in on_execute, so the effects outlive this call and are
    // filled in when the edge starts later.
    auto effects = std::make_shared<NestedCallEffects>();
    runner.on_execute = [&runner, &udp, echo_requests = std::move(echo_requests),
                         call = std::move(call), effects] {
        // Once: an edge started by the call itself runs it no second time.
        if (effects->ran) return;
        effects->ran = true;
        const int stops_before = runner.stops;
        // The counts before the call make the effects differences: 3 datagrams before and 5 after
        // leave the last 2 in effects->sent.
        const std::size_t sent_before = udp.sent().size();
        const std::size_t echo_requests_before = echo_requests();
        call();
        effects->stops = runner.stops - stops_before;
        const auto sent = udp.sent();
        effects->sent.assign(sent.begin() + static_cast<std::ptrdiff_t>(sent_before), sent.end());
        effects->echo_requests = echo_requests() - echo_requests_before;
    };
    return effects;
}

// The raw pointers are noted before the unique_ptrs are moved into owned_.
FakeComponents::FakeComponents(ManualClock& clock) {
    auto udp_server = std::make_unique<FakeUdpServer>();
    auto edge_runner = std::make_unique<FakeEdgeRunner>();
    udp = udp_server.get();
    runner = edge_runner.get();
    owned_.start_timer = clock.make_timer();
    owned_.auto_connect_timer = clock.make_timer();
    owned_.DosCommand1 = std::move(edge_runner);
    owned_.keeptimer = clock.make_timer();
    owned_.IdUDPServer1 = std::move(udp_server);
    owned_.statusTimer = clock.make_timer();
    owned_.log_timer = clock.make_timer();
    start_timer = owned_.start_timer.get();
    auto_connect_timer = owned_.auto_connect_timer.get();
    keeptimer = owned_.keeptimer.get();
    statusTimer = owned_.statusTimer.get();
    log_timer = owned_.log_timer.get();
}

// Leaves owned_ moved-from. The pointer fields go on referring to the objects now held by the
// returned bundle.
TzenserviceComponents FakeComponents::take() { return std::move(owned_); }

ServiceSystem FakeSystem::make() {
    ServiceSystem s;
    s.uptime = [this] { return uptime; };
    s.set_current_directory = [this](std::u16string_view d) {
        directories.emplace_back(d);
        std::error_code error;
        // Really changes the process's working directory. The error is captured instead of thrown,
        // and the lambda returns true only on success.
        std::filesystem::current_path(std::filesystem::path(utf16_to_utf8(d)), error);
        return !error;
    };
    s.local_time = [this] {
        // on_local_time runs before the time is read, so a test can act at that exact point of the
        // service's work.
        if (on_local_time) on_local_time();
        return platform::local_time_now();
    };
    s.program_directory = program_directory;
    s.log_error = [this](std::u16string_view m) { logged.emplace_back(m); };
    s.log_service_failure = [this](std::u16string_view m) { logged_under_service.emplace_back(m); };
    return s;
}

void use_fresh_data_folder() {
    // One temporary folder for the whole test process, made at the first call. Later calls reuse
    // it and set the variable again.
    static TempDir folder;
    set_environment("ZENDRA_COMMON_APPDATA", folder.path16());
}

}  // namespace zendra::testing
