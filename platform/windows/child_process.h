// Starting a program from a Windows command line for the edge runner and the adapter switch
// run: the program of the line resolved as both promise, in a job object so that killing it
// kills whatever it started too, while a program that ends by itself leaves its own children
// running.
#pragma once

#include <windows.h>

#include <string_view>

namespace zendra::platform::windows {

// A started program. Unless `leave_children` was called, destroying the object kills the
// program and everything it started that is still in its job: the job ends with its last
// handle. The service's own end closes that handle too, so a crashed service takes them along.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    HANDLE process() const { return process_; }

    // Kills the program and the programs it started, and waits until the program is gone.
    void kill();

    // The program has ended by itself: what it started is its own business and goes on
    // running once the job is closed.
    void leave_children();

private:
    friend bool start_child(std::u16string_view, HANDLE, std::u16string_view, ChildProcess&);
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
};

// Starts `command_line` without a window of its own. The program is the line's first word;
// without a folder it is taken from the running program's folder, never from a search
// path. With `output`, the program's standard output and standard error both go there and
// its standard input reads nothing; only those handles are inherited. Without, nothing is
// inherited and its output is lost. `current_directory` empty: the caller's. False when
// the program could not be started.
bool start_child(std::u16string_view command_line, HANDLE output,
                 std::u16string_view current_directory, ChildProcess& child);

}  // namespace zendra::platform::windows
