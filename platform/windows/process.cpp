// The adapter switch run on Windows: the program in a job object, so that the time limit
// ends whatever it started too. A program that ends in time is only waited for: helpers it
// leaves running stay.
#include "platform/process.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/child_process.h"

namespace zendra::platform {

ProcessEnd start_and_wait(std::u16string_view command_line, std::u16string_view current_directory,
                          std::chrono::milliseconds time_limit) {
    windows::ChildProcess child;
    if (!windows::start_child(command_line, nullptr, current_directory, child))
        return ProcessEnd::not_started;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // INFINITE is a value of its own: waits stay below it.
        const auto wait = static_cast<DWORD>(std::min<long long>(left.count(), 60'000));
        if (WaitForSingleObject(child.process(), wait) == WAIT_OBJECT_0) {
            child.leave_children();
            return ProcessEnd::ended;
        }
    }
    child.kill();
    return ProcessEnd::killed;
}

}  // namespace zendra::platform
