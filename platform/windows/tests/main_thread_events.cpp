// The main thread's events on Windows: its messages and queued calls, taken while it waits
// with events.
#include "platform/tests/main_thread_events.h"

#include <windows.h>

#include "platform/windows/main_thread.h"

namespace zendra::platform::test {
namespace {

// A waitable timer that comes due after `span`: something the main thread waits for while it
// goes on with its events.
class Due {
public:
    explicit Due(std::chrono::milliseconds span)
        : timer_(CreateWaitableTimerW(nullptr, TRUE, nullptr)) {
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

}  // namespace

void run_for(std::chrono::milliseconds span) {
    Due due(span);
    windows::wait_with_events(due.handle());
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        run_for(10ms);
    }
    return true;
}

bool on_main_thread() { return windows::on_main_thread(); }

void soon_on_main_thread(std::function<void()> call) {
    windows::post_to_main_thread(std::move(call));
}

// A request waits with events: `run_until` is that wait.
bool wait_nested_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return run_until(done, limit);
}

}  // namespace zendra::platform::test
