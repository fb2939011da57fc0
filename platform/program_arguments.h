// The running program's arguments as the system hands them over, decoded once so that no
// character is lost to a code page: UTF-8 on Linux; the system's own UTF-16 command line on
// Windows, whose narrow `argv` holds only what the ANSI code page can show.
#pragma once

#include <string>
#include <vector>

namespace zendra::platform {

// Every argument, the program first, from what `main` received.
std::vector<std::u16string> program_arguments(int argc, char** argv);

}  // namespace zendra::platform
