// The edge runner on Linux: each run's reading thread starts the program in a process group
// of its own, with its standard output and standard error on one pipe, and polls the pipe,
// the process (a pidfd) and a stop request (an eventfd) at once. A stop kills the process
// group; a program that ends by itself leaves its children running. The runs and the stop
// contract are the shared ones of edge_run.h.
#include "platform/edge_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "platform/edge_run.h"
#include "platform/linux/child_process.h"

namespace zendra::platform {
namespace {

bool read_more(int fd, char* buffer, std::size_t size, ssize_t& count) {
    do {
        count = read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count > 0;
}

class LinuxRun final : public EdgeRun {
public:
    LinuxRun(std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
             EdgeRunner::TerminatedHandler on_terminated)
        : EdgeRun(std::move(command_line), std::move(on_new_line), std::move(on_terminated)),
          wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_fd_ < 0) throw OSError(errno, u"The edge runner cannot create its stop event.");
    }
    ~LinuxRun() override { close(wake_fd_); }

    void request_stop() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
    }

private:
    bool read_program(const std::u16string& command_line) override {
        int pipe_fds[2];
        ChildProcess child;
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
        const bool started = start_child(command_line, pipe_fds[1], u"", child);
        close(pipe_fds[1]);
        if (!started) {
            close(pipe_fds[0]);
            return false;
        }
        read_output(pipe_fds[0], child);
        close(pipe_fds[0]);
        return true;
    }

    // Reads until the program has ended or a stop was asked for; the program is collected
    // on the way out, killed with its process group at a stop.
    void read_output(int output, ChildProcess& child) {
        char buffer[4096];
        bool output_open = true;
        for (;;) {
            pollfd waits[3] = {{wake_fd_, POLLIN, 0},
                               {output_open ? output : -1, POLLIN, 0},
                               {child.pidfd, POLLIN, 0}};
            if (poll(waits, 3, -1) < 0) {
                if (errno == EINTR) continue;
                kill_and_reap(child);
                return;
            }
            if (waits[0].revents != 0) {
                kill_and_reap(child);  // what is still in the pipe is not cut any more
                return;
            }
            if (waits[1].revents != 0) {
                ssize_t count = 0;
                if (read_more(output, buffer, sizeof buffer, count)) {
                    report_output(buffer, static_cast<std::size_t>(count));
                } else {
                    output_open = false;  // the program may go on without its output
                }
                continue;  // output before the end, so no line is lost to the end
            }
            if (waits[2].revents != 0) {
                // Only a stop kills: programs it left running are its own business.
                reap(child);
                drain(output, output_open);
                return;
            }
        }
    }

    // The program is gone: what it wrote before is still in the pipe.
    void drain(int output, bool output_open) {
        if (!output_open) return;
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t count = 0;
        while (read_more(output, buffer, sizeof buffer, count)) {
            report_output(buffer, static_cast<std::size_t>(count));
        }
    }

    const int wake_fd_;
};

}  // namespace

std::unique_ptr<EdgeRunner> make_edge_runner() {
    return std::make_unique<SharedEdgeRunner>(
        [](std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
           EdgeRunner::TerminatedHandler on_terminated) -> std::shared_ptr<EdgeRun> {
            return std::make_shared<LinuxRun>(std::move(command_line), std::move(on_new_line),
                                              std::move(on_terminated));
        });
}

}  // namespace zendra::platform
