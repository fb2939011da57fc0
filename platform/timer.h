// The timer component: an interval, an on/off switch and one event that always runs on the
// program's main thread, in its event loop (also inside nested waits of that thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zendra::platform {

class Timer {
public:
    using Handler = std::function<void()>;

    virtual ~Timer() = default;

    // The handler of the timer event. Set it before the timer is first switched on.
    virtual void set_on_timer(Handler handler) = 0;

    // May be called from any thread; the event still runs on the main thread. Switching on
    // a timer that is on changes nothing (its period goes on); switching on a timer that is
    // off starts a full interval; switching off stops it, and an event already due but not
    // yet run is dropped.
    virtual void set_enabled(bool on) = 0;
    virtual bool enabled() const = 0;

    // The same interval again changes nothing; a new interval restarts the period of a
    // running timer.
    virtual void set_interval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds interval() const = 0;
};

// A timer of the main thread's event loop, created off, with an interval of 1000 ms.
std::unique_ptr<Timer> make_timer();

}  // namespace zendra::platform
