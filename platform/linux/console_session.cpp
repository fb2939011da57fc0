// The console session on Linux is the active session of the first seat as systemd-logind
// reports it. Where the system has no login manager there are no per-user sessions: the
// machine then behaves like a system with one shared session, the "console session" is the
// service's own and programs are started under the service's own account. A system that
// systemd booted has one, and early in the boot the service may run before it has written
// its records: until then there is no console session and nothing is started, so that the
// client never starts as root on a machine where users log on.
//
// The client program's mutex "Global\NAME" is the file NAME.lock in the machine's lock
// folder, and it exists while some process holds an fcntl lock (F_SETLK, F_OFD_SETLK or
// lockf) on it. Such a lock disappears with its holder, even when the holder crashes, and is
// seen in every network namespace. The test only asks whether a lock is held (F_OFD_GETLK)
// and never takes one, so a client that starts at the same moment is not disturbed.
//
// ZENDRA_LOGIND_DIR (default /run/systemd) and ZENDRA_LOCK_DIR (default /run/lock) name the
// folders, so that tests can present a session and a mutex without a login manager.
#include "platform/console_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/text.h"
#include "platform/linux/detached_start.h"
#include "platform/linux/logind.h"

namespace zendra::platform {
namespace {

namespace fs = std::filesystem;

// What stands for the console session where no login manager runs.
const std::string own_session = "0";

fs::path folder_from_environment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? fs::path(value) : fs::path(fallback);
}

std::string current_directory() {
    std::error_code error;
    fs::path here = fs::current_path(error);
    return error ? std::string(".") : here.string();
}

// A bare program name is taken from the working folder, as the service's programs live
// there; execve never searches PATH.
std::string program_path(const std::u16string& application) {
    fs::path path(utf16_to_utf8(application));
    return path.is_absolute() ? path.string() : (fs::path(current_directory()) / path).string();
}

std::vector<std::string> argument_vector(const std::u16string& application,
                                         const std::vector<std::u16string>& arguments) {
    std::vector<std::string> all{utf16_to_utf8(application)};
    for (const auto& argument : arguments) all.push_back(utf16_to_utf8(argument));
    return all;
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

struct Account {
    std::string name;
    std::string home;
    std::string shell;
    Credentials ids;
};

std::optional<Account> account_of(uid_t uid) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr) return std::nullopt;

    const bool has_shell = entry.pw_shell != nullptr && *entry.pw_shell != '\0';
    Account account{entry.pw_name, entry.pw_dir, has_shell ? entry.pw_shell : "/bin/sh",
                    Credentials{entry.pw_uid, entry.pw_gid, {}}};
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    account.ids.groups = std::move(groups);
    return account;
}

// The environment a login would give the user in that session.
std::vector<std::string> environment_of(const Account& account, const logind::Session& session,
                                        const std::string& runtime) {
    std::vector<std::string> environment{
        "HOME=" + account.home,
        "USER=" + account.name,
        "LOGNAME=" + account.name,
        "SHELL=" + account.shell,
        // The search paths Debian's login gives the superuser and everyone else.
        account.ids.uid == 0 ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                             : "PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games",
        "XDG_RUNTIME_DIR=" + runtime,
        "XDG_SESSION_ID=" + session.id,
    };
    if (!session.type.empty()) environment.push_back("XDG_SESSION_TYPE=" + session.type);
    if (!session.seat.empty()) environment.push_back("XDG_SEAT=" + session.seat);
    if (!session.display.empty()) environment.push_back("DISPLAY=" + session.display);
    if (session.type == "wayland" && exists(runtime + "/wayland-0"))
        environment.push_back("WAYLAND_DISPLAY=wayland-0");
    if (exists(runtime + "/gdm/Xauthority"))
        environment.push_back("XAUTHORITY=" + runtime + "/gdm/Xauthority");
    if (exists(runtime + "/bus"))
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    return environment;
}

class LogindUser : public SessionUser {
public:
    LogindUser(fs::path runtime, logind::Session session)
        : runtime_(std::move(runtime)), session_(std::move(session)) {}

    bool create_environment() override {
        account_ = account_of(session_.uid);
        if (!account_) return false;
        environment_ =
            environment_of(*account_, session_, logind::runtime_folder(runtime_, session_.uid));
        return true;
    }

    void start(const std::u16string& application,
               const std::vector<std::u16string>& arguments) override {
        if (!account_) return;
        // Taking on another identity needs the superuser; a service that runs as the very
        // user of the session starts the program as it is.
        std::optional<Credentials> ids;
        if (geteuid() == 0 || account_->ids.uid != geteuid()) ids = account_->ids;
        start_detached({program_path(application), argument_vector(application, arguments),
                        environment_, ids, current_directory()});
    }

private:
    fs::path runtime_;
    logind::Session session_;
    std::optional<Account> account_;
    std::vector<std::string> environment_;
};

class LinuxConsoleSessions : public ConsoleSessions {
public:
    LinuxConsoleSessions(fs::path logind_runtime, fs::path lock_folder)
        : runtime_(std::move(logind_runtime)), locks_(std::move(lock_folder)) {}

    bool mutex_exists(std::u16string_view name) override {
        constexpr std::u16string_view global = u"Global\\";
        if (!name.starts_with(global)) return false;
        std::string file = utf16_to_utf8(name.substr(global.size()));
        if (file.empty() || file.find_first_of("/\\") != std::string::npos || file.front() == '.')
            return false;
        return lock_held(locks_ / (file + ".lock"));
    }

    std::optional<std::string> active_console_session() override {
        if (!logind::expected(runtime_)) return own_session;
        return logind::active_session_of_seat0(runtime_);
    }

    std::optional<ConsoleStart> console_start() override {
        if (!logind::expected(runtime_)) return ConsoleStart::as_service;
        if (!logind::runs(runtime_)) return std::nullopt;
        return ConsoleStart::as_session_user;
    }

    void start_as_service(const std::u16string& application,
                          const std::vector<std::u16string>& arguments) override {
        start_detached({program_path(application), argument_vector(application, arguments),
                        std::nullopt, std::nullopt, current_directory()});
    }

    std::unique_ptr<SessionUser> query_user(const std::string& session) override {
        auto found = logind::user_session(runtime_, session);
        if (!found) return nullptr;
        return std::make_unique<LogindUser>(runtime_, std::move(*found));
    }

private:
    static bool lock_held(const fs::path& file) {
        // Opened for reading only and never created; a FIFO or device planted under the
        // name must not block or be touched.
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return false;
        struct stat status {};
        bool held = false;
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            struct flock query {};
            query.l_type = F_WRLCK;
            query.l_whence = SEEK_SET;
            // An open-file-description query sees every holder, this process included.
            held = fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
        }
        close(fd);
        return held;
    }

    fs::path runtime_;
    fs::path locks_;
};

}  // namespace

std::unique_ptr<ConsoleSessions> make_console_sessions() {
    return std::make_unique<LinuxConsoleSessions>(
        folder_from_environment("ZENDRA_LOGIND_DIR", "/run/systemd"),
        folder_from_environment("ZENDRA_LOCK_DIR", "/run/lock"));
}

}  // namespace zendra::platform
