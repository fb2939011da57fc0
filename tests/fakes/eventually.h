// Waiting for something another process or thread brings about, generously: the machine
// may be loaded by other builds and tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zendra::testing {

// Polls `condition` every 20 ms until it holds; false when it still does not after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zendra::testing
