// The console session pieces on Windows under wine, with the stand-in as the client
// program: the mutex test, the console session, which way the client program is started
// and both ways of starting it; and the computer's name and the running program's path
// beside them.
#include "platform/console_session.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/computer_name.h"
#include "platform/program_path.h"
#include "platform/windows/child_process.h"
#include "platform/windows/tests/test_programs.h"
#include "platform/windows/winsock.h"

namespace zendra::platform {
namespace {

using namespace testing;

std::u16string mutex_name() {
    return utf8_to_utf16("Global\\zendra-test-" + std::to_string(GetCurrentProcessId()));
}

class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const fs::path& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedCurrentDirectory() { fs::current_path(old_); }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    fs::path old_;
};

class ConsoleSessionTest : public ::testing::Test {
protected:
    std::unique_ptr<ConsoleSessions> sessions = make_console_sessions();
    TempDir dir;
};

TEST_F(ConsoleSessionTest, MutexExistsWhileAnotherProgramHoldsIt) {
    EXPECT_FALSE(sessions->mutex_exists(mutex_name()));

    const auto holder = copy_stand_in(dir, "zendra.exe");
    const std::u16string line =
        command_for(holder, "hold-mutex " + utf16_to_utf8(mutex_name()) + " print \"held\" sleep");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    windows::ChildProcess child;
    const bool started = windows::start_child(line, write_end, u"", child);
    CloseHandle(write_end);
    ASSERT_TRUE(started);
    char held[4] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read_end, held, 4, &got, nullptr));  // the mutex exists by now
    CloseHandle(read_end);

    EXPECT_TRUE(sessions->mutex_exists(mutex_name()));
    EXPECT_TRUE(sessions->mutex_exists(mutex_name()));  // looking took nothing away
    EXPECT_FALSE(sessions->mutex_exists(mutex_name() + u"-other"));

    child.kill();
    EXPECT_FALSE(sessions->mutex_exists(mutex_name()));
}

// Wine presents a system of version 6 or later, with a session for each logged-on user.
TEST_F(ConsoleSessionTest, ConsoleSessionAndTheSessionUsersWay) {
    const auto session = sessions->active_console_session();
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(session->empty());
    EXPECT_EQ(sessions->console_start(), ConsoleStart::as_session_user);
}

// Under the service's own account: a bare program name comes from the current directory,
// and the program gets the service's environment.
TEST_F(ConsoleSessionTest, StartsAsTheServiceInTheCurrentDirectory) {
    copy_stand_in(dir, "zendra.exe", gui_stand_in_program());
    ScopedCurrentDirectory here(dir.path());
    SetEnvironmentVariableW(L"ZENDRA_SERVICE_MARK", L"service");
    sessions->start_as_service(u"zendra.exe",
                               {u"record", (dir / "args").u16string(), u"record-env",
                                u"ZENDRA_SERVICE_MARK", (dir / "env").u16string(), u"two words"});
    SetEnvironmentVariableW(L"ZENDRA_SERVICE_MARK", nullptr);

    ASSERT_TRUE(wait_for_file(dir / "env"));
    ASSERT_TRUE(wait_for_file(dir / "args"));
    EXPECT_EQ(read_file(dir / "args"),
              dir.path().string() + "\nzendra.exe\nrecord\n" + (dir / "args").string() +
                  "\nrecord-env\nZENDRA_SERVICE_MARK\n" + (dir / "env").string() + "\ntwo words\n");
    EXPECT_EQ(read_file(dir / "env"), "service");
}

// As the console session's user: with that user's own environment, not the service's.
TEST_F(ConsoleSessionTest, StartsAsTheSessionsUserWithTheUsersEnvironment) {
    copy_stand_in(dir, "zendra.exe", gui_stand_in_program());
    ScopedCurrentDirectory here(dir.path());
    const auto session = sessions->active_console_session();
    ASSERT_TRUE(session.has_value());
    auto user = sessions->query_user(*session);
    ASSERT_NE(user, nullptr);
    SetEnvironmentVariableW(L"ZENDRA_SERVICE_MARK", L"service");
    ASSERT_TRUE(user->create_environment());
    SetEnvironmentVariableW(L"ZENDRA_SERVICE_MARK", nullptr);
    user->start(u"zendra.exe", {u"record-env", u"ZENDRA_SERVICE_MARK", (dir / "env").u16string(),
                                u"record", (dir / "args").u16string()});

    ASSERT_TRUE(wait_for_file(dir / "args"));
    ASSERT_TRUE(wait_for_file(dir / "env"));
    EXPECT_EQ(read_file(dir / "env"), "<unset>");
    EXPECT_EQ(read_file(dir / "args").substr(0, dir.path().string().size() + 12),
              dir.path().string() + "\nzendra.exe\n");
}

TEST_F(ConsoleSessionTest, NoUserForASessionThatIsNoNumber) {
    EXPECT_EQ(sessions->query_user("console"), nullptr);
    EXPECT_EQ(sessions->query_user(""), nullptr);
}

// The NetBIOS name wine gives is made from the host name: its first label, in capitals,
// cut to 15 characters.
TEST(ComputerName, FirstLabelOfTheHostNameInCapitals) {
    windows::start_winsock();
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    std::string label(host);
    label = label.substr(0, label.find('.')).substr(0, 15);
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(computer_name(), utf8_to_utf16(label));
}

TEST(ProgramPath, FullPathOfTheRunningProgram) {
    const std::u16string path = program_file_path();
    const fs::path self(std::wstring(path.begin(), path.end()));
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "console_session_tests.exe");
    EXPECT_TRUE(fs::exists(self));
}

}  // namespace
}  // namespace zendra::platform
