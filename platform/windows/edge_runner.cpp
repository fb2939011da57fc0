// The edge runner on Windows: one reading thread per run, the program in a job object of
// its own, its standard output and standard error on one pipe that the thread reads with
// overlapped I/O, so that it can wait for output, the program's end and a stop request at
// once.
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
// - A stop request is a manual-reset event the reading thread waits on along with the pipe
//   and the process: a request wakes the thread wherever it waits, and asking twice
//   changes nothing.
// So a handler on the reading thread can never wait for a thread that waits in `stop`: the
// only thing `stop` waits for is the reading thread itself. Each `stop` waits for the run it
// found, so a run started while it waited (by a command handled meanwhile) is not touched,
// and two stops of one run, nested or from two threads, both just wait for the same end.
#include "platform/edge_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "platform/line_cutter.h"
#include "platform/windows/child_process.h"

namespace zendra::platform {
namespace {

using NewLineHandler = EdgeRunner::NewLineHandler;
using TerminatedHandler = EdgeRunner::TerminatedHandler;
using windows::ChildProcess;

// A handler's failure must neither end the reading nor keep the end report from coming;
// the handlers report their own failures where they know what they mean.
template <typename Call>
void call_handler(Call&& call) {
    try {
        call();
    } catch (...) {
    }
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// The reading end of the program's output: a named pipe opened for overlapped reads (an
// anonymous pipe cannot be waited on together with other events), and its writing end,
// inheritable, for the program.
struct OutputPipe {
    Handle read;
    Handle write;

    bool open() {
        static std::atomic<unsigned> counter{0};
        const std::wstring name = L"\\\\.\\pipe\\zendra-output-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        HANDLE server = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) return false;
        read.reset(server);
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return write.valid();
    }
};

// One overlapped read after another from the pipe.
class PipeReader {
public:
    enum class State { data, pending, closed };

    explicit PipeReader(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        overlapped_.hEvent = event_.get();
    }
    ~PipeReader() { cancel(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool ready() const { return event_.valid(); }
    HANDLE pipe() const { return pipe_; }
    HANDLE event() const { return event_.get(); }
    const char* data() const { return buffer_; }
    std::size_t size() const { return size_; }

    State begin() {
        ResetEvent(event_.get());
        DWORD count = 0;
        if (ReadFile(pipe_, buffer_, sizeof buffer_, &count, &overlapped_)) return got(count);
        if (GetLastError() == ERROR_IO_PENDING) return pending_ = true, State::pending;
        return State::closed;
    }

    // Without waiting: how the read begun last has ended, or that it has not yet.
    State finish() {
        DWORD count = 0;
        if (GetOverlappedResult(pipe_, &overlapped_, &count, FALSE)) return got(count);
        if (GetLastError() == ERROR_IO_INCOMPLETE) return State::pending;
        pending_ = false;
        return State::closed;
    }

    // A read still going is called off; returns once the system no longer uses the buffer.
    void cancel() {
        if (!pending_) return;
        CancelIoEx(pipe_, &overlapped_);
        DWORD count = 0;
        GetOverlappedResult(pipe_, &overlapped_, &count, TRUE);
        pending_ = false;
    }

private:
    State got(DWORD count) {
        pending_ = false;
        size_ = count;
        return State::data;
    }

    HANDLE pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char buffer_[4096];
    std::size_t size_ = 0;
};

// One start of the program, from `execute` to the end of its reading thread.
class Run {
public:
    Run(std::u16string command_line, NewLineHandler on_new_line, TerminatedHandler on_terminated)
        : command_line_(std::move(command_line)),
          on_new_line_(std::move(on_new_line)),
          on_terminated_(std::move(on_terminated)),
          stop_requested_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!stop_requested_.valid()) {
            throw OSError(static_cast<int>(GetLastError()), u"The edge runner cannot create its stop event.");
        }
    }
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

    void request_stop() const { SetEvent(stop_requested_.get()); }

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
        ChildProcess child;
        {
            OutputPipe pipe;
            if (!pipe.open()) return mark_over();
            PipeReader reader(pipe.read.get());
            if (!reader.ready()) return mark_over();
            const bool started = windows::start_child(command_line_, pipe.write.get(), u"", child);
            // Only the program holds the writing end now: its end closes the pipe.
            pipe.write.reset();
            if (!started) return mark_over();
            LineCutter cutter;
            const LineCutter::Report report = [this](const std::u16string& line, OutputType type) {
                if (on_new_line_) call_handler([&] { on_new_line_(line, type); });
            };
            read_output(reader, child, cutter, report);
            cutter.finish(report);
        }
        if (on_terminated_) call_handler(on_terminated_);
        mark_over();
    }

    bool stop_asked() const { return WaitForSingleObject(stop_requested_.get(), 0) == WAIT_OBJECT_0; }

    // Reads until the program has ended or a stop was asked for; the program is killed on
    // the way out.
    void read_output(PipeReader& reader, ChildProcess& child, LineCutter& cutter,
                     const LineCutter::Report& report) {
        PipeReader::State state = reader.begin();
        for (;;) {
            while (state == PipeReader::State::data) {
                cutter.feed(reader.data(), reader.size(), report);
                if (stop_asked()) break;
                state = reader.begin();
            }
            // Output first, then the end: no line is lost to the end.
            std::vector<HANDLE> waits{stop_requested_.get()};
            if (state == PipeReader::State::pending) waits.push_back(reader.event());
            waits.push_back(child.process());
            const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(),
                                                       FALSE, INFINITE);
            const HANDLE which = woken - WAIT_OBJECT_0 < waits.size() ? waits[woken - WAIT_OBJECT_0] : nullptr;
            if (which == reader.event() && state == PipeReader::State::pending) {
                state = reader.finish();
                continue;
            }
            // A stop, the program's end or a failed wait: the program and whatever it
            // started are killed.
            child.kill();
            if (which == child.process()) drain(reader, state, cutter, report);
            reader.cancel();
            return;
        }
    }

    // The program is gone: what it wrote before is still in the pipe. Reads only what is
    // there, and stops at a stop request.
    void drain(PipeReader& reader, PipeReader::State state, LineCutter& cutter,
               const LineCutter::Report& report) {
        for (;;) {
            if (stop_asked()) return;
            if (state == PipeReader::State::data) {
                cutter.feed(reader.data(), reader.size(), report);
                state = reader.begin();
                continue;
            }
            if (state == PipeReader::State::closed) return;
            state = reader.finish();
            if (state != PipeReader::State::pending) continue;
            // A writer that escaped may keep the pipe open: nothing waiting means done.
            DWORD waiting = 0;
            if (!PeekNamedPipe(reader.pipe(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) {
                state = reader.finish();
                if (state == PipeReader::State::pending) return;
                continue;
            }
            const HANDLE waits[2] = {stop_requested_.get(), reader.event()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
            state = reader.finish();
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
    const Handle stop_requested_;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
    std::thread::id thread_id_;
};
class WindowsEdgeRunner final : public EdgeRunner {
public:
    WindowsEdgeRunner() = default;
    WindowsEdgeRunner(const WindowsEdgeRunner&) = delete;
    WindowsEdgeRunner& operator=(const WindowsEdgeRunner&) = delete;

    // Must not run on a reading thread of its own runs: that thread cannot join itself.
    ~WindowsEdgeRunner() override {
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

std::unique_ptr<EdgeRunner> make_edge_runner() { return std::make_unique<WindowsEdgeRunner>(); }

}  // namespace zendra::platform
