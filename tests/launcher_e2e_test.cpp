// The real zensrv starts the stand-in client program on the console during its start, when
// "autostart" is on and the computer started less than 2.5 minutes ago. The uptime is set
// with a time namespace of zensrv's own; the console session is the test user's, presented
// through the login manager's records. Runs in a network namespace of its own (port 1301).
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/fakes/adopted_programs.h"
#include "tests/fakes/stand_in_client.h"
#include "tests/fakes/test_files.h"
#include "tests/zensrv_harness.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using testing::OpenTempDir;
using testing::StandInClient;
using testing::write_file;

long boottime_seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec;
}

class LauncherEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "setting zensrv's uptime needs a time namespace, and that needs root";
        fs::copy_file(ZENSRV, program.path() / "zensrv");
        // A started client reports, takes the mutex and ends at once, so that
        // `no_client_started` can wait for its end.
        client.install({locks.path() / "ZENDRA.lock", 0, 0});
        write_file(logind.path() / "seats" / "seat0", "ACTIVE=3\n");
        write_file(logind.path() / "sessions" / "3",
                   "UID=" + std::to_string(getuid()) + "\nCLASS=user\n");
    }

    // Asks for the status until a report comes back: the service has then finished its
    // start and runs its event loop. False when it ended or never answered.
    bool service_answers() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (service_->wait(std::chrono::milliseconds(0))) {
                ADD_FAILURE() << "zensrv ended";
                return false;
            }
            status.send_to(1301, testing::utf16le(u"command|getstatus"));
            if (status.receive(std::chrono::milliseconds(200))) return true;
        }
        return false;
    }

    // Stops zensrv and waits until every program it started has ended (they are adopted by
    // the test): a client started by then has reported its start.
    bool no_client_started() {
        service_->stop();
        if (!adopted.wait_until_all_ended()) {
            ADD_FAILURE() << "a program zensrv started still runs";
            return false;
        }
        return client.starts().empty();
    }

    void autostart_off() {
        write_file(data.path() / "zendra" / "setting.ini", "[common]\r\nautostart=0\r\n");
    }

    // Starts zensrv as if the computer had been running for `uptime` seconds, with no more
    // environment than a service gets.
    void start_service(long uptime) {
        std::vector<std::string> words{
            "-i",
            "ZENDRA_COMMON_APPDATA=" + data.path().string(),
            "ZENDRA_LOGIND_DIR=" + logind.path().string(),
            "ZENDRA_LOCK_DIR=" + locks.path().string(),
            // Nothing answers there: the automatic connect stays local.
            "ZENDRA_ECHO_SERVER=127.0.0.1:9",
            "ZENDRA_REGISTRATION_SERVER=127.0.0.1:9",
            "PATH=/usr/bin:/bin",
        };
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                words.push_back(std::string(name) + "=" + value);
        words.insert(words.end(), {"/usr/bin/unshare", "--time", "--boottime",
                                   std::to_string(uptime - boottime_seconds()), "--",
                                   (program.path() / "zensrv").string()});
        service_ = std::make_unique<testing::ChildProcess>("/usr/bin/env", words);
        ASSERT_TRUE(service_->started());
    }

    OpenTempDir program{"zendra-program"};
    OpenTempDir data{"zendra-data"};
    OpenTempDir logind{"zendra-logind"};
    OpenTempDir locks{"zendra-locks"};
    StandInClient client{program.path()};
    testing::AdoptedPrograms adopted;
    testing::UdpReceiver status{1302};
    std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(LauncherEndToEnd, StartsTheClientDuringItsStartWhenTheComputerHasJustStarted) {
    start_service(60);
    ASSERT_TRUE(service_answers());
    ASSERT_TRUE(client.wait_for_starts(1)) << "the client was not started";
    auto start = client.starts().at(0);
    EXPECT_EQ(start["args"], "hide");
    EXPECT_EQ(start["cwd"], program.path().string());
}

TEST_F(LauncherEndToEnd, NeverStartsTheClientWithAutostartOff) {
    autostart_off();
    start_service(60);
    ASSERT_TRUE(service_answers());
    EXPECT_TRUE(no_client_started());
}

TEST_F(LauncherEndToEnd, NeverStartsTheClientWhenTheComputerRunsLongerThanTwoAndAHalfMinutes) {
    start_service(151);
    ASSERT_TRUE(service_answers());
    EXPECT_TRUE(no_client_started());
}

}  // namespace
}  // namespace zendra
