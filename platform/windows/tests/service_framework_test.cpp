// The service framework on Windows against wine's service control manager: the
// registration, a real service run with its controls, a run by hand, and the program's
// version resource.
#include "platform/service_framework.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/errors.h"

#include "platform/windows/child_process.h"
#include "platform/windows/tests/test_programs.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::ElementsAre;

std::u16string unique_name(const std::string& what) {
    return utf8_to_utf16("zendra-" + what + "-" + std::to_string(GetCurrentProcessId()));
}

class Manager {
public:
    Manager() : handle_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~Manager() { CloseServiceHandle(handle_); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    SC_HANDLE open(const std::u16string& name) const {
        return OpenServiceW(handle_, to_wide(name).c_str(), SERVICE_ALL_ACCESS);
    }

private:
    SC_HANDLE handle_;
};

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ServiceRegistration, InstallsAnAutomaticInteractiveServiceOfItsOwnProcessAsLocalSystem) {
    TempDir dir;
    fs::create_directory(dir / "with blanks");
    // Display names are unique too: tests running at the same time use their own.
    const ServiceRegistration registration{unique_name("install"),
                                           u"videdoziv " + unique_name("install"),
                                           (dir / "with blanks" / "zensrv.exe").u16string()};
    install_service(registration);
    Manager manager;
    SC_HANDLE service = manager.open(registration.name);
    ASSERT_NE(service, nullptr);
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
    CloseServiceHandle(service);
    uninstall_service(registration);

    EXPECT_EQ(config->dwServiceType,
              DWORD{SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS});
    EXPECT_EQ(config->dwStartType, DWORD{SERVICE_AUTO_START});
    EXPECT_EQ(config->dwErrorControl, DWORD{SERVICE_ERROR_NORMAL});
    EXPECT_EQ(std::wstring(config->lpDisplayName), to_wide(registration.display_name));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName),
              L"\"" + (dir / "with blanks" / "zensrv.exe").wstring() + L"\"");
    EXPECT_EQ(std::wstring(config->lpServiceStartName), L"LocalSystem");
    EXPECT_EQ(std::wstring(config->lpDependencies), L"");
    EXPECT_EQ(std::wstring(config->lpLoadOrderGroup), L"");
}

// Failures carry the system's code and text, as the error box shows them.
TEST(ServiceRegistration, InstallingTwiceOrRemovingWhatIsNotThereFails) {
    const ServiceRegistration registration{unique_name("twice"), unique_name("twice"),
                                           u"C:\\zensrv.exe"};
    install_service(registration);
    try {
        install_service(registration);
        ADD_FAILURE() << "installed twice";
    } catch (const zendra::OSError& e) {
        EXPECT_EQ(e.code(), ERROR_SERVICE_EXISTS);
        EXPECT_FALSE(e.message().empty());
    }
    uninstall_service(registration);
    try {
        uninstall_service(registration);
        ADD_FAILURE() << "removed twice";
    } catch (const zendra::OSError& e) {
        EXPECT_EQ(e.code(), ERROR_SERVICE_DOES_NOT_EXIST);
        EXPECT_FALSE(e.message().empty());
    }
}

// The stand-in service installed under a name of its own in a folder of its own.
class ServiceRun : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path program = dir / "service.exe";
        fs::copy_file(own_folder() / "zendra_test_service.exe", program);
        log = dir / "service.exe.log";
        registration = {unique_name("run"), unique_name("run"), program.u16string()};
        install_service(registration);
        service = manager.open(registration.name);
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(dir / "service.exe.hold-end", ignored);
        if (service != nullptr) {
            SERVICE_STATUS status{};
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            wait_for_state(SERVICE_STOPPED);
            CloseServiceHandle(service);
        }
        uninstall_service(registration);
    }

    SERVICE_STATUS status() const {
        SERVICE_STATUS status{};
        QueryServiceStatus(service, &status);
        return status;
    }
    bool wait_for_state(DWORD state) const {
        return zendra::testing::eventually([&] { return status().dwCurrentState == state; });
    }
    bool wait_for_log(std::size_t lines) const {
        return zendra::testing::eventually([&] { return lines_of(log).size() >= lines; });
    }
    // Started, and its main-thread timer has fired: the message loop runs.
    void start_running() {
        ASSERT_TRUE(StartServiceW(service, 0, nullptr));
        ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
        ASSERT_TRUE(wait_for_log(2));
    }

    TempDir dir;
    fs::path log;
    ServiceRegistration registration;
    Manager manager;
    SC_HANDLE service = nullptr;
};

TEST_F(ServiceRun, RunsPausesContinuesAndStopsUnderTheServiceControlManager) {
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    const SERVICE_STATUS running = status();
    EXPECT_EQ(running.dwControlsAccepted,
              DWORD{SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN});
    EXPECT_EQ(running.dwWaitHint, 5000u);
    // The main thread's timer runs while the service does.
    ASSERT_TRUE(wait_for_log(2));

    SERVICE_STATUS reported{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_PAUSED));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &reported));
    EXPECT_EQ(status().dwCurrentState, DWORD{SERVICE_PAUSED});
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_STOPPED));
    // The message loop ends once the dispatcher has returned.
    ASSERT_TRUE(wait_for_log(6));

    EXPECT_THAT(lines_of(log),
                ElementsAre("created", "timer", "pause", "continue", "stop", "ended"));
}

