// The main thread's events as the platform tests drive them: each system implements these
// once (platform/<system>/tests/main_thread_events.cpp), so the tests of what both systems
// promise are written once.
#pragma once

#include <chrono>
#include <functional>

namespace zendra::platform::test {

using namespace std::chrono_literals;

// Runs the main thread's events for `span`.
void run_for(std::chrono::milliseconds span);

// Runs the main thread's events until `done` holds or `limit` has passed.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);

bool on_main_thread();

// Has `call` run on the main thread soon, once it takes its events.
void soon_on_main_thread(std::function<void()> call);

// Waits on the main thread the way a request waits for its answer, nested, going on with
// the main thread's events: until `done` holds or `limit` has passed. True when `done` held.
bool wait_nested_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

inline void wait_nested(std::chrono::milliseconds span) {
    wait_nested_until([] { return false; }, span);
}

}  // namespace zendra::platform::test
