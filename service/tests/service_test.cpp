// The service object's logic on fake components: timers on a manual clock, a recording UDP
// server and an edge runner that only counts its stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/iniUnit.h"
#include "common/text.h"
#include "service/registration.h"
#include "service/status_report.h"
#include "service/tests/fake_components.h"
#include "service/tests/service_fixture.h"
#include "service/wire.h"
#include "service/zensrvunit.h"

namespace zendra {
namespace {

// Construction alone starts the UDP server and runs only the status and log timers. The other
// three are off but already hold their intervals: 30 s launcher, 20 s automatic connect, 180 s
// keep-alive.
TEST_F(ServiceTest, NewServiceObjectRunsOnlyStatusAndLogTimersWithTheirDesignIntervals) {
    service();
    EXPECT_TRUE(parts.udp->started());
    EXPECT_TRUE(parts.statusTimer->enabled());
    EXPECT_TRUE(parts.log_timer->enabled());
    EXPECT_FALSE(parts.start_timer->enabled());
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(parts.statusTimer->interval(), 10000ms);
    EXPECT_EQ(parts.log_timer->interval(), 60000ms);
    EXPECT_EQ(parts.start_timer->interval(), 30000ms);
    EXPECT_EQ(parts.auto_connect_timer->interval(), 20000ms);
    EXPECT_EQ(parts.keeptimer->interval(), 180000ms);
}

// uptime_ms is the uptime FakeSystem reports; launcher_armed is the expected state of start_timer
// after create.
struct UptimeCase {
    std::uint32_t uptime_ms;
    bool launcher_armed;
};

class UptimeRule : public ServiceTest, public ::testing::WithParamInterface<UptimeCase> {};

// Minutes of uptime rounded half to even must stay below 3.
TEST_P(UptimeRule, ArmsTheLauncherOnlyShortlyAfterSystemStart) {
    // Worked: 150000 ms is 2.5 minutes, which rounds to the even 2 and arms the launcher. 150001
    // ms rounds to 3 and doesn't arm it, and 90000 ms, 1.5 minutes, rounds up to 2.
    system.uptime = GetParam().uptime_ms;
    created_service();
    EXPECT_EQ(parts.start_timer->enabled(), GetParam().launcher_armed);
    // Automatic connect is armed whatever the uptime, since the fixture removes setting.ini.
    EXPECT_TRUE(parts.auto_connect_timer->enabled());
}

INSTANTIATE_TEST_SUITE_P(Table, UptimeRule,
                         ::testing::Values(UptimeCase{0, true}, UptimeCase{89999, true},
                                           UptimeCase{90000, true}, UptimeCase{150000, true},
                                           UptimeCase{150001, false}, UptimeCase{209999, false},
                                           UptimeCase{4294967295u, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(ServiceTest, CreateSetsTheInitialStateAndWorksInTheProgramFolder) {
    // Before the create handler: an attempt took a network's stored MAC, and an edge line,
    // waiting for "edge.log", made the service connected.
    netset record;
    record.mac = u"00:11:22:33:44:55";
    write_net(u"mac only", record);
    service().connect_to(u"mac only");
    line(u"REGISTER_SUPER_ACK");
    // Create must undo a connection and a stored MAC that exist before it, which these asserts
    // establish.
    ASSERT_TRUE(svc->snapshot().connected);
    ASSERT_EQ(svc->snapshot().stored_mac, u"00:11:22:33:44:55");

    created_service();
    // Create changes into the program folder exactly once.
    EXPECT_EQ(system.directories, std::vector<std::u16string>{system.program_directory});
    const auto state = svc->snapshot();
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.virtual_ip, u"0.0.0.0");
    EXPECT_EQ(state.virtual_mask, u"0.0.0.0");
    EXPECT_EQ(state.stored_mac, u"");
    // No line is held any more: the next flush adds nothing to the emptied "edge.log".
    svc->log_timerTimer();
    EXPECT_EQ(edge_log_file(), "");
}

TEST_F(ServiceTest, AutostartOffLeavesLauncherAndAutomaticConnectOff) {
    // Writes autostart=0 under [common] before create reads the settings.
    set_autostart_off();
    created_service();
    EXPECT_FALSE(parts.start_timer->enabled());
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_TRUE(parts.statusTimer->enabled());
    EXPECT_TRUE(parts.log_timer->enabled());
}

TEST_F(ServiceTest, CreateEmptiesTheEdgeLog) {
    auto log = program_dir / "edge.log";
    std::ofstream(log) << "left from the last run\r\n";
    // An existing edge.log is truncated to zero bytes, not removed.
    created_service();
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

TEST_F(ServiceTest, EdgeLogThatCannotBeCreatedEndsCreateBeforeTheTimersAreArmed) {
    std::filesystem::create_directory(program_dir / "edge.log");
    // A folder named edge.log can't be opened as a file, so create throws before it arms the
    // launcher and automatic connect. The status timer runs on from construction.
    EXPECT_THROW(service().ServiceCreate(), Exception);
    EXPECT_FALSE(parts.start_timer->enabled());
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_TRUE(parts.statusTimer->enabled());
}

TEST_F(ServiceTest, FirstStatusReportLeavesTenSecondsAfterCreationThenEveryTenSeconds) {
    set_autostart_off();  // only the status timer runs
    created_service();
    EXPECT_TRUE(reports().empty());
    // The first report needs the full 10,000 ms; 20 s later two more have left, three in all.
    clock.advance(9999ms);
    EXPECT_TRUE(reports().empty());
    clock.advance(1ms);
    ASSERT_EQ(reports(), std::vector<std::u16string>{fresh_report});
    clock.advance(20000ms);
    EXPECT_EQ(reports().size(), 3u);
}

TEST_F(ServiceTest, StatusReportIsUtf16LeWithoutMarkOrTerminator) {
    created_service();
    // Called directly, not by the clock: exactly one datagram of two bytes a code unit, so there
    // is no byte-order mark and no terminating zero.
    svc->statusTimerTimer();
    auto sent = parts.udp->sent();
    ASSERT_EQ(sent.size(), 1u);
    std::u16string text = fresh_report;
    EXPECT_EQ(sent[0].data, utf16le_bytes(text));
    EXPECT_EQ(sent[0].data.size(), 2 * text.size());
}

// The log flush fails once "edge.log" is gone: the error reaches the event log and the
// timer keeps running.
TEST_F(ServiceTest, ErrorEscapingATimerHandlerGoesToTheEventLog) {
    set_autostart_off();
    created_service();
    std::filesystem::remove(program_dir / "edge.log");
    clock.advance(60000ms);
    // One event-log entry per failed flush, and the timer stays enabled, so the next minute logs
    // again.
    EXPECT_EQ(system.logged.size(), 1u);
    EXPECT_TRUE(parts.log_timer->enabled());
    clock.advance(60000ms);
    EXPECT_EQ(system.logged.size(), 2u);
}

// connected and connecting set the state; digit is the character expected at index 7, right after
// the seven units of "status|".
struct DigitCase {
    bool connected;
    bool connecting;
    char16_t digit;
};

class StatusDigit : public ServiceTest, public ::testing::WithParamInterface<DigitCase> {};

// Connected by an edge line; connecting seen in the report of an attempt that finds no
// network, which leaves while the attempt still runs.
TEST_P(StatusDigit, ConnectedComesBeforeConnecting) {
    created_service();
    if (GetParam().connected) line(u"REGISTER_SUPER_ACK");
    forget_sent();
    if (GetParam().connecting) {
        // No network is stored, so the attempt ends at once, but its report leaves while it runs.
        svc->connect_to(u"");
    } else {
        svc->statusTimerTimer();
    }
    ASSERT_EQ(reports().size(), 1u);
    // 0 means idle, 2 connecting and 1 connected; connected wins over connecting.
    EXPECT_EQ(reports()[0][7], GetParam().digit);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusDigit,
                         ::testing::Values(DigitCase{false, false, u'0'},
                                           DigitCase{false, true, u'2'},
                                           DigitCase{true, false, u'1'},
                                           DigitCase{true, true, u'1'}),
                         [](const auto& info) { return std::to_string(info.index); });

// Every field as the service holds it: a network name with "|", a MAC text with a blank.
TEST_F(ServiceTest, StatusReportCarriesEveryFieldUnchanged) {
    created_service();
    // This attempt finds no network; its error text stays in the report after the join below
    // succeeds.
    svc->connect_to(u"nothing here");  // the error text
    join(u"a|b", "167838211", "255.255.255.0");
    // The MAC text is kept as the edge wrote it, leading blank included.
    line(u"[mac= 00:1A:2B:3C:4D:5]");
    line(u"REGISTER_SUPER_ACK");
    forget_sent();
    svc->statusTimerTimer();
    // The "|" inside the network name goes out unchanged, so the report shows a|b between its
    // separators.
    EXPECT_EQ(reports(),
              std::vector<std::u16string>{
                  u"status|1|10.1.2.3|255.255.255.0| 00:1A:2B:3C:4D:5|a|b|虚拟网络已经连接成功!|" +
                  std::u16string(no_network_text)});
}

// Whatever the state holds, the report fits one datagram (65,507 bytes over IPv4): each
// field goes out cut to 4,096 code units, never inside a surrogate pair.
TEST(StatusReportText, AlwaysFitsOneDatagram) {
    const std::u16string long_field(40000, u'x');
    ConnectionState state;
    state.virtual_ip = long_field;
    state.virtual_mask = long_field;
    state.edge_mac = long_field;
    // A surrogate pair sits at units 4095 and 4096, where a cut at 4096 would split it, so this
    // field is cut to 4095 units.
    state.current_net = std::u16string(4095, u'n') + u"\U0001F600" + long_field;
    state.status_text = std::u16string(4096, u's');
    state.error_text = long_field;
    const std::u16string text = status_report_text(state);

    // Worked: 9 + 5 × 4096 + 4095 + 5 separators is 24,589 units, so 49,178 bytes.
    EXPECT_LE(utf16le_bytes(text).size(), 65507u);
    const std::u16string cut(4096, u'x');
    // A status text of exactly 4096 units stays whole.
    EXPECT_EQ(text, u"status|0|" + cut + u"|" + cut + u"|" + cut + u"|" +
                        std::u16string(4095, u'n') + u"|" + std::u16string(4096, u's') + u"|" +
                        cut);
}

TEST_F(ServiceTest, FailedStatusSendIsDiscardedAndReportsGoOn) {
    set_autostart_off();  // only the status timer runs
    created_service();
    // Sends fail for the direct call and for the 10 s tick. Neither throws nor logs, and neither
    // is recorded, so only the 20 s report counts.
    parts.udp->fail_sends(true);
    EXPECT_NO_THROW(svc->statusTimerTimer());
    clock.advance(10000ms);
    parts.udp->fail_sends(false);
    clock.advance(10000ms);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(system.logged.empty());
}

// reports is how many status reports the datagram should bring back.
struct DatagramCase {
    std::u16string text;
    std::u16string sender;
    std::size_t reports;
};

class GetstatusCommand : public ServiceTest, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(GetstatusCommand, IsTakenOnlyInItsExactFormFromLoopback) {
    // Taken only from 127.0.0.1. Blanks, CR LF, quotes around each part and a trailing NUL are
    // removed; both parts must then match exactly, in lower case, with no further part.
    created_service();
    deliver(GetParam().text, GetParam().sender);
    EXPECT_EQ(reports().size(), GetParam().reports) << utf16_to_utf8(GetParam().text);
    // The report is the only datagram sent in answer.
    EXPECT_EQ(parts.udp->sent().size(), GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetstatusCommand,
    ::testing::Values(DatagramCase{u"command|getstatus", u"127.0.0.1", 1},
                      DatagramCase{u" command | getstatus\r\n", u"127.0.0.1", 1},
                      DatagramCase{u"\"command\"|\"getstatus\"", u"127.0.0.1", 1},
                      DatagramCase{std::u16string(u"command|getstatus\0", 18), u"127.0.0.1", 1},
                      DatagramCase{u"command|getstatus", u"127.0.0.2", 0},
                      DatagramCase{u"command|getstatus", u"192.168.1.20", 0},
                      DatagramCase{u"Command|getstatus", u"127.0.0.1", 0},
                      DatagramCase{u"command|GetStatus", u"127.0.0.1", 0},
                      DatagramCase{u"command|getstatus|", u"127.0.0.1", 0},
                      DatagramCase{u"command|getstatus|x", u"127.0.0.1", 0},
                      DatagramCase{u"command", u"127.0.0.1", 0},
                      DatagramCase{u"command|", u"127.0.0.1", 0},
                      DatagramCase{u"\uFEFFcommand|getstatus", u"127.0.0.1", 0},
                      DatagramCase{u"command|other", u"127.0.0.1", 0},
                      DatagramCase{u"", u"127.0.0.1", 0}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ServiceTest, CommandInUtf8IsNotTaken) {
    created_service();
    std::string utf8 = "command|getstatus";
    // Datagrams are read as UTF-16LE, so these 17 UTF-8 bytes don't spell the command, and nothing
    // is sent.
    parts.udp->deliver(std::vector<std::uint8_t>(utf8.begin(), utf8.end()), {u"127.0.0.1", 40000});
    EXPECT_TRUE(parts.udp->sent().empty());
}

TEST_F(ServiceTest, OddLastByteIsIgnored) {
    created_service();
    auto bytes = utf16le_bytes(u"command|getstatus");
    // The 34 bytes before the extra one still decode to the command.
    bytes.push_back(0x41);
    parts.udp->deliver(bytes, {u"127.0.0.1", 40000});
    EXPECT_EQ(reports().size(), 1u);
}

// A registration whose edge could not be started: the keep-alive runs, no edge does.
TEST_F(ServiceTest, DisconnectWithoutEdgeSwitchesTimersOffAndSendsNothing) {
    created_service();
    // The registration is accepted but the edge fails to start, so keep-alive and automatic
    // connect run with no edge.
    parts.runner->cannot_start = true;
    join(u"home", "167772165", "255.0.0.0");
    ASSERT_TRUE(parts.keeptimer->enabled());
    ASSERT_TRUE(parts.auto_connect_timer->enabled());
    ASSERT_FALSE(parts.runner->is_running());
    const int stops_before = parts.runner->stops;
    forget_sent();
    deliver(u"command|disconnect");
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    // Disconnect still stops the runner once more, but with no edge it sends no report.
    EXPECT_EQ(parts.runner->stops, stops_before + 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ServiceTest, DisconnectWithEdgeReportsTheEndOnce) {
    created_service();
    // Starts the fake edge without a join; the edge line then marks the service connected.
    parts.runner->execute();
    line(u"REGISTER_SUPER_ACK");
    forget_sent();
    deliver(u"command|disconnect");
    // One report, with the state reset and empty MAC, network and error fields.
    EXPECT_EQ(reports(),
              std::vector<std::u16string>{u"status|0|0.0.0.0|0.0.0.0|||虚拟网络连接已经断开!|"});
}

// A "connect" handled while an attempt runs (here at the edge's start).
TEST_F(ServiceTest, ConnectDuringAnAttemptSwitchesAutomaticConnectOffAndReturns) {
    created_service();
    bool automatic_connect = true;
    // The last lambda runs inside the attempt when the edge starts. The returned record then tells
    // whether it ran and what was sent, stopped or requested meanwhile.
    const auto command = testing::call_at_edge_start(
        *parts.runner, *parts.udp, [this] { return servers->requests().size(); },
        [&] {
            deliver(u"command|connect");
            automatic_connect = parts.auto_connect_timer->enabled();
        });
    join(u"home", "167772165", "255.0.0.0");
    ASSERT_TRUE(command->ran);
    EXPECT_FALSE(automatic_connect);
    // The connect neither sent a datagram, stopped the edge nor requested an address; it only
    // switched automatic connect off.
    EXPECT_TRUE(command->sent.empty());
    EXPECT_EQ(command->stops, 0);
    EXPECT_EQ(command->echo_requests, 0u);
    EXPECT_EQ(servers->requests().size(), 2u) << "the one attempt's two requests";
}

struct QueryCase {
    bool registered;  // as 10.9.8.7 with the mask 255.255.255.0
    std::u16string sender;
    std::u16string text;
    bool reply;
};

class QueryAlive : public ServiceTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryAlive, RepliesToMembersOfTheVirtualNetworkAndLoopback) {
    created_service();
    if (GetParam().registered) join(u"home", "168364039", "255.255.255.0");  // 10.9.8.7
    forget_sent();
    deliver(GetParam().text, GetParam().sender, 50123);
    auto sent = this->sent();
    if (!GetParam().reply) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].host, GetParam().sender);
    EXPECT_EQ(sent[0].port, 50123);
    // The answer goes back to the sender's host and port: "alive!" followed by the computer name.
    EXPECT_EQ(sent[0].text(), u"alive!" + computer_name());
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueryAlive,
    ::testing::Values(QueryCase{false, u"127.0.0.1", u"query alive", false},
                      QueryCase{true, u"127.0.0.1", u"query alive", true},
                      QueryCase{true, u"10.9.8.20", u"query alive", true},
                      QueryCase{true, u"10.9.9.20", u"query alive", false},
                      QueryCase{true, u"10.9.8.20", u"query alive\r\n", false},
                      QueryCase{true, u"10.9.8.20", std::u16string(u"query alive\0", 12), false},
                      QueryCase{true, u"10.9.8.20", u"\uFEFFquery alive", false},
                      QueryCase{true, u"10.9.8.20", u"Query alive", false},
                      QueryCase{true, u"10.9.8.20", u"query  alive", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ServiceTest, ControllerPausesAndShutsDownByStoppingTheEdge) {
    using platform::ControlOutcome;
    created_service();
    // Pause stops the edge and continue leaves it alone. Shutdown stops it again and ends the
    // service, while stop ends it without another stop, so the count stays at 2.
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::pause), ControlOutcome::done);
    EXPECT_EQ(parts.runner->stops, 1);
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::continue_service),
              ControlOutcome::done);
    EXPECT_EQ(parts.runner->stops, 1);
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::shutdown),
              ControlOutcome::ends_service);
    EXPECT_EQ(parts.runner->stops, 2);
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::stop),
              ControlOutcome::ends_service);
    EXPECT_EQ(parts.runner->stops, 2);
    EXPECT_TRUE(system.logged.empty());
    EXPECT_TRUE(system.logged_under_service.empty());
}

