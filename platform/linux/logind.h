// Reading the login manager's (systemd-logind's) public records of seats, sessions and
// users, which it keeps as KEY=VALUE files under its runtime folder (normally /run/systemd).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zendra::platform::logind {

// Keys and values of one record; a missing or unreadable file gives an empty record.
std::map<std::string, std::string> read_record(const std::filesystem::path& file);

// A login manager runs when it keeps its folder of seats.
bool runs(const std::filesystem::path& runtime);

// A login manager belongs to the system, running or not yet: systemd booted it (systemd
// keeps its folder "system" there from its own start on, and brings systemd-logind with
// it). Early in the boot a service may run before the login manager has written its seats.
bool expected(const std::filesystem::path& runtime);

// The session that is active on the first seat, "seat0"; nothing when there is none.
std::optional<std::string> active_session_of_seat0(const std::filesystem::path& runtime);

struct Session {
    std::string id;
    uid_t uid = 0;
    std::string type;  // "x11", "wayland", "tty", ...
    std::string seat;
    std::string display;  // the X display of an X11 session
};

// The session of a logged-on user, when `id` names one; a greeter's or a lock screen's
// session has no logged-on user.
std::optional<Session> user_session(const std::filesystem::path& runtime, const std::string& id);

// The user's runtime folder as the login manager created it (/run/user/UID otherwise).
std::string runtime_folder(const std::filesystem::path& runtime, uid_t uid);

}  // namespace zendra::platform::logind
