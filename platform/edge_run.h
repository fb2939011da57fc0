// What every platform's edge runner shares: the runs, each with its reading thread, and the
// stop contract of edge_runner.h around them, and the cutting of the output into lines. A
// platform supplies only how one run starts its program, reads its output and is woken by a
// stop request (`EdgeRun::read_program`, `EdgeRun::request_stop`). Standard C++ only.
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
// - A stop request wakes the reading thread wherever it waits, and asking twice changes
//   nothing (the platform's part).
// So a handler on the reading thread can never wait for a thread that waits in `stop`: the
// only thing `stop` waits for is the reading thread itself. Each `stop` waits for the run it
// found, so a run started while it waited (by a command handled meanwhile) is not touched,
// and two stops of one run, nested or from two threads, both just wait for the same end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/edge_runner.h"
#include "platform/line_cutter.h"

namespace zendra::platform {

// One start of the program, from `execute` to the end of its reading thread.
class EdgeRun {
public:
    EdgeRun(std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
            EdgeRunner::TerminatedHandler on_terminated);
    virtual ~EdgeRun() = default;
    EdgeRun(const EdgeRun&) = delete;
    EdgeRun& operator=(const EdgeRun&) = delete;

    // Starts the reading thread, which keeps the run alive until it has returned.
    static void start(const std::shared_ptr<EdgeRun>& run);

    bool over() const;
    bool on_own_thread() const;

    // Wakes the reading thread to stop; any thread, any number of times.
    virtual void request_stop() = 0;

    // Asks for the stop and waits until the run is over, unless called from the run's own
    // thread, which can only ask.
    void stop();

    // Joins the finished thread; whoever comes first does it.
    void join();

protected:
    // The reading thread's work: start the program, pass its output to `report_output` as
    // it is read until the program ends or a stop is asked for, and kill it and what it
    // started. Returns false when the program could not be started: then no handler is
    // called at all. After a true return the run reports a still unfinished line, then the
    // end.
    virtual bool read_program(const std::u16string& command_line) = 0;

    // Bytes as the program wrote them; every line they complete is reported. Reading thread
    // only.
    void report_output(const char* data, std::size_t size);

private:
    // Calls the line handler; a failure of the handler must neither end the reading nor
    // keep the end report from coming.
    void report_line(const std::u16string& line, OutputType type) const;

    void read_until_end();
    void mark_over();

    const std::u16string command_line_;
    const EdgeRunner::NewLineHandler on_new_line_;
    const EdgeRunner::TerminatedHandler on_terminated_;

    // Used by the reading thread alone, so without a lock.
    LineCutter cutter_;
    const LineCutter::Report report_ = [this](const std::u16string& line, OutputType type) {
        report_line(line, type);
    };

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
    std::thread::id thread_id_;
};

// The runner around the runs that `make_run` creates for each `execute`.
class SharedEdgeRunner final : public EdgeRunner {
public:
    using MakeRun = std::function<std::shared_ptr<EdgeRun>(
        std::u16string command_line, NewLineHandler on_new_line, TerminatedHandler on_terminated)>;

    explicit SharedEdgeRunner(MakeRun make_run);
    // Must not run on a reading thread of its own runs: that thread cannot join itself.
    ~SharedEdgeRunner() override;
    SharedEdgeRunner(const SharedEdgeRunner&) = delete;
    SharedEdgeRunner& operator=(const SharedEdgeRunner&) = delete;

    void set_on_new_line(NewLineHandler handler) override;
    void set_on_terminated(TerminatedHandler handler) override;
    void set_command_line(std::u16string command_line) override;
    std::u16string command_line() const override;
    void execute() override;
    bool is_running() const override;
    void stop() override;

private:
    // Replaced runs are joined once over; a run's own thread leaves its join to others.
    void join_retired();

    const MakeRun make_run_;
    mutable std::mutex mutex_;
    std::u16string command_line_;
    NewLineHandler on_new_line_;
    TerminatedHandler on_terminated_;
    std::shared_ptr<EdgeRun> current_;
    std::vector<std::shared_ptr<EdgeRun>> retired_;
};

}  // namespace zendra::platform
