#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "platform/command_line.h"
#include "platform/program_path.h"

extern char** environ;

namespace zendra::platform {
namespace {

namespace fs = std::filesystem;

// Windows separates folders with backslashes as well; the service writes its paths that
// way. A bare name is looked for next to the running program, as the service keeps its
// helper programs there, and a search path is never used.
fs::path program_location(std::u16string program) {
    std::replace(program.begin(), program.end(), u'\\', u'/');
    fs::path path(utf16_to_utf8(program));
    if (!path.has_parent_path()) {
        return fs::path(utf16_to_utf8(program_file_path())).parent_path() / path;
    }
    // A relative folder counts from the caller's working folder, not the child's.
    return path.is_absolute() ? path : fs::current_path() / path;
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Own process group; no blocked or ignored signals inherited from the service.
    bool set_attributes() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0;
    }

    bool set_files(int output_fd, const std::string& directory) {
        bool ok = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
        if (output_fd >= 0) {
            ok = ok && posix_spawn_file_actions_adddup2(&actions_, output_fd, 1) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions_, output_fd, 2) == 0;
        } else {
            ok = ok &&
                 posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0;
        }
        if (!directory.empty()) {
            ok = ok && posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()) == 0;
        }
        // Sockets and files of the service stay with the service.
        return ok && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }

    pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ) != 0) {
            return -1;
        }
        return pid;
    }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// Debian's C library declares pidfd_open without C linkage for C++; the system call is
// the same.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void wait_for_exit(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool start_child(std::u16string_view command_line, int output_fd,
                 std::u16string_view current_directory, ChildProcess& child) {
    std::vector<std::u16string> parts = split_command_line(command_line);
    if (parts.empty() || parts.front().empty()) return false;

    std::string program;
    try {
        program = program_location(parts.front()).string();
    } catch (const fs::filesystem_error&) {
        return false;  // the working folder is gone
    }
    // The program sees its name as the command line gave it, as it would on Windows.
    std::vector<std::string> args;
    args.push_back(utf16_to_utf8(parts.front()));
    for (std::size_t i = 1; i < parts.size(); ++i) args.push_back(utf16_to_utf8(parts[i]));

    SpawnSetup setup;
    if (!setup.set_attributes() || !setup.set_files(output_fd, utf16_to_utf8(current_directory))) {
        return false;
    }
    const pid_t pid = setup.spawn(program, args);
    if (pid < 0) return false;

    // The child is not collected before pidfd_open, so the pid cannot have been reused.
    const int pidfd = open_pidfd(pid);
    if (pidfd < 0) {
        kill(-pid, SIGKILL);
        wait_for_exit(pid);
        return false;
    }
    child.pid = pid;
    child.pidfd = pidfd;
    return true;
}

void kill_and_reap(ChildProcess& child) {
    // The leader is not collected yet, so its process group id still names its group.
    kill(-child.pid, SIGKILL);
    reap(child);
}

void reap(ChildProcess& child) {
    wait_for_exit(child.pid);
    close(child.pidfd);
    child = ChildProcess{};
}

}  // namespace zendra::platform
