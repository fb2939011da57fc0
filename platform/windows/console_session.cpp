// The console session on Windows: the client program's mutex in the global name space,
// the session at the console, the system's version, which decides how the client program
// is started, and the two ways of starting it (as the service, or as the user logged on at
// the console through that user's token, environment and the interactive desktop
// "winsta0\default").
#include "platform/console_session.h"

#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <string>

#include "platform/command_line.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform {
namespace {

// The command line: the program as given, then the arguments, each quoted by the Windows
// rules only where it holds a blank, a tab or a double quote.
std::wstring command_line_of(const std::u16string& application,
                             const std::vector<std::u16string>& arguments) {
    std::wstring line = to_wide(application);
    for (const auto& argument : arguments) line += L' ' + to_wide(quote_argument(argument));
    return line;
}

// Shown normally on the interactive desktop; everything else zero.
STARTUPINFOW interactive_startup(wchar_t* desktop) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    startup.lpDesktop = desktop;
    return startup;
}

// The basic version record, not the extended one: the system fills the record whose size
// the caller states.
static_assert(sizeof(OSVERSIONINFOW) == 276);

// Fills the basic version record of the system; false, with the size field 0, when the
// system cannot say.
bool get_os_version(OSVERSIONINFOW& info) {
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExW(&info)) return true;
    info.dwOSVersionInfoSize = 0;
    return false;
}

void close_started(const PROCESS_INFORMATION& started) {
    if (started.hProcess != nullptr) CloseHandle(started.hProcess);
    if (started.hThread != nullptr) CloseHandle(started.hThread);
}

// Starts `application` with `arguments` shown on the interactive desktop, through `create`
// (CreateProcessW or CreateProcessAsUserW with their own token, flags and environment),
// called as create(program, command_line, startup, started) and true when it has started
// the program; nothing of the started program is kept. A bare program name is completed
// from the current directory, not a search path.
template <typename Create>
void start_on_interactive_desktop(const std::u16string& application,
                                  const std::vector<std::u16string>& arguments, Create create) {
    const std::wstring program = to_wide(application);
    std::wstring line = command_line_of(application, arguments);
    wchar_t desktop[] = L"Winsta0\\Default";
    STARTUPINFOW startup = interactive_startup(desktop);
    PROCESS_INFORMATION started{};
    if (create(program.c_str(), line.data(), startup, started)) close_started(started);
}

class TokenUser final : public SessionUser {
public:
    TokenUser(HANDLE user_token, HANDLE primary_token)
        : user_token_(user_token), token_(primary_token) {}
    ~TokenUser() override {
        if (environment_ != nullptr) DestroyEnvironmentBlock(environment_);
        CloseHandle(token_);
        CloseHandle(user_token_);
    }
    TokenUser(const TokenUser&) = delete;
    TokenUser& operator=(const TokenUser&) = delete;

    bool create_environment() override {
        if (environment_ != nullptr) return true;
        return CreateEnvironmentBlock(&environment_, token_, FALSE) != 0;
    }

    void start(const std::u16string& application,
               const std::vector<std::u16string>& arguments) override {
        const auto create = [this](const wchar_t* program, wchar_t* line, STARTUPINFOW& startup,
                                   PROCESS_INFORMATION& started) {
            return CreateProcessAsUserW(
                       token_, program, line, nullptr, nullptr, FALSE,
                       CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT,
                       environment_, nullptr, &startup, &started) != 0;
        };
        start_on_interactive_desktop(application, arguments, create);
    }

private:
    HANDLE user_token_;
    HANDLE token_;
    void* environment_ = nullptr;
};

class WindowsConsoleSessions final : public ConsoleSessions {
public:
    bool mutex_exists(std::u16string_view name) override {
        const std::wstring mutex_name = to_wide(name);
        HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, mutex_name.c_str());
        if (mutex == nullptr) return false;
        CloseHandle(mutex);
        return true;
    }

    std::optional<std::string> active_console_session() override {
        const DWORD session = WTSGetActiveConsoleSessionId();
        if (session == 0xFFFFFFFF) return std::nullopt;
        return std::to_string(session);
    }

    // Up to version 5 (Windows XP, Windows Server 2003) the service and the console share
    // one session; from 6 (Windows Vista) on each logged-on user has a session of their own.
    std::optional<ConsoleStart> console_start() override {
        OSVERSIONINFOW version;
        if (!get_os_version(version)) return std::nullopt;
        return version.dwMajorVersion <= 5 ? ConsoleStart::as_service
                                           : ConsoleStart::as_session_user;
    }

    void start_as_service(const std::u16string& application,
                          const std::vector<std::u16string>& arguments) override {
        const auto create = [](const wchar_t* program, wchar_t* line, STARTUPINFOW& startup,
                               PROCESS_INFORMATION& started) {
            return CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &started) != 0;
        };
        start_on_interactive_desktop(application, arguments, create);
    }

    std::unique_ptr<SessionUser> query_user(const std::string& session) override {
        DWORD id = 0;
        try {
            id = static_cast<DWORD>(std::stoul(session));
        } catch (const std::exception&) {
            return nullptr;
        }
        HANDLE user_token = nullptr;
        if (!WTSQueryUserToken(id, &user_token)) return nullptr;
        HANDLE primary = nullptr;
        if (!DuplicateTokenEx(user_token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification,
                              TokenPrimary, &primary)) {
            CloseHandle(user_token);
            return nullptr;
        }
        return std::make_unique<TokenUser>(user_token, primary);
    }
};

}  // namespace

std::unique_ptr<ConsoleSessions> make_console_sessions() {
    return std::make_unique<WindowsConsoleSessions>();
}

}  // namespace zendra::platform
