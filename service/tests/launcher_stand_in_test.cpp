// The client program launcher with the real console pieces of Linux, the stand-in client
// and a presented session.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/tests/service_fixture.h"
#include "tests/fakes/adopted_programs.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/scoped_env.h"
#include "tests/fakes/stand_in_client.h"
#include "tests/fakes/test_files.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StandInSettings;
using testing::write_file;

// The real console pieces: the login manager's records present the test user's session,
// the stand-in client is "zendra.exe" in the program folder and holds the mutex file. The
// clients the service starts are adopted by the test process, so that a test can wait for
// their ends.
class LauncherWithStandIn : public ServiceTest {
protected:
    LauncherWithStandIn() {
        write_file(logind.path() / "seats" / "seat0", "ACTIVE=3\n");
        write_file(logind.path() / "sessions" / "3",
                   "UID=" + std::to_string(getuid()) + "\nCLASS=user\n");
        system.uptime = 60000;
    }
    ~LauncherWithStandIn() override {
        client.kill_all();
        svc.reset();
    }

    Tzenservice& launching_service() {
        auto system_calls = system.make();
        system_calls.console_sessions = console;
        svc = std::make_unique<Tzenservice>(parts.take(), system_calls);
        svc->ServiceCreate();
        deliver(u"command|disconnect");  // no connect attempts in these tests
        return *svc;
    }

    bool mutex_exists() { return console->mutex_exists(u"Global\\ZENDRA"); }

    bool wait_for_mutex() {
        return testing::eventually([&] { return mutex_exists(); });
    }

    // Waits until every program the service started has ended: a client started by then
    // has reported its start. A stand-in that should never start is installed as one that
    // reports and ends at once (`reports_and_ends`), so that this does not wait for it.
    bool all_started_programs_ended() {
        if (adopted.wait_until_all_ended()) return true;
        ADD_FAILURE() << "a program the service started still runs";
        return false;
    }
    StandInSettings reports_and_ends() const { return {mutex_file, 0, 0}; }

    testing::OpenTempDir logind{"zendra-logind"};
    testing::OpenTempDir locks{"zendra-locks"};
    ScopedEnv logind_dir{"ZENDRA_LOGIND_DIR", logind.path().string()};
    ScopedEnv lock_dir{"ZENDRA_LOCK_DIR", locks.path().string()};
    std::shared_ptr<platform::ConsoleSessions> console = platform::make_console_sessions();
    testing::AdoptedPrograms adopted;
    testing::StandInClient client{program_dir.path()};
    fs::path mutex_file = locks.path() / "ZENDRA.lock";
};

TEST_F(LauncherWithStandIn, StartedOnceAtCreationThenTheTimerGoesOffForGood) {
    client.install({mutex_file});
    launching_service();
    ASSERT_TRUE(client.wait_for_starts(1)) << "the first run did not start the client";
    auto start = client.starts().at(0);
    EXPECT_EQ(start["args"], "hide");
    EXPECT_EQ(start["cwd"], program_dir.path().string());
    ASSERT_TRUE(wait_for_mutex());

    EXPECT_TRUE(parts.start_timer->enabled());
    clock.advance(30s);
    EXPECT_FALSE(parts.start_timer->enabled());

    // A client closed by its user is not started again.
    client.kill_all();
    ASSERT_TRUE(all_started_programs_ended());
    ASSERT_FALSE(mutex_exists());
    ASSERT_TRUE(fs::exists(mutex_file));
    client.install(reports_and_ends());
    clock.advance(5min);
    ASSERT_TRUE(all_started_programs_ended());
    EXPECT_EQ(client.starts().size(), 1u);
}

TEST_F(LauncherWithStandIn, MissingProgramFailsSilentlyAndIsTriedAgainOnTheNextTick) {
    launching_service();
    clock.advance(30s);
    ASSERT_TRUE(all_started_programs_ended());
    EXPECT_TRUE(client.starts().empty());
    EXPECT_TRUE(parts.start_timer->enabled());
    EXPECT_TRUE(system.logged.empty());

    client.install({mutex_file});
    clock.advance(30s);
    ASSERT_TRUE(client.wait_for_starts(1));
    ASSERT_TRUE(wait_for_mutex());
    clock.advance(30s);
    EXPECT_FALSE(parts.start_timer->enabled());
}

TEST_F(LauncherWithStandIn, AClientWithoutItsMutexAfterATickGetsASecondInstance) {
    client.install();  // holds no mutex
    launching_service();
    ASSERT_TRUE(client.wait_for_starts(1));
    clock.advance(30s);
    ASSERT_TRUE(client.wait_for_starts(2));
    EXPECT_TRUE(parts.start_timer->enabled());
}

TEST_F(LauncherWithStandIn, WithTheMutexHeldTheClientIsNeverStarted) {
    client.install(reports_and_ends());
    {
        // Another instance holds the mutex: started by hand, and it stays.
        int held = open(mutex_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        pid_t holder = fork();
        if (holder == 0) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fcntl(held, F_SETLK, &lock) != 0) _exit(1);
            pause();
            _exit(0);
        }
        close(held);
        ASSERT_TRUE(wait_for_mutex());

        launching_service();
        clock.advance(30s);
        EXPECT_FALSE(parts.start_timer->enabled());
        clock.advance(5min);

        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        ASSERT_TRUE(all_started_programs_ended());
        EXPECT_TRUE(client.starts().empty());
    }
}

TEST_F(LauncherWithStandIn, NobodyLoggedOnStartsNothingUntilSomeoneIs) {
    client.install(reports_and_ends());
    write_file(logind.path() / "sessions" / "3", "UID=110\nCLASS=greeter\n");
    launching_service();
    clock.advance(60s);
    write_file(logind.path() / "seats" / "seat0", "ACTIVE=\n");
    clock.advance(60s);
    ASSERT_TRUE(all_started_programs_ended());
    EXPECT_TRUE(client.starts().empty());
    EXPECT_TRUE(parts.start_timer->enabled());

    write_file(logind.path() / "seats" / "seat0", "ACTIVE=3\n");
    write_file(logind.path() / "sessions" / "3",
               "UID=" + std::to_string(getuid()) + "\nCLASS=user\n");
    clock.advance(30s);
    EXPECT_TRUE(client.wait_for_starts(1));
}

}  // namespace
}  // namespace zendra
