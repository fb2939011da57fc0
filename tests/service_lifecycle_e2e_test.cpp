// Service controls while the real zensrv is connected: pause, shutdown and stop each end the
// running edge, whose end is reported, while the service thread, the main thread and the
// edge's reading thread all take part. A stand-in edge and adapter switch program, fake echo
// and registration servers on loopback; runs in a network namespace of its own (ports 1301,
// 1302).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/zensrv_harness.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Report;

const std::string registration_reply =
    R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: 5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7", )"
    R"("IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})";
const char echo_reply[] = R"({"/": {"body": "203.0.113.9\r\n"}})";
constexpr char16_t connected_text[] = u"虚拟网络已经连接成功!";
constexpr char16_t ended_text[] = u"虚拟网络连接已经断开!";

class ServiceLifecycle : public ::testing::Test {
protected:
    ServiceLifecycle() : echo(echo_reply), registration(registration_reply) {
        run.put_program("edge2.exe", EDGE_STAND_IN);
        run.put_program("nicswitch.exe", NICSWITCH_STAND_IN);
        ::setenv("ZENDRA_ECHO_SERVER", echo.host_port().c_str(), 1);
        ::setenv("ZENDRA_REGISTRATION_SERVER", registration.host_port().c_str(), 1);
        // The edge acknowledges as soon as it runs.
        std::ofstream(run.program_dir / "ack-at-once").close();
    }

    // Starts the service and connects it through the "connect" command.
    void connect() {
        ASSERT_TRUE(run.start()) << "zensrv never answered";
        run.command(u"connect");
        auto connected = run.report_in_state(u"1");
        ASSERT_TRUE(connected.has_value()) << "never connected";
        EXPECT_EQ(connected->status_text(), connected_text);
        ASSERT_TRUE(edge_runs());
    }

    // The report of the edge's end: state "0", no address, the end's text.
    void expect_end_report() {
        auto ended =
            run.report_where([](const Report& r) { return r.status_text() == ended_text; }, 30s);
        ASSERT_TRUE(ended.has_value()) << "the edge's end was not reported";
        EXPECT_EQ(ended->text, u"status|0|0.0.0.0|0.0.0.0|02:00:5E:10:20:30|games|" +
                                   std::u16string(ended_text) + u"|");
    }

    // Whether a stand-in edge started from the service's program folder is alive.
    bool edge_runs() const {
        const std::string edge = (run.program_dir / "edge2.exe").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string command_line = testing::read_file(entry.path() / "cmdline");
            std::string status = testing::read_file(entry.path() / "stat");
            const bool zombie = status.find(") Z ") != std::string::npos;
            if (!zombie && command_line.find(edge) != std::string::npos) return true;
        }
        return false;
    }

    bool edge_ends_within(std::chrono::milliseconds limit) const {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
            if (!edge_runs()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return !edge_runs();
    }

    testing::FakeHttpServer echo;
    testing::FakeHttpServer registration;
    testing::ZensrvRun run;
};

struct EndingControl {
    const char* name;
    int signal_number;
};

class EndingControls : public ServiceLifecycle,
                       public ::testing::WithParamInterface<EndingControl> {};

// Shutdown stops the edge on the service thread before the program ends; stop leaves it to
// the destruction of the service object once the main loop is over. Either way the edge is
// killed, its end is reported once more, and the program ends.
TEST_P(EndingControls, EndTheConnectedEdgeAndReportItsEnd) {
    connect();
    run.signal(GetParam().signal_number);
    expect_end_report();
    EXPECT_EQ(run.wait_for_exit(30s), 0);
    EXPECT_TRUE(edge_ends_within(10s));
}

INSTANTIATE_TEST_SUITE_P(Table, EndingControls,
                         ::testing::Values(EndingControl{"shutdown", SIGTERM},
                                           EndingControl{"stop", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceLifecycle, PauseEndsTheEdgeButCommandsStillConnect) {
    connect();
    run.signal(SIGUSR1);
    expect_end_report();
    EXPECT_TRUE(edge_ends_within(10s));

    // Paused, the service still takes commands: "connect" starts a new edge.
    run.command(u"connect");
    ASSERT_TRUE(run.report_in_state(u"2").has_value());
    ASSERT_TRUE(run.report_in_state(u"1").has_value());
    EXPECT_TRUE(edge_runs());

    // Continue restarts nothing and stops nothing.
    run.signal(SIGUSR2);
    run.command(u"getstatus");
    auto report = run.report_where([](const Report&) { return true; }, 10s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->state(), u"1");
    EXPECT_TRUE(edge_runs());
    EXPECT_FALSE(run.wait_for_exit(0ms).has_value());
}

}  // namespace
}  // namespace zendra
