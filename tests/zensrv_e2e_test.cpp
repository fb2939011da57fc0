// The real zensrv program, started from a temporary program folder with a temporary data
// folder ("autostart" off, so it neither launches the client nor connects by itself).
// Binds UDP 1301 and 1302: the whole binary runs in a network namespace of its own.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/scoped_env.h"
#include "tests/zensrv_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zendra::utf16_to_utf8;
using zendra::testing::await_first_report;
using zendra::testing::ChildProcess;
using zendra::testing::datagrams_before_fence;
using zendra::testing::from_utf16le;
using zendra::testing::parse_report;
using zendra::testing::read_file;
using zendra::testing::Report;
using zendra::testing::UdpReceiver;
using zendra::testing::utf16le;
using zendra::testing::write_file;

class Zensrv : public ::testing::Test {
protected:
    Zensrv() {
        char pattern[] = "/tmp/zensrv-e2e-XXXXXX";
        root_ = ::mkdtemp(pattern);
        program_dir_ = root_ / "program files";
        fs::create_directories(program_dir_);
        program_ = program_dir_ / "zensrv";
        fs::copy_file(ZENSRV, program_);
        write_file(root_ / "appdata" / "zendra" / "setting.ini", "[common]\r\nautostart=0\r\n");
        unit_dir_ = root_ / "units";
        fs::create_directories(unit_dir_);
        set_systemctl_exit(0);
    }
    ~Zensrv() override { fs::remove_all(root_); }

    // A stand-in service manager that records its arguments, one call a line.
    void set_systemctl_exit(int code) {
        write_file(root_ / "systemctl", "#!/bin/sh\necho \"$*\" >> '" +
                                            (root_ / "systemctl.log").string() + "'\nexit " +
                                            std::to_string(code) + "\n");
        fs::permissions(root_ / "systemctl", fs::perms::owner_all);
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments = {},
                                        const char* output = "run",
                                        std::vector<std::string> more_environment = {}) {
        fs::create_directories(root_ / output);
        std::vector<std::string> environment{
            "ZENDRA_COMMON_APPDATA=" + (root_ / "appdata").string(),
            "ZENDRA_SYSTEMD_UNIT_DIR=" + unit_dir_.string(),
            "ZENDRA_SYSTEMCTL=" + (root_ / "systemctl").string(),
            "ZENDRA_REGISTRATION_SERVER=127.0.0.1:9", "ZENDRA_ECHO_SERVER=127.0.0.1:9"};
        environment.insert(environment.end(), more_environment.begin(), more_environment.end());
        return std::make_unique<ChildProcess>(program_, arguments, environment, root_ / output);
    }

    // Asks for the status until the first report comes: the service is then up.
    static bool wait_until_up(UdpReceiver& status) { return await_first_report(status, status); }

    std::string systemctl_log() { return read_file(root_ / "systemctl.log"); }

    fs::path root_, program_dir_, program_, unit_dir_;
};

// Each "getstatus" is answered at once with the state of that moment, from port 1301. The
// answers are told from the periodic reports (every 10 s, the same text) by their number:
// all three come before the fence, within the moment the service takes for four datagrams,
// in which one periodic report at most can fall. Two answers to each would make six.
TEST_F(Zensrv, AnswersGetstatusWithOneFreshReportFromPort1301) {
    write_file(program_dir_ / "edge.log", "from the last run\r\n");
    UdpReceiver status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    // The answers to the start-up's requests are through once this fence is. With no
    // network to join, its attempt leaves that text in both texts.
    ASSERT_TRUE(datagrams_before_fence(status).has_value());
    EXPECT_EQ(fs::file_size(program_dir_ / "edge.log"), 0u);

    for (int i = 0; i < 3; ++i) status.send_to(1301, utf16le(u"command|getstatus"));
    std::vector<std::uint16_t> from;
    const auto reports = datagrams_before_fence(status, &from);
    ASSERT_TRUE(reports.has_value());
    EXPECT_GE(reports->size(), 3u);
    EXPECT_LE(reports->size(), 4u);
    for (const std::string& report : *reports) {
        EXPECT_EQ(report, utf16le(u"status|0|0.0.0.0|0.0.0.0|||没有可连接的网络|没有可连接的网络"));
    }
    EXPECT_EQ(from, std::vector<std::uint16_t>(reports->size(), 1301));

    service->signal(SIGTERM);
    EXPECT_EQ(service->wait(30s), 0);
}