TEST_F(ServiceRun, APauseReachesARunningServiceOnlyAndAContinueAPausedOne) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    SERVICE_STATUS reported{};
    ControlService(service, SERVICE_CONTROL_CONTINUE, &reported);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_PAUSED));
    ControlService(service, SERVICE_CONTROL_PAUSE, &reported);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_STOPPED));
    ASSERT_TRUE(wait_for_log(5));

    EXPECT_THAT(lines_of(log), ElementsAre("created", "timer", "pause", "stop", "ended"));
}

// A pause that fails is reported as running again: the next pause is taken, where a paused
// service would have ignored it.
TEST_F(ServiceRun, AFailedPauseIsReportedRunningAgain) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    std::ofstream(dir / "service.exe.fail-pause").put('x');
    SERVICE_STATUS reported{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &reported));
    ASSERT_TRUE(wait_for_log(3));
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_PAUSED));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &reported));
    ASSERT_TRUE(wait_for_state(SERVICE_STOPPED));
    ASSERT_TRUE(wait_for_log(6));

    EXPECT_THAT(lines_of(log), ElementsAre("created", "timer", "pause", "pause", "stop", "ended"));
}

// The service is reported stopped only once the program has destroyed its application
// object, and with it, before it, whatever the next run needs; until then it is stop
// pending, its checkpoint growing.
TEST_F(ServiceRun, IsReportedStoppedOnlyOnceTheApplicationIsGone) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    std::ofstream(dir / "service.exe.hold-end").put('x');
    SERVICE_STATUS reported{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &reported));
    ASSERT_TRUE(wait_for_log(4));
    EXPECT_THAT(lines_of(log), ElementsAre("created", "timer", "stop", "ended"));

    const SERVICE_STATUS held = status();
    EXPECT_EQ(held.dwCurrentState, DWORD{SERVICE_STOP_PENDING});
    EXPECT_EQ(held.dwWaitHint, 5000u);
    EXPECT_TRUE(
        zendra::testing::eventually([&] { return status().dwCheckPoint > held.dwCheckPoint; }));
    EXPECT_EQ(status().dwCurrentState, DWORD{SERVICE_STOP_PENDING});
    fs::remove(dir / "service.exe.hold-end");
    EXPECT_TRUE(wait_for_state(SERVICE_STOPPED));
}

// Started by hand, the dispatcher cannot reach the service control manager: the message
// loop ends and the program with it, after an error entry in the event log. Wine keeps no
// readable log; it shows the entry on its "eventlog" debug channel, on the standard error
// of the wine process, which the test's own registration in CMake checks.
TEST(ServiceByHand, EndsAfterLoggingThatTheDispatcherFailed) {
    TempDir dir;
    const fs::path program = dir / "service.exe";
    fs::copy_file(own_folder() / "zendra_test_service.exe", program);
    windows::ChildProcess child;
    ASSERT_TRUE(windows::start_child(command_for(program), nullptr, u"", child));
    const bool ended = WaitForSingleObject(child.process(), 60000) == WAIT_OBJECT_0;

    ASSERT_TRUE(ended);
    // The timer may or may not have fired before the loop ended.
    const auto lines = lines_of(dir / "service.exe.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "created");
    EXPECT_EQ(lines.back(), "ended");
}

TEST(ServiceProgram, CarriesItsVersionResource) {
    const std::wstring program = (own_folder() / "zendra_test_service.exe").wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    struct Translation {
        WORD language;
        WORD code_page;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->code_page);
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT value_length = 0;
        const std::wstring key = std::wstring(block) + name;
        if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value),
                            &value_length))
            return std::wstring(L"<none>");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"FileVersion"), L"1.0.0.0");
    EXPECT_EQ(text(L"ProductVersion"), L"1.0.0.0");
    EXPECT_EQ(text(L"ProductName"), L"ZENDRA Service");
    EXPECT_EQ(text(L"InternalName"), L"MAVRIX n2n service");
}

TEST(ServiceSystemCalls, CurrentDirectoryAndUptime) {
    TempDir dir;
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    EXPECT_TRUE(set_current_directory(dir.path16()));
    wchar_t now[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_EQ(fs::path(now), dir.path());
    EXPECT_FALSE(set_current_directory((dir / "gone").u16string()));
    SetCurrentDirectoryW(before);

    // The system's own count, as an unsigned 32-bit value.
    const std::uint32_t first = uptime();
    const DWORD system = GetTickCount();
    const std::uint32_t second = uptime();
    EXPECT_LE(first, system);
    EXPECT_LE(system, second);
}

}  // namespace
}  // namespace zendra::platform
