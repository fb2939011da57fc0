/*
 * Starts a command line as a child and waits for its pidfd to become readable; within the time
 * limit it is reaped as ended, otherwise killed and reaped, and a failed start gives not_started.
 */
#include "platform/process.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/child_process.h"

namespace zendra::platform {
namespace {

// True when the program ended within the limit.
bool wait_for_end(const ChildProcess& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is recomputed on each pass, so a poll cut short by a signal retries
        // without stretching the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ended{child.pidfd, POLLIN, 0};
        // Each poll waits at most 60 s so the count fits poll's int; a slice that times out loops
        // back.
        const int ready =
            poll(&ended, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

ProcessEnd start_and_wait(std::u16string_view command_line, std::u16string_view current_directory,
                          std::chrono::milliseconds time_limit) {
    ChildProcess child;
    if (!start_child(command_line, -1, current_directory, child)) return ProcessEnd::not_started;
    if (wait_for_end(child, time_limit)) {
        reap(child);
        return ProcessEnd::ended;
    }
    kill_and_reap(child);
    return ProcessEnd::killed;
}

}  // namespace zendra::platform
