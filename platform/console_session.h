// What the service needs to start the client program on the machine's console: the client's
// mutex test, the console session, the system version that decides how to start a program
// there, and the two ways of starting it (under the service's own account, or as the user
// logged on in the session).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// The basic version record of the system (the size field must be 276 when it is queried).
struct OsVersionInfo {
    std::uint32_t size = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// Size of the basic version record, as the system expects it in `size`.
inline constexpr std::uint32_t os_version_info_size = 276;

// A user logged on in one session, as far as starting a program for that user goes. Whatever
// the object holds (the user's identity, the environment built for the user) is released
// when it is destroyed.
class SessionUser {
public:
    virtual ~SessionUser() = default;

    // Builds the user's own environment, without anything of the service's; false when it
    // cannot be built.
    virtual bool create_environment() = 0;

    // Starts `application` (a bare name is found in the service's current directory, never
    // on a search path) with `arguments`, as this user, in the session, with the environment
    // built before, in the service's current directory; nothing is waited for and no failure
    // is reported.
    virtual void start(const std::u16string& application,
                       const std::vector<std::u16string>& arguments) = 0;
};

class ConsoleSessions {
public:
    virtual ~ConsoleSessions() = default;

    // Whether the named machine-wide mutex exists (the client program holds it while it
    // runs). Only looks: a holder is never disturbed.
    virtual bool mutex_exists(std::u16string_view name) = 0;

    // The session attached to the machine's console; nothing when none is.
    virtual std::optional<std::string> active_console_session() = 0;

    // Fills `info` when its size field is right; false when the system's version cannot be
    // had. A major version of 5 or lower means that programs are started under the
    // service's own account (`start_as_service`); 6 or higher, as the session's user.
    virtual bool get_version_ex(OsVersionInfo& info) = 0;

    // Starts `application` with `arguments` under the service's own account, with the
    // service's environment, in its current directory; not waited for, failures unreported.
    virtual void start_as_service(const std::u16string& application,
                                  const std::vector<std::u16string>& arguments) = 0;

    // The user logged on in `session`; nothing when nobody is (or the user's identity
    // cannot be taken over).
    virtual std::unique_ptr<SessionUser> query_user(const std::string& session) = 0;
};

// The running system's console sessions.
std::unique_ptr<ConsoleSessions> make_console_sessions();

}  // namespace zendra::platform
