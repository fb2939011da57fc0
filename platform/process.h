// Starting a helper program and waiting for it, as the service does with the adapter
// switch program.
#pragma once

#include <chrono>
#include <string_view>

namespace zendra::platform {

enum class ProcessEnd {
    not_started,  // the program could not be started; nothing was waited for
    ended,        // the program ended by itself
    killed,       // the time limit passed and the program was killed
};

// Starts `command_line` (a Windows command line, split and resolved as the edge runner
// does it) with `current_directory` as its working folder (empty: the caller's), and waits
// until it ends or `time_limit` has passed, in which case it is killed together with the
// programs it started. The program reads nothing and its output is discarded, as it would
// go to a console of its own. Its exit code is not looked at.
ProcessEnd start_and_wait(std::u16string_view command_line, std::u16string_view current_directory,
                          std::chrono::milliseconds time_limit);

}  // namespace zendra::platform