TEST_F(Zensrv, SecondInstanceCannotBindAndEnds) {
    UdpReceiver status(1302);
    auto first = start({}, "first");
    ASSERT_TRUE(wait_until_up(status));
    auto second = start({}, "second");
    EXPECT_NE(second->wait(30s), 0);
    EXPECT_NE(second->err(), "");
    EXPECT_FALSE(first->wait(0ms).has_value()) << "the first instance must go on running";
    first->signal(SIGINT);
    EXPECT_EQ(first->wait(30s), 0);
}

// Without a virtual address nobody gets "alive!", not even a local asker: a reply would have
// come before the fence that the same socket sends next.
TEST_F(Zensrv, QueryAliveWithoutVirtualAddressGetsNoReply) {
    UdpReceiver status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    status.send_to(1301, utf16le(u"query alive"));
    const auto before = datagrams_before_fence(status);
    ASSERT_TRUE(before.has_value());
    for (const std::string& datagram : *before) {
        EXPECT_TRUE(datagram.starts_with(utf16le(u"status|")))
            << "a reply: " << utf16_to_utf8(from_utf16le(datagram));
    }
}

// Nothing answers these: the fence sent after them comes first. (The periodic report comes
// first 10 s after the start, long after this test.) Had "command|connect|now" been taken
// as a connect, its report would stand in for this fence, and the next fence would end on
// this one's, before the answer to "getstatus".
TEST_F(Zensrv, OversizedAndMalformedDatagramsChangeNothing) {
    UdpReceiver status(1302);
    auto service = start();
    ASSERT_TRUE(wait_until_up(status));
    ASSERT_TRUE(datagrams_before_fence(status).has_value());

    UdpReceiver sender(0);
    // Cut to 8192 bytes this would be a valid command: it must be dropped whole.
    std::string oversized = utf16le(u"command|getstatus");
    oversized.resize(8193, '\0');
    sender.send_to(1301, oversized);
    sender.send_to(1301, "command|getstatus");
    sender.send_to(1301, utf16le(u"command|getstatus|"));
    sender.send_to(1301, utf16le(u"command|connect|now"));
    sender.send_to(1301, utf16le(u"\"command|getstatus"));
    sender.send_to(1301, "\x7C");
    const auto answers = datagrams_before_fence(status);
    ASSERT_TRUE(answers.has_value());
    EXPECT_TRUE(answers->empty());

    status.send_to(1301, utf16le(u"command|getstatus"));
    const auto reports = datagrams_before_fence(status);
    ASSERT_TRUE(reports.has_value());
    ASSERT_FALSE(reports->empty());
    EXPECT_EQ(reports->front(),
              utf16le(u"status|0|0.0.0.0|0.0.0.0|||没有可连接的网络|没有可连接的网络"));
}

