// The service framework on Linux: a Qt event loop on the main thread, controls taken as
// signals on the service thread, syslog as the event log, and a systemd unit for the
// service's registration.
//
// On Linux the program runs in the foreground under systemd, and by hand the same way.
// Controls arrive as signals, taken by sigwaitinfo on the "service thread" (never inside a
// signal handler), which sleeps until one comes:
//   SIGTERM  shutdown (what systemd sends at "systemctl stop" and at system shutdown)
//   SIGINT   stop (Ctrl+C when started by hand)
//   SIGUSR1  pause
//   SIGUSR2  continue
// The event log is syslog (the journal under systemd) with the program's name as
// identifier. Installation writes a systemd unit into the folder named by the environment
// variable ZENDRA_SYSTEMD_UNIT_DIR (default /etc/systemd/system) and runs the service
// manager command named by ZENDRA_SYSTEMCTL (default "systemctl"). The unit carries the
// other ZENDRA_ variables set at installation (the servers, the data folder, ...), since
// systemd starts a service with an environment of its own and the service reads its
// settings from there.
#include "platform/service_framework.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "platform/program_path.h"

extern char** environ;

namespace zendra::platform {

namespace {

sigset_t control_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
    return set;
}

// Sent to the service thread alone when the main loop has ended by other means than a
// control, so that its wait ends without a timeout to poll with.
int end_signal() { return SIGRTMIN; }

// What the service thread waits for: the controls and its end.
sigset_t awaited_signals() {
    sigset_t set = control_signals();
    sigaddset(&set, end_signal());
    return set;
}

ServiceControl control_of(int signal_number) {
    switch (signal_number) {
    case SIGINT:
        return ServiceControl::stop;
    case SIGUSR1:
        return ServiceControl::pause;
    case SIGUSR2:
        return ServiceControl::continue_service;
    default:
        return ServiceControl::shutdown;
    }
}

class QtServiceApplication final : public ServiceApplication {
public:
    QtServiceApplication(int& argc, char** argv) {
        // Blocked here, before any other thread exists, so that every thread inherits the
        // mask and only the service thread's sigwaitinfo takes these signals.
        sigset_t set = awaited_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }

    void run(ControlHandler on_control) override {
        std::atomic<bool> loop_over{false};
        std::thread service_thread([&] { take_controls(on_control, loop_over); });
        if (!quit_requested_) app_->exec();
        loop_over = true;
        // Stays pending when the thread is not waiting yet; goes nowhere when it has
        // already ended after a control that ends the service.
        pthread_kill(service_thread.native_handle(), end_signal());
        service_thread.join();
    }

    void quit() override {
        quit_requested_ = true;
        QMetaObject::invokeMethod(
            app_.get(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }

private:
    void take_controls(const ControlHandler& on_control, const std::atomic<bool>& loop_over) {
        const sigset_t set = awaited_signals();
        bool paused = false;
        while (!loop_over) {
            int signal_number = sigwaitinfo(&set, nullptr);
            // The end signal only makes the loop look at loop_over again.
            if (signal_number < 0 || signal_number == end_signal()) continue;
            ServiceControl control = control_of(signal_number);
            // Like a service manager, a pause reaches a running service only and a
            // continue a paused one.
            if (control == ServiceControl::pause && paused) continue;
            if (control == ServiceControl::continue_service && !paused) continue;
            const ControlOutcome outcome = on_control(control);
            if (outcome == ControlOutcome::failed) continue;
            if (control == ServiceControl::pause) paused = true;
            if (control == ServiceControl::continue_service) paused = false;
            if (outcome == ControlOutcome::ends_service) {
                quit();
                return;
            }
        }
    }

    std::unique_ptr<QCoreApplication> app_;
    std::atomic<bool> quit_requested_{false};
};

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::filesystem::path unit_file(const ServiceRegistration& r) {
    return std::filesystem::path(environment_or("ZENDRA_SYSTEMD_UNIT_DIR", "/etc/systemd/system")) /
           (utf16_to_utf8(r.name) + ".service");
}

// Runs the service manager command with `arguments`; its own messages go to our standard
// error. Throws when it cannot be started or reports failure.
void systemctl(const std::vector<std::string>& arguments) {
    std::string program = environment_or("ZENDRA_SYSTEMCTL", "systemctl");
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string what = program;
    for (const auto& a : arguments) what += " " + a;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw OSError(rc, utf8_to_utf16(what + ": " + std::strerror(rc)));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        throw OSError(code,
                      utf8_to_utf16(what + ": failed with exit status " + std::to_string(code)));
    }
}

// A text as one quoted word of a unit file, read back by systemd exactly as given: quotes
// and backslashes escaped, control characters as C escapes and "%" doubled (specifiers).
// Used for the program path of ExecStart, where "$" needs no escape (systemd expands
// variables in a command's arguments only), and for Environment assignments.
std::string unit_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The variables the installed service is to run with: every ZENDRA_ variable of this
// environment except the two that steer the installation itself, with the value the
// program itself sees (the first of a name), sorted by name. An empty one counts as unset.
std::vector<std::string> carried_environment() {
    std::map<std::string_view, std::string_view> carried;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view assignment(*entry);
        const auto equals = assignment.find('=');
        if (equals == std::string_view::npos) continue;
        const auto name = assignment.substr(0, equals);
        if (!name.starts_with("ZENDRA_") || name == "ZENDRA_SYSTEMD_UNIT_DIR" ||
            name == "ZENDRA_SYSTEMCTL") {
            continue;
        }
        carried.emplace(name, assignment.substr(equals + 1));
    }
    std::vector<std::string> assignments;
    for (const auto& [name, value] : carried) {
        if (!value.empty()) assignments.push_back(std::string(name) + "=" + std::string(value));
    }
    return assignments;
}

// Whether standard error is the journal's stream, as systemd tells a service it starts
// (JOURNAL_STREAM holds that stream's device and inode numbers). Elsewhere, started by hand
// or on a machine without a syslog daemon, the event log is copied to standard error so
// that no entry is lost.
bool standard_error_is_journal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    return fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

OSError file_error(const std::filesystem::path& path, int code) {
    return OSError(code, utf8_to_utf16(path.string() + ": " + std::strerror(code)));
}

}  // namespace

