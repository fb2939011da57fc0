// What the service needs to start the client program on the machine's console: the client's
// mutex test, the console session, which of the two ways of starting a program there this
// system takes, and the two ways (under the service's own account, or as the user logged on
// in the session).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// How a program is started on the console: under the service's own account, in the one
// session that the service and the console share (a system without a session per user,
// such as Windows XP), or as the user logged on in the console session.
enum class ConsoleStart { as_service, as_session_user };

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

    // Which way this system starts a program on the console: `start_as_service`, or
    // `query_user` and its `start`. Nothing when the system cannot tell (Windows: its
    // version query failed).
    virtual std::optional<ConsoleStart> console_start() = 0;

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
