// The service framework on Linux: a Qt event loop on the main thread, controls taken as
// signals on the service thread, syslog as the event log, and a systemd unit for the
// service's registration.
//
// On Linux the program runs in the foreground under systemd, and by hand the same way.
// Controls arrive as signals, taken by sigwait on the "service thread" (never inside a
// signal handler):
//   SIGTERM  shutdown (what systemd sends at "systemctl stop" and at system shutdown)
//   SIGINT   stop (Ctrl+C when started by hand)
//   SIGUSR1  pause
//   SIGUSR2  continue
// The event log is syslog (the journal under systemd) with the program's name as
// identifier. Installation writes a systemd unit into the folder named by the environment
// variable ZENDRA_SYSTEMD_UNIT_DIR (default /etc/systemd/system) and runs the service
// manager command named by ZENDRA_SYSTEMCTL (default "systemctl").
#include "platform/service_framework.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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

ServiceControl control_of(int signal_number) {
    switch (signal_number) {
    case SIGINT: return ServiceControl::stop;
    case SIGUSR1: return ServiceControl::pause;
    case SIGUSR2: return ServiceControl::continue_service;
    default: return ServiceControl::shutdown;
    }
}

class QtServiceApplication final : public ServiceApplication {
public:
    QtServiceApplication(int& argc, char** argv) {
        // Blocked here, before any other thread exists, so that every thread inherits the
        // mask and only the service thread's sigwait takes these signals.
        sigset_t set = control_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }

    void run(ControlHandler on_control) override {
        std::atomic<bool> loop_over{false};
        std::thread service_thread([&] { take_controls(on_control, loop_over); });
        if (!quit_requested_) app_->exec();
        loop_over = true;
        service_thread.join();
    }

    void quit() override {
        quit_requested_ = true;
        QMetaObject::invokeMethod(app_.get(), [] { QCoreApplication::quit(); },
                                  Qt::QueuedConnection);
    }

private:
    void take_controls(const ControlHandler& on_control, const std::atomic<bool>& loop_over) {
        const sigset_t set = control_signals();
        bool paused = false;
        while (!loop_over) {
            // Wakes up now and then to notice that the main loop has ended.
            timespec wait{0, 200'000'000};
            int signal_number = sigtimedwait(&set, nullptr, &wait);
            if (signal_number < 0) continue;
            ServiceControl control = control_of(signal_number);
            // Like a service manager, a pause reaches a running service only and a
            // continue a paused one.
            if (control == ServiceControl::pause && paused) continue;
            if (control == ServiceControl::continue_service && !paused) continue;
            bool ends = on_control(control);
            if (control == ServiceControl::pause) paused = true;
            if (control == ServiceControl::continue_service) paused = false;
            if (ends) {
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
        throw OSError(code, utf8_to_utf16(what + ": failed with exit status " +
                                          std::to_string(code)));
    }
}

// A path as one word of a unit file's command line: quoted, with systemd's escapes.
std::string unit_quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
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
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << "[Unit]\n"
             << "Description=" << utf16_to_utf8(r.display_name) << "\n"
             << "After=network.target\n\n"
             << "[Service]\n"
             << "Type=simple\n"
             << "User=root\n"
             // A stop ends only the service itself: the client program it started in the
             // user's session lives on, and the service ends its edge by itself.
             << "KillMode=process\n"
             << "ExecStart=" << unit_quoted(utf16_to_utf8(r.executable)) << "\n\n"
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

void log_event_error(std::u16string_view message) {
    static std::once_flag opened;
    static std::string ident;
    std::call_once(opened, [] {
        ident = std::filesystem::path(utf16_to_utf8(program_file_path())).filename().string();
        openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    });
    syslog(LOG_ERR, "%s", utf16_to_utf8(message).c_str());
}

std::uint32_t get_tick_count() {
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
