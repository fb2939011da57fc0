// The edge runner on Linux: one reading thread per run, the program in a process group of
// its own, its standard output and standard error on one pipe.
//
// How the state is shared between threads:
// - The runner's mutex guards only its own fields (command line, handlers, the current run
//   and the replaced runs not yet joined). It is held for a few assignments at a time,
//   never while a handler runs, never while waiting for a run and never while joining.
// - Each run has a mutex of its own guarding its `over` flag and its thread object; a
//   condition variable tells waiters that the run is over. The reading thread takes that
//   mutex only once, at the very end, to set the flag. Waiters release it while waiting.
// - When both are taken, the runner's comes first; the reading thread never takes the
//   runner's mutex at all.
// - A stop request is an eventfd the reading thread polls along with the pipe and the
//   process: a request wakes the thread wherever it waits, and asking twice changes
//   nothing.
// So a handler on the reading thread can never wait for a thread that waits in `stop`: the
// only thing `stop` waits for is the reading thread itself. Each `stop` waits for the run it
// found, so a run started while it waited (by a command handled meanwhile) is not touched,
// and two stops of one run, nested or from two threads, both just wait for the same end.
#include "platform/edge_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "platform/line_cutter.h"
#include "platform/linux/child_process.h"

namespace zendra::platform {
namespace {

using NewLineHandler = EdgeRunner::NewLineHandler;
using TerminatedHandler = EdgeRunner::TerminatedHandler;

// A handler's failure must neither end the reading nor keep the end report from coming;
// the handlers report their own failures where they know what they mean.
template <typename Call>
void call_handler(Call&& call) {
    try {
        call();
    } catch (...) {
    }
}

bool read_more(int fd, char* buffer, std::size_t size, ssize_t& count) {
    do {
        count = read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count > 0;
}

// One start of the program, from `execute` to the end of its reading thread.
class Run {
public:
    Run(std::u16string command_line, NewLineHandler on_new_line, TerminatedHandler on_terminated)
        : command_line_(std::move(command_line)),
          on_new_line_(std::move(on_new_line)),
          on_terminated_(std::move(on_terminated)),
          wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_fd_ < 0) throw OSError(errno, u"The edge runner cannot create its stop event.");
    }
    ~Run() { close(wake_fd_); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The thread keeps the run alive until it has returned.
    static void start(const std::shared_ptr<Run>& run) {
        std::lock_guard lock(run->mutex_);
        run->thread_ = std::thread([run] { run->read_until_end(); });
        run->thread_id_ = run->thread_.get_id();
    }

    bool over() const {
        std::lock_guard lock(mutex_);
        return over_;
    }

    bool on_own_thread() const {
        std::lock_guard lock(mutex_);
        return std::this_thread::get_id() == thread_id_;
    }

    void request_stop() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
    }

    // Asks for the stop and waits until the run is over, unless called from the run's own
    // thread, which can only ask.
    void stop() {
        std::unique_lock lock(mutex_);
        if (over_) return;
        request_stop();
        if (std::this_thread::get_id() == thread_id_) return;
        ended_.wait(lock, [this] { return over_; });
    }

    // Joins the finished thread; whoever comes first does it.
    void join() {
        std::thread finished;
        {
            std::lock_guard lock(mutex_);
            if (!over_ || std::this_thread::get_id() == thread_id_) return;
            finished = std::move(thread_);
        }
        if (finished.joinable()) finished.join();
    }

private:
    void read_until_end() {
        int pipe_fds[2];
        ChildProcess child;
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            mark_over();
            return;
        }
        const bool started = start_child(command_line_, pipe_fds[1], u"", child);
        close(pipe_fds[1]);
        if (!started) {
            close(pipe_fds[0]);
            mark_over();
            return;
        }
        LineCutter cutter;
        const LineCutter::Report report = [this](const std::u16string& line, OutputType type) {
            if (on_new_line_) call_handler([&] { on_new_line_(line, type); });
        };
        read_output(pipe_fds[0], child, cutter, report);
        close(pipe_fds[0]);
        cutter.finish(report);
        if (on_terminated_) call_handler(on_terminated_);
        mark_over();
    }

