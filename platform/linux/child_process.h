// Starting a program for the edge runner and the helper-program wait, the POSIX way.
// Internal to the Linux platform code.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zendra::platform {

// A started program, leader of a process group of its own so that everything it starts
// can be killed with it.
struct ChildProcess {
    pid_t pid = -1;
    int pidfd = -1;  // readable once the program has ended
};

// Starts the program of a Windows command line without a shell: the first part names the
// program (backslashes count as folder separators; without a folder it is taken from the
// running program's folder), the rest are its arguments. Standard input reads nothing;
// standard output and standard error both go to `output_fd`, or are discarded when it is
// -1. `current_directory` empty keeps the caller's. Returns false when the program could
// not be started.
bool start_child(std::u16string_view command_line, int output_fd,
                 std::u16string_view current_directory, ChildProcess& child);

// Kills the program and whatever is left of its process group (it may have ended by
// itself already), collects its exit and closes the pidfd.
void kill_and_reap(ChildProcess& child);

// Collects the exit of a program that has ended and closes the pidfd; the rest of its
// process group is left alone.
void reap(ChildProcess& child);

}  // namespace zendra::platform
