// Starting a program that lives on by itself: in a process session of its own, with nothing
// of the starter's open files, signal mask or ignored signals, and never waited for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zendra::platform {

// A user identity to take on before the program starts.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

struct DetachedProgram {
    std::string path;                    // the program file, as execve takes it (no search path)
    std::vector<std::string> arguments;  // argument 0 first
    std::optional<std::vector<std::string>> environment;  // nothing: the starter's own
    std::optional<Credentials> credentials;               // nothing: the starter's own identity
    std::string directory;                                // working folder
};

// Starts the program and returns once it has been handed over; whether it really starts
// is not reported. Standard input and output are /dev/null; no other file stays open. The
// intermediate process is reaped here, and the program itself is adopted by the system, so
// no zombie is left behind.
void start_detached(const DetachedProgram& program);

}  // namespace zendra::platform