// Logged under the service's name, not the program's; the framework hears of the failed
// pause, so that it reports the service running again, while a failed shutdown still ends it.
TEST_F(ServiceTest, FailedPauseAndShutdownAreLoggedUnderTheServiceName) {
    using platform::ControlOutcome;
    created_service();
    // Each stop now throws; its message, boom, appears in both log lines.
    parts.runner->throw_on_stop = true;
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::pause), ControlOutcome::failed);
    EXPECT_EQ(svc->service_controller(platform::ServiceControl::shutdown),
              ControlOutcome::ends_service);
    // Each line names the control after "Service failed on", then gives the error's message;
    // nothing goes to the program's log.
    EXPECT_EQ(system.logged_under_service,
              (std::vector<std::u16string>{u"Service failed on pause: boom",
                                           u"Service failed on shutdown: boom"}));
    EXPECT_TRUE(system.logged.empty());
    parts.runner->throw_on_stop = false;
}

TEST_F(ServiceTest, DestroyStopsTheEdgeAndReportsItsEnd) {
    // With the edge running, destroy stops it once and sends the disconnected report.
    created_service();
    parts.runner->execute();
    svc->ServiceDestroy();
    EXPECT_EQ(parts.runner->stops, 1);
    EXPECT_EQ(reports(),
              std::vector<std::u16string>{u"status|0|0.0.0.0|0.0.0.0|||虚拟网络连接已经断开!|"});
}

