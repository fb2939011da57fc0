#include "platform/linux/detached_start.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace zendra::platform {
namespace {

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child of a threaded program: only async-signal-safe calls from here on.
[[noreturn]] void become_program(const DetachedProgram& program, char* const* arguments,
                                 char* const* environment) {
    if (program.credentials) {
        const Credentials& ids = *program.credentials;
        // Groups first, the user last: once the user is taken on, the rest is not allowed.
        if (setgroups(ids.groups.size(), ids.groups.data()) != 0 || setgid(ids.gid) != 0 ||
            setuid(ids.uid) != 0)
            _exit(127);
    }
    if (chdir(program.directory.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    close_range(3, ~0U, 0);

    // Ignored signals and the blocked set survive execve; the service blocks its control
    // signals for the thread that waits for them, so the program gets them back here.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(program.path.c_str(), arguments, environment);
    _exit(127);
}

}  // namespace

void start_detached(const DetachedProgram& program) {
    // Everything the child needs is prepared before the fork: after it, in a threaded
    // program, the child may not allocate.
    std::vector<char*> arguments = pointers_to(program.arguments);
    std::vector<char*> environment;
    if (program.environment) environment = pointers_to(*program.environment);
    char* const* envp = program.environment ? environment.data() : environ;

    pid_t intermediate = fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        // A new process session, then a second fork: the program is no child of the
        // service, and as it leads no session it never gets a controlling terminal.
        setsid();
        pid_t child = fork();
        if (child != 0) _exit(child < 0 ? 1 : 0);
        become_program(program, arguments.data(), envp);
    }
    while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zendra::platform
