// The real zensrv starts the stand-in client program on the console during its start, when
// "autostart" is on and the computer started less than 2.5 minutes ago. The uptime is set
// with a time namespace of zensrv's own; the console session is the test user's, presented
// through the login manager's records. Runs in a network namespace of its own (port 1301).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/fakes/stand_in_client.h"
#include "tests/fakes/test_files.h"

extern char** environ;

namespace zendra {
namespace {

namespace fs = std::filesystem;
using testing::OpenTempDir;
using testing::StandInClient;
using testing::write_file;

long boottime_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec;
}

// A UDP socket on 127.0.0.1:1302, where zensrv sends its status reports.
class StatusListener {
public:
    StatusListener()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(1302);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot bind 127.0.0.1:1302";
        timeval wait{0, 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~StatusListener() { close(fd_); }

    // Asks for the status once; true when a report came back.
    bool report_comes()
    {
        const std::u16string command = u"command|getstatus";
        sockaddr_in service = loopback(1301);
        sendto(fd_, command.data(), command.size() * 2, 0, reinterpret_cast<sockaddr*>(&service),
               sizeof service);
        char reply[8192];
        return recv(fd_, reply, sizeof reply, 0) > 0;
    }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int fd_ = -1;
};

class LauncherEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "setting zensrv's uptime needs a time namespace, and that needs root";
        fs::copy_file(ZENSRV, program.path() / "zensrv");
        client.install({locks.path() / "ZENDRA.lock"});
        write_file(logind.path() / "seats" / "seat0", "ACTIVE=3\n");
        write_file(logind.path() / "sessions" / "3", "UID=" + std::to_string(getuid()) + "\nCLASS=user\n");
    }

    void TearDown() override
    {
        if (service_ > 0) {
            kill(service_, SIGTERM);
            waitpid(service_, nullptr, 0);
        }
    }

    // Asks for the status until a report comes back: the service has then finished its
    // start and runs its event loop. False when it ended or never answered.
    bool service_answers()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(service_, nullptr, WNOHANG) == service_) {
                service_ = 0;
                ADD_FAILURE() << "zensrv ended";
                return false;
            }
            if (status.report_comes())
                return true;
        }
        return false;
    }

    void autostart_off()
    {
        write_file(data.path() / "zendra" / "setting.ini", "[common]\r\nautostart=0\r\n");
    }

    // Starts zensrv as if the computer had been running for `uptime` seconds.
    void start_service(long uptime)
    {
        std::vector<std::string> words{"/usr/bin/unshare", "--time", "--boottime",
                                       std::to_string(uptime - boottime_seconds()), "--",
                                       (program.path() / "zensrv").string()};
        std::vector<std::string> environment{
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
                environment.push_back(std::string(name) + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&service_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    }

    OpenTempDir program{"zendra-program"};
    OpenTempDir data{"zendra-data"};
    OpenTempDir logind{"zendra-logind"};
    OpenTempDir locks{"zendra-locks"};
    StandInClient client{program.path()};
    StatusListener status;
    pid_t service_ = 0;
};

TEST_F(LauncherEndToEnd, StartsTheClientDuringItsStartWhenTheComputerHasJustStarted)
{
    start_service(60);
    ASSERT_TRUE(service_answers());
    ASSERT_TRUE(client.wait_for_starts(1)) << "the client was not started";
    auto start = client.starts().at(0);
    EXPECT_EQ(start["args"], "hide");
    EXPECT_EQ(start["cwd"], program.path().string());
}

TEST_F(LauncherEndToEnd, NeverStartsTheClientWithAutostartOff)
{
    autostart_off();
    start_service(60);
    ASSERT_TRUE(service_answers());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(client.starts().empty());
}

TEST_F(LauncherEndToEnd, NeverStartsTheClientWhenTheComputerRunsLongerThanTwoAndAHalfMinutes)
{
    start_service(151);
    ASSERT_TRUE(service_answers());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(client.starts().empty());
}

}  // namespace
}  // namespace zendra