struct SwitchCase {
    // The program name comes first; the flags are the switches expected to be found.
    std::vector<std::u16string> arguments;
    bool install, uninstall, silent;
};

class Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, AreFoundAfterDashOrSlashInAnyCaseAnywhere) {
    // The first argument is skipped, as the last case shows. A switch counts after exactly one "-"
    // or "/", in any case and as a whole word only, and several may appear in any order among
    // other arguments.
    auto found = parse_switches(GetParam().arguments);
    EXPECT_EQ(found.install, GetParam().install);
    EXPECT_EQ(found.uninstall, GetParam().uninstall);
    EXPECT_EQ(found.silent, GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Switches,
    ::testing::Values(SwitchCase{{u"zensrv"}, false, false, false},
                      SwitchCase{{u"zensrv", u"-install"}, true, false, false},
                      SwitchCase{{u"zensrv", u"/INSTALL"}, true, false, false},
                      SwitchCase{{u"zensrv", u"-InStAlL"}, true, false, false},
                      SwitchCase{{u"zensrv", u"x", u"/silent", u"-Uninstall"}, false, true, true},
                      SwitchCase{{u"zensrv", u"-SILENT", u"/install"}, true, false, true},
                      SwitchCase{{u"zensrv", u"install"}, false, false, false},
                      SwitchCase{{u"zensrv", u"--install"}, false, false, false},
                      SwitchCase{{u"zensrv", u"-installx"}, false, false, false},
                      SwitchCase{{u"-install"}, false, false, false}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace zendra