TEST_F(Zensrv, InstallWritesAndEnablesTheUnitAndUninstallRemovesIt) {
    auto install = start({"-InStAlL"}, "install");
    ASSERT_EQ(install->wait(60s), 0) << install->err();
    EXPECT_EQ(install->out(), "Service installed successfully\n");
    std::string unit = read_file(unit_dir_ / "zenservice.service");
    EXPECT_NE(unit.find("Description=videdoziv\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program_.string() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("User=root\n"), std::string::npos) << unit;
    // The launcher must find the login manager's sessions, or it would start the client as
    // root.
    EXPECT_NE(unit.find("\nAfter=network.target systemd-logind.service\n"), std::string::npos)
        << unit;
    // The client program started into the user's session must outlive a stop.
    EXPECT_NE(unit.find("\nKillMode=process\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos) << unit;
    EXPECT_EQ(systemctl_log(), "daemon-reload\nenable zenservice.service\n");

    auto uninstall = start({"x", "/silent", "/UNINSTALL"}, "uninstall");
    ASSERT_EQ(uninstall->wait(60s), 0) << uninstall->err();
    EXPECT_EQ(uninstall->out(), "");
    EXPECT_FALSE(fs::exists(unit_dir_ / "zenservice.service"));
    EXPECT_EQ(
        systemctl_log(),
        "daemon-reload\nenable zenservice.service\ndisable zenservice.service\ndaemon-reload\n");
}

// systemd starts the service with an environment of its own: the unit carries the settings
// that installation saw, each as one word read back exactly (systemd's quoting, escapes and
// "%" specifiers), but not the two that steer the installation itself. The program path is
// quoted the same way.
TEST_F(Zensrv, InstallCarriesTheSettingsIntoTheUnit) {
    program_dir_ = root_ / "odd $PATH 100% \"dir\"";
    fs::create_directories(program_dir_);
    program_ = program_dir_ / "zensrv";
    fs::copy_file(ZENSRV, program_);
    auto install = start({"-install"}, "install",
                         {"ZENDRA_LOCK_DIR=/run/a b%c\"d\\e$f\tg",
                          "ZENDRA_LOGIND_DIR=", "ZENDRA_ECHO_SERVER=shadowed.example:1"});
    ASSERT_EQ(install->wait(60s), 0) << install->err();
    const std::string unit = read_file(unit_dir_ / "zenservice.service");
    std::string environment;
    for (std::size_t at = unit.find("Environment="); at != std::string::npos;
         at = unit.find("Environment=", at + 1)) {
        environment += unit.substr(at, unit.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(environment, "Environment=\"ZENDRA_COMMON_APPDATA=" + (root_ / "appdata").string() +
                               "\"\n"
                               "Environment=\"ZENDRA_ECHO_SERVER=127.0.0.1:9\"\n"
                               "Environment=\"ZENDRA_LOCK_DIR=/run/a b%%c\\\"d\\\\e$f\\x09g\"\n"
                               "Environment=\"ZENDRA_REGISTRATION_SERVER=127.0.0.1:9\"\n");
    EXPECT_NE(unit.find("ExecStart=\"" +
                        (root_ / "odd $PATH 100%% \\\"dir\\\"" / "zensrv").string() + "\"\n"),
              std::string::npos)
        << unit;
}

// Started by hand, or where no syslog daemon runs, the event log's entries also reach
// standard error; under systemd, whose journal takes standard error already (it names that
// stream in JOURNAL_STREAM), they go to syslog alone.
TEST_F(Zensrv, EventLogReachesStandardErrorUnlessThatIsTheJournal) {
    UdpReceiver status(1302);
    auto first = start({}, "first");
    ASSERT_TRUE(wait_until_up(status));
    // A second instance cannot bind port 1301 and logs that as an event.
    auto by_hand = start({}, "by-hand");
    EXPECT_NE(by_hand->wait(30s), 0);
    EXPECT_NE(by_hand->err().find("zensrv["), std::string::npos) << by_hand->err();

    fs::create_directories(root_ / "journal");
    write_file(root_ / "journal" / "stderr.txt", "");
    struct stat journal {};
    ASSERT_EQ(::stat((root_ / "journal" / "stderr.txt").c_str(), &journal), 0);
    auto under_systemd = start({}, "journal",
                               {"JOURNAL_STREAM=" + std::to_string(journal.st_dev) + ":" +
                                std::to_string(journal.st_ino)});
    EXPECT_NE(under_systemd->wait(30s), 0);
    EXPECT_NE(under_systemd->err(), "");
    EXPECT_EQ(under_systemd->err().find("zensrv["), std::string::npos) << under_systemd->err();
}

TEST_F(Zensrv, FailedInstallIsReportedEvenWhenSilent) {
    set_systemctl_exit(1);
    auto install = start({"/install", "-SILENT"}, "install");
    EXPECT_EQ(install->wait(60s), 1);
    EXPECT_EQ(install->out(), "");
    EXPECT_NE(install->err().find("Service \"videdoziv\" failed to install with error:"),
              std::string::npos)
        << install->err();
}

TEST_F(Zensrv, InstallWhileTheServiceRunsInstallsNothing) {
    UdpReceiver status(1302);
    auto service = start({}, "service");
    ASSERT_TRUE(wait_until_up(status));
    auto install = start({"-install"}, "install");
    EXPECT_NE(install->wait(30s), 0);
    EXPECT_FALSE(fs::exists(unit_dir_ / "zenservice.service"));
    EXPECT_EQ(systemctl_log(), "");
}

// The settings files are shared with every user, who may put anything in their place. What
// the store refuses (here a "nets.ini" far too large to be one, or a link to a file elsewhere)
// reads as missing, and the service's event log, which reaches standard error here, names
// the file.
TEST_F(Zensrv, RefusedSettingsFileIsNamedInTheEventLog) {
    const fs::path nets = root_ / "appdata" / "zendra" / "nets.ini";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"too large",
         [&] {
             write_file(nets, "");
             fs::resize_file(nets, 8 << 20);
         }},
        {"symbolic link",
         [&] {
             write_file(root_ / "elsewhere.ini", "[common]\r\n");
             fs::create_symlink(root_ / "elsewhere.ini", nets);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(nets);
        c.plant();
        UdpReceiver status(1302);
        auto service = start({}, c.name);
        ASSERT_TRUE(wait_until_up(status));
        // The fence's attempt reads "nets.ini", after which it reports.
        ASSERT_TRUE(datagrams_before_fence(status).has_value());
        EXPECT_NE(service->err().find(nets.string()), std::string::npos) << service->err();
        service->signal(SIGTERM);
        EXPECT_EQ(service->wait(30s), 0);
    }
}

// Paused and continued, the service still answers. The pause is seen to be taken: it ends
// the connected edge, and the service reports that end.
TEST_F(Zensrv, PauseAndContinueKeepTheServiceAnswering) {
    zendra::testing::FakeHttpServer echo(R"({"/": {"body": "203.0.113.9"}})");
    zendra::testing::FakeHttpServer registration(
        R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: 5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7", )"
        R"("IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})");
    // The run's settings go with this test; the others name theirs when they start zensrv.
    zendra::testing::ScopedEnv echo_server("ZENDRA_ECHO_SERVER", echo.host_port());
    zendra::testing::ScopedEnv registration_server("ZENDRA_REGISTRATION_SERVER",
                                                   registration.host_port());
    zendra::testing::ScopedEnv appdata("ZENDRA_COMMON_APPDATA", "");
    zendra::testing::ZensrvRun run;
    run.put_program("edge2.exe", EDGE_STAND_IN);
    run.put_program("nicswitch.exe", NICSWITCH_STAND_IN);
    write_file(run.program_dir / "ack-at-once", "");  // the edge acknowledges as it starts
    ASSERT_TRUE(run.start());
    run.command(u"connect");
    ASSERT_TRUE(run.report_in_state(u"1").has_value()) << "never connected";

    run.signal(SIGUSR1);
    constexpr char16_t ended[] = u"虚拟网络连接已经断开!";
    ASSERT_TRUE(run.report_where([&](const Report& r) { return r.status_text() == ended; }, 60s))
        << "the pause did not end the edge";
    run.signal(SIGUSR2);

    // The answers to "getstatus" come before the fence, with the state after the pause.
    UdpReceiver& status = run.status.socket;
    for (int i = 0; i < 3; ++i) status.send_to(1301, utf16le(u"command|getstatus"));
    const auto reports = datagrams_before_fence(status);
    ASSERT_TRUE(reports.has_value());
    EXPECT_GE(reports->size(), 3u);
    EXPECT_LE(reports->size(), 4u);
    for (const std::string& report : *reports) {
        const Report r = parse_report(from_utf16le(report));
        EXPECT_EQ(r.state(), u"0");
        EXPECT_EQ(r.status_text(), ended);
    }
    EXPECT_FALSE(run.wait_for_exit(0ms).has_value());
}

}  // namespace
