// The service's console-program runner, `DosCommand1`: it starts the edge from a command
// line, reports the edge's output line by line and its end, and stops it.
//
// One run lasts from `execute` to the end of the run's reading thread. The reading thread
// starts the program (standard output and standard error into one pipe, nothing on standard
// input), cuts the output into lines and calls the handlers. Both handlers are only ever
// called on that thread, one call at a time, the lines in output order and the end report
// after the last line.
//
// Threads and locks: the runner holds none of its own locks while it calls a handler, and
// `stop` only waits for the reading thread, so a handler may take a lock that the caller of
// `stop` does not hold across `stop`. A handler must never wait for a thread that might be
// waiting in `stop`.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zendra::platform {

// What a reported line is.
enum class OutputType {
    otEntireLine,       // a complete line
    otBeginningOfLine,  // what has arrived of a line whose end is still to come
};

// The longest line reported. A line that grows longer is cut after this many characters:
// that much is reported as a whole line and the rest goes on as a line of its own. The
// edge's lines are a few hundred characters at most; the bound keeps what is held of one
// line, and the handlers' work for each byte read, the same whatever a program prints.
inline constexpr std::size_t max_line_length = 4096;

class EdgeRunner {
public:
    // `line` holds no line-end character; every output byte became the character of the
    // same code (0 to 255) and NUL bytes were dropped; it is at most max_line_length long.
    // The beginning of an unfinished line is reported each time the output read so far
    // stops inside it and the line has grown since, and the line is reported again, whole,
    // once its end arrives.
    using NewLineHandler = std::function<void(const std::u16string& line, OutputType type)>;
    // Called once per started run, after its last line, whether the program ended by
    // itself or was stopped.
    using TerminatedHandler = std::function<void()>;

    virtual ~EdgeRunner() = default;

    // Handlers in place when `execute` is called serve that run to its end. Exceptions
    // escaping a handler are swallowed so that reading goes on and the end report still
    // comes; handlers should deal with their own failures.
    virtual void set_on_new_line(NewLineHandler handler) = 0;
    virtual void set_on_terminated(TerminatedHandler handler) = 0;

    // The command line of the next run, written as a Windows command line: the program
    // first, arguments split on blanks and tabs with the Windows rules for double quotes
    // and backslashes. A program given without a folder is taken from the folder of the
    // running program, never looked up on a search path.
    virtual void set_command_line(std::u16string command_line) = 0;
    virtual std::u16string command_line() const = 0;

    // Starts a run's reading thread and returns at once; an empty command line starts
    // nothing. A run that is still going is stopped first (its end report comes before
    // this returns), so there is never more than one program. When the program cannot be
    // started, the reading thread ends without calling either handler.
    virtual void execute() = 0;

    // True from `execute` until the current run's reading thread has finished, end report
    // included.
    virtual bool is_running() const = 0;

    // Stops the current run: the reading thread stops cutting lines, kills the program,
    // reports a still unfinished line as a complete line, calls the end handler and ends;
    // `stop` returns after all that. Any number of threads may stop the same run at once;
    // each returns once that run is over, and a run started meanwhile by another thread is
    // left alone. Without a run, or once the run is over, it returns at once and no handler
    // is called. Called from one of the run's own handlers it only asks for the stop and
    // returns; the end report follows after the handler has returned.
    virtual void stop() = 0;
};

// The destroyed runner stops its run first, so its end handler is called then.
std::unique_ptr<EdgeRunner> make_edge_runner();

}  // namespace zendra::platform
