/*
 * Runs the shared part of every edge runner. `execute` builds a run from a snapshot of the command
 * line and handlers. It stops any run still going without holding the runner's lock, then starts
 * the new run's reading thread. The reading thread calls `read_program`, reports any unfinished
 * line and the end, then sets `over_` and wakes the waiters in `stop`. Runs replaced from their
 * own handler wait in `retired_` until another call joins them.
 */
#include "platform/edge_run.h"

#include <algorithm>

namespace zendra::platform {

namespace {

// A handler's failure must neither end the reading nor keep the end report from coming;
// the handlers report their own failures where they know what they mean.
template <typename Call>
void call_handler(Call&& call) {
    try {
        call();
    } catch (...) {
    }
}

}  // namespace

EdgeRun::EdgeRun(std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
                 EdgeRunner::TerminatedHandler on_terminated)
    : command_line_(std::move(command_line)),
      on_new_line_(std::move(on_new_line)),
      on_terminated_(std::move(on_terminated)) {}

void EdgeRun::start(const std::shared_ptr<EdgeRun>& run) {
    std::lock_guard lock(run->mutex_);
    // The lock is held while the thread starts, so `mark_over` and `on_own_thread` cannot run
    // before `thread_id_` is stored. The captured shared pointer keeps the run alive while the
    // thread runs.
    run->thread_ = std::thread([run] { run->read_until_end(); });
    run->thread_id_ = run->thread_.get_id();
}

bool EdgeRun::over() const {
    std::lock_guard lock(mutex_);
    return over_;
}

bool EdgeRun::on_own_thread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == thread_id_;
}

void EdgeRun::stop() {
    std::unique_lock lock(mutex_);
    if (over_) return;
    request_stop();
    // The reading thread sets `over_` itself, so waiting here would never end.
    if (std::this_thread::get_id() == thread_id_) return;
    ended_.wait(lock, [this] { return over_; });
}

void EdgeRun::join() {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        // A thread cannot join itself. Moving the thread out under the lock lets only the first
        // caller join; later callers find it not joinable.
        if (!over_ || std::this_thread::get_id() == thread_id_) return;
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
}

void EdgeRun::report_line(const std::u16string& line, OutputType type) const {
    if (on_new_line_) call_handler([&] { on_new_line_(line, type); });
}

void EdgeRun::report_output(const char* data, std::size_t size) {
    cutter_.feed(data, size, report_);
}

void EdgeRun::read_until_end() {
    // After a false return no handler is called, but the run is still marked over so that waiters
    // in `stop` return.
    if (read_program(command_line_)) {
        cutter_.finish(report_);
        if (on_terminated_) call_handler(on_terminated_);
    }
    // This comes after the handlers, so `stop` returns only once the end report is done.
    mark_over();
}

void EdgeRun::mark_over() {
    std::lock_guard lock(mutex_);
    over_ = true;
    ended_.notify_all();
}

SharedEdgeRunner::SharedEdgeRunner(MakeRun make_run) : make_run_(std::move(make_run)) {}

SharedEdgeRunner::~SharedEdgeRunner() {
    // The runs are taken out under the lock but stopped outside it, because their end handlers may
    // call the runner.
    std::vector<std::shared_ptr<EdgeRun>> runs;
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

void SharedEdgeRunner::set_on_new_line(NewLineHandler handler) {
    std::lock_guard lock(mutex_);
    on_new_line_ = std::move(handler);
}

void SharedEdgeRunner::set_on_terminated(TerminatedHandler handler) {
    std::lock_guard lock(mutex_);
    on_terminated_ = std::move(handler);
}

void SharedEdgeRunner::set_command_line(std::u16string command_line) {
    std::lock_guard lock(mutex_);
    command_line_ = std::move(command_line);
}

std::u16string SharedEdgeRunner::command_line() const {
    std::lock_guard lock(mutex_);
    return command_line_;
}

void SharedEdgeRunner::execute() {
    std::shared_ptr<EdgeRun> run;
    {
        std::lock_guard lock(mutex_);
        if (command_line_.empty()) return;
        // The run keeps copies of the command line and handlers in place now; later setters do not
        // change it.
        run = make_run_(command_line_, on_new_line_, on_terminated_);
    }
    // While `stop` waits outside the lock, another thread may install a new current run, so the
    // check is repeated until no live run remains.
    for (;;) {
        std::shared_ptr<EdgeRun> running;
        {
            std::lock_guard lock(mutex_);
            if (!current_ || current_->over() || current_->on_own_thread()) {
                // A run replaced from its own handler only gets the request; it ends as
                // soon as that handler returns.
                if (current_) {
                    current_->request_stop();
                    retired_.push_back(current_);
                }
                EdgeRun::start(run);
                current_ = run;
                break;
            }
            running = current_;
        }
        running->stop();  // outside the lock: its end handler may call the runner
    }
    join_retired();
}

bool SharedEdgeRunner::is_running() const {
    std::shared_ptr<EdgeRun> run;
    {
        std::lock_guard lock(mutex_);
        run = current_;
    }
    return run && !run->over();
}

void SharedEdgeRunner::stop() {
    std::shared_ptr<EdgeRun> run;
    {
        std::lock_guard lock(mutex_);
        run = current_;
    }
    if (!run) return;
    run->stop();
    run->join();
    join_retired();
}

void SharedEdgeRunner::join_retired() {
    std::vector<std::shared_ptr<EdgeRun>> finished;
    {
        std::lock_guard lock(mutex_);
        // The partition moves runs that are over and do not belong to the calling thread to the
        // end; only those are joined.
        const auto still_going = std::stable_partition(
            retired_.begin(), retired_.end(),
            [](const auto& run) { return !run->over() || run->on_own_thread(); });
        finished.assign(still_going, retired_.end());
        retired_.erase(still_going, retired_.end());
    }
    for (const auto& run : finished) run->join();
}

}  // namespace zendra::platform