std::unique_ptr<ServiceApplication> make_service_application(int& argc, char** argv) {
    return std::make_unique<QtServiceApplication>(argc, argv);
}

void install_service(const ServiceRegistration& r) {
    const auto path = unit_file(r);
    {
        // After systemd-logind: the launcher's first run finds the login manager's records
        // of the sessions, and so starts the client as the logged-on user, not as root.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << "[Unit]\n"
             << "Description=" << utf16_to_utf8(r.display_name) << "\n"
             << "After=network.target systemd-logind.service\n\n"
             << "[Service]\n"
             << "Type=simple\n"
             << "User=root\n"
             // A stop ends only the service itself: the client program it started in the
             // user's session lives on, and the service ends its edge by itself.
             << "KillMode=process\n";
        for (const auto& assignment : carried_environment()) {
            file << "Environment=" << unit_quoted(assignment) << "\n";
        }
        file << "ExecStart=" << unit_quoted(utf16_to_utf8(r.executable)) << "\n\n"
             << "[Install]\n"
             << "WantedBy=multi-user.target\n";
        file.close();
        if (!file) throw file_error(path, errno != 0 ? errno : EIO);
    }
    systemctl({"daemon-reload"});
    systemctl({"enable", path.filename().string()});
}

void uninstall_service(const ServiceRegistration& r) {
    const auto path = unit_file(r);
    systemctl({"disable", path.filename().string()});
    std::error_code error;
    if (!std::filesystem::remove(path, error)) {
        throw file_error(path, error ? error.value() : ENOENT);
    }
    systemctl({"daemon-reload"});
}

void report_registration_outcome(bool success, std::u16string_view text) {
    std::FILE* stream = success ? stdout : stderr;
    std::fprintf(stream, "%s\n", utf16_to_utf8(text).c_str());
    std::fflush(stream);
}

void report_start_failure(bool, std::u16string_view message) {
    std::fprintf(stderr, "%s\n", utf16_to_utf8(message).c_str());
    std::fflush(stderr);
    log_event_error(message);
}

void log_event_error(std::u16string_view message) {
    log_event_error_under(program_file_path(), message);
}

void log_event_error_under(std::u16string_view source, std::u16string_view message) {
    // syslog keeps one identity per process: it is set anew for each entry, under a lock
    // that every entry of this program takes.
    static std::mutex log_mutex;
    static std::string ident;
    std::lock_guard lock(log_mutex);
    ident = std::filesystem::path(utf16_to_utf8(source)).filename().string();
    openlog(ident.c_str(), LOG_PID | (standard_error_is_journal() ? 0 : LOG_PERROR), LOG_DAEMON);
    syslog(LOG_ERR, "%s", utf16_to_utf8(message).c_str());
}

std::uint32_t uptime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
              static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
    return static_cast<std::uint32_t>(ms);
}

bool set_current_directory(std::u16string_view directory) {
    return ::chdir(utf16_to_utf8(directory).c_str()) == 0;
}

}  // namespace zendra::platform