    // Reads until the program has ended or a stop was asked for; the program is killed and
    // collected on the way out.
    void read_output(int output, ChildProcess& child, LineCutter& cutter,
                     const LineCutter::Report& report) {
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
                    cutter.feed(buffer, static_cast<std::size_t>(count), report);
                } else {
                    output_open = false;  // the program may go on without its output
                }
                continue;  // output before the end, so no line is lost to the end
            }
            if (waits[2].revents != 0) {
                // Programs it left behind die with it: there is never more than one edge.
                kill_and_reap(child);
                drain(output, cutter, report, output_open);
                return;
            }
        }
    }

    // The program is gone: what it wrote before is still in the pipe.
    static void drain(int output, LineCutter& cutter, const LineCutter::Report& report,
                      bool output_open) {
        if (!output_open) return;
        fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t count = 0;
        while (read_more(output, buffer, sizeof buffer, count)) {
            cutter.feed(buffer, static_cast<std::size_t>(count), report);
        }
    }

    void mark_over() {
        std::lock_guard lock(mutex_);
        over_ = true;
        ended_.notify_all();
    }

    const std::u16string command_line_;
    const NewLineHandler on_new_line_;
    const TerminatedHandler on_terminated_;
    const int wake_fd_;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
    std::thread::id thread_id_;
};

class LinuxEdgeRunner final : public EdgeRunner {
public:
    LinuxEdgeRunner() = default;
    LinuxEdgeRunner(const LinuxEdgeRunner&) = delete;
    LinuxEdgeRunner& operator=(const LinuxEdgeRunner&) = delete;

    // Must not run on a reading thread of its own runs: that thread cannot join itself.
    ~LinuxEdgeRunner() override {
        std::vector<std::shared_ptr<Run>> runs;
        {
            std::lock_guard lock(mutex_);
            runs = std::move(retired_);
            if (current_) runs.push_back(current_);
        }
        for (const auto& run : runs) {
            run->stop();
            run->join();
        }
    }

    void set_on_new_line(NewLineHandler handler) override {
        std::lock_guard lock(mutex_);
        on_new_line_ = std::move(handler);
    }

    void set_on_terminated(TerminatedHandler handler) override {
        std::lock_guard lock(mutex_);
        on_terminated_ = std::move(handler);
    }

    void set_command_line(std::u16string command_line) override {
        std::lock_guard lock(mutex_);
        command_line_ = std::move(command_line);
    }

    std::u16string command_line() const override {
        std::lock_guard lock(mutex_);
        return command_line_;
    }

    void execute() override {
        std::shared_ptr<Run> run;
        {
            std::lock_guard lock(mutex_);
            if (command_line_.empty()) return;
            run = std::make_shared<Run>(command_line_, on_new_line_, on_terminated_);
        }
        for (;;) {
            std::shared_ptr<Run> running;
            {
                std::lock_guard lock(mutex_);
                if (!current_ || current_->over() || current_->on_own_thread()) {
                    // A run replaced from its own handler only gets the request; it ends
                    // as soon as that handler returns.
                    if (current_) {
                        current_->request_stop();
                        retired_.push_back(current_);
                    }
                    Run::start(run);
                    current_ = run;
                    break;
                }
                running = current_;
            }
            running->stop();  // outside the lock: its end handler may call the runner
        }
        join_retired();
    }

    bool is_running() const override {
        std::shared_ptr<Run> run;
        {
            std::lock_guard lock(mutex_);
            run = current_;
        }
        return run && !run->over();
    }

    void stop() override {
        std::shared_ptr<Run> run;
        {
            std::lock_guard lock(mutex_);
            run = current_;
        }
        if (!run) return;
        run->stop();
        run->join();
        join_retired();
    }

private:
    // Replaced runs are joined once over; a run's own thread leaves its join to others.
    void join_retired() {
        std::vector<std::shared_ptr<Run>> finished;
        {
            std::lock_guard lock(mutex_);
            const auto still_going = std::stable_partition(
                retired_.begin(), retired_.end(),
                [](const auto& run) { return !run->over() || run->on_own_thread(); });
            finished.assign(still_going, retired_.end());
            retired_.erase(still_going, retired_.end());
        }
        for (const auto& run : finished) run->join();
    }

    mutable std::mutex mutex_;
    std::u16string command_line_;
    NewLineHandler on_new_line_;
    TerminatedHandler on_terminated_;
    std::shared_ptr<Run> current_;
    std::vector<std::shared_ptr<Run>> retired_;
};

}  // namespace

std::unique_ptr<EdgeRunner> make_edge_runner() { return std::make_unique<LinuxEdgeRunner>(); }

}  // namespace zendra::platform
