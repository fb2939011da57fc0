// Timers of the main thread: Win32 thread timers (SetTimer without a window), whose events
// the main thread dispatches wherever it takes messages, nested waits included. Switches
// may come from any thread: the wanted state is recorded under a mutex at once and brought
// to the system's timer on the main thread.
#include "platform/timer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/windows/main_thread.h"

namespace zendra::platform {
namespace {

using windows::on_main_thread;

class TimerState;

// The system's timer identifiers and their timers; used on the main thread only.
std::map<UINT_PTR, std::shared_ptr<TimerState>>& running_timers() {
    static std::map<UINT_PTR, std::shared_ptr<TimerState>> timers;
    return timers;
}

class TimerState : public std::enable_shared_from_this<TimerState> {
public:
    // Any thread.
    void set_on_timer(Timer::Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void set_enabled(bool on) {
        {
            std::lock_guard lock(mutex_);
            if (on == enabled_) return;
            enabled_ = on;
            if (on) ++period_;
        }
        schedule_apply();
    }

    bool enabled() const {
        std::lock_guard lock(mutex_);
        return enabled_;
    }

    void set_interval(std::chrono::milliseconds interval) {
        {
            std::lock_guard lock(mutex_);
            if (interval == interval_) return;
            interval_ = interval;
            if (enabled_) ++period_;
        }
        schedule_apply();
    }

    std::chrono::milliseconds interval() const {
        std::lock_guard lock(mutex_);
        return interval_;
    }

    // The owner is gone: no event runs any more and the system's timer goes. Nothing
    // switches it on again: set_enabled is only reached through the owner.
    void retire() {
        {
            std::lock_guard lock(mutex_);
            enabled_ = false;
            handler_ = nullptr;
        }
        schedule_apply();
    }

    // Main thread: the system's timer fired.
    void fire() {
        Timer::Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Switched off from another thread after the event came due.
            if (!enabled_) return;
            handler = handler_;
        }
        if (handler) handler();
    }

private:
    void schedule_apply() {
        if (on_main_thread()) {
            apply();
        } else {
            windows::post_to_main_thread([self = shared_from_this()] { self->apply(); });
        }
    }

    // Main thread: brings the system's timer to the wanted state. A new period (switched
    // on from off, or a new interval) restarts it; otherwise a running timer keeps its
    // period.
    void apply() {
        bool on = false;
        std::chrono::milliseconds interval{};
        std::uint64_t period = 0;
        {
            std::lock_guard lock(mutex_);
            on = enabled_;
            interval = interval_;
            period = period_;
        }
        if (on && timer_id_ != 0 && applied_period_ == period) return;
        kill();
        if (!on) return;
        const auto ms = static_cast<UINT>(
            std::clamp<long long>(interval.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        timer_id_ = SetTimer(nullptr, 0, ms, &TimerState::on_system_timer);
        if (timer_id_ != 0) running_timers()[timer_id_] = shared_from_this();
        applied_period_ = period;
    }

    void kill() {
        if (timer_id_ == 0) return;
        KillTimer(nullptr, timer_id_);
        running_timers().erase(timer_id_);
        timer_id_ = 0;
    }

    static void CALLBACK on_system_timer(HWND, UINT, UINT_PTR id, DWORD) {
        auto& timers = running_timers();
        const auto found = timers.find(id);
        if (found == timers.end()) return;
        // Kept alive while its handler runs, even if that switches it off.
        const std::shared_ptr<TimerState> state = found->second;
        state->fire();
    }

    mutable std::mutex mutex_;
    Timer::Handler handler_;
    bool enabled_ = false;
    std::chrono::milliseconds interval_{1000};
    std::uint64_t period_ = 0;

    // Main thread only.
    UINT_PTR timer_id_ = 0;
    std::uint64_t applied_period_ = 0;
};

class WindowsTimer final : public Timer {
public:
    WindowsTimer() : state_(std::make_shared<TimerState>()) {}
    ~WindowsTimer() override { state_->retire(); }

    void set_on_timer(Handler handler) override { state_->set_on_timer(std::move(handler)); }
    void set_enabled(bool on) override { state_->set_enabled(on); }
    bool enabled() const override { return state_->enabled(); }
    void set_interval(std::chrono::milliseconds interval) override {
        state_->set_interval(interval);
    }
    std::chrono::milliseconds interval() const override { return state_->interval(); }

private:
    std::shared_ptr<TimerState> state_;
};

}  // namespace

std::unique_ptr<Timer> make_timer() { return std::make_unique<WindowsTimer>(); }

}  // namespace zendra::platform
