// Programs started detached (the client program the service starts) are nobody's children:
// their starter's intermediate process has ended. While an AdoptedPrograms exists the test
// process adopts them instead of init (it is their "child subreaper"), so that a test can
// wait until every program started meanwhile has ended. A report such a program writes as it
// runs has then been written: the end is the witness that a start which was not reported
// did not happen. Linux only.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace zendra::testing {

class AdoptedPrograms {
public:
    AdoptedPrograms() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedPrograms() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptedPrograms(const AdoptedPrograms&) = delete;
    AdoptedPrograms& operator=(const AdoptedPrograms&) = delete;

    // Collects the ends of all the test process's children, adopted or its own, until none
    // is left, and returns their exit codes (128 + the signal for one killed by a signal);
    // nothing when some child still runs after `limit`. Children that the test waits for by
    // their process number must have been collected before.
    std::optional<std::vector<int>> wait_until_all_ended(
        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::vector<int> codes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended > 0) {
                codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                continue;
            }
            if (ended < 0 && errno == ECHILD) return codes;
            if (ended < 0 && errno != EINTR) return std::nullopt;
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

}  // namespace zendra::testing
