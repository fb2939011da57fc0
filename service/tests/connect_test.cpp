// The connect attempt on fake timers, a recording UDP server and a recording edge runner,
// with the real HTTP client talking to fake echo and registration servers, and a stand-in
// adapter switch program in a temporary program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/digest.h"
#include "common/errors.h"
#include "common/iniUnit.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "platform/command_line.h"
#include "platform/http_client.h"
#include "service/registration.h"
#include "service/tests/connect_fixture.h"
#include "service/wire.h"

namespace zendra {
namespace {

using namespace std::chrono_literals;

using testing::base64;

// The largest datagram payload over IPv4.
constexpr std::size_t max_udp_payload = 65507;

TEST_F(ConnectTest, ValidReplyStartsTheEdgeWithTheBuiltCommandLineBetweenTheAdapterSwitches) {
    service();
    std::string switched_before_edge;
    // Takes the adapter switch log at the moment the edge is executed, to show which switch call
    // came before it.
    parts->runner->on_execute = [&] { switched_before_edge = adapter_switch_calls(); };
    svc->connect_to(u"");

    EXPECT_EQ(reports(), (std::vector<std::u16string>{
                             u"status|2|0.0.0.0|0.0.0.0||games|正在连接虚拟网络..|",
                             u"status|0|10.150.3.7|255.255.255.0||games|正在连接虚拟网络..|",
                             u"status|0|10.150.3.7|255.255.255.0||games|正在连接虚拟网络..|",
                         }));
    EXPECT_EQ(parts->runner->command_line(), u"edge2.exe -r -a static:10.150.3.7 -c games -k " +
                                                 edge_key(digest) +
                                                 u" -s 255.255.255.0 -l 198.51.100.2:1888");
    EXPECT_TRUE(parts->runner->is_running());
    EXPECT_EQ(switched_before_edge, "disableother\n");
    EXPECT_EQ(adapter_switch_calls(), "disableother\nenableother\n");
    // The service's own time-out reaches the client, even though ShortTimeoutClient sent only 1 s
    // on.
    EXPECT_EQ(http->asked_timeout, 30s);
    const auto state = svc->snapshot();
    EXPECT_FALSE(state.connecting);
    EXPECT_EQ(state.sess_id, valid_sess);
    EXPECT_TRUE(parts->keeptimer->enabled());
}

TEST_F(ConnectTest, RequestsCarryTheRegistrationPasswordHostnameAndStoredMac) {
    netset record = stored_record();
    // The blanks around the MAC are trimmed, which leaves the 17 characters needed for it to go
    // along as Referer.
    record.mac = u" 00:1A:2B:3C:4D:5E ";
    write_net(u"games", record);
    service().connect_to(u"");

    const auto echo_requests = echo.requests();
    ASSERT_EQ(echo_requests.size(), 1u);
    EXPECT_EQ(echo_requests[0].rfind("GET / HTTP/1.0\r\n", 0), 0u) << echo_requests[0];
    EXPECT_EQ(echo_requests[0].find("Authorization"), std::string::npos);
    EXPECT_EQ(echo_requests[0].find("Referer"), std::string::npos);

    const auto reg_requests = registration.requests();
    ASSERT_EQ(reg_requests.size(), 1u);
    const std::string& request = reg_requests[0];
    const std::string hostname = utf16_to_utf8(computer_name());
    EXPECT_EQ(request.rfind("GET /dhcp.php?hostname=" + hostname + " HTTP/1.0\r\n", 0), 0u)
        << request;
    EXPECT_NE(request.find("\r\nReferer: 00:1A:2B:3C:4D:5E\r\n"), std::string::npos) << request;
    EXPECT_NE(
        request.find("\r\nAuthorization: Basic " +
                     base64("games:" + utf16_to_utf8(registration_password(3405803785u, digest))) +
                     "\r\n"),
        std::string::npos)
        << request;
}

TEST_F(ConnectTest, StaticAddressReplacesTheRepliedAddressAndMask) {
    netset record = stored_record();
    record.staticip = 177603427;     // 10.150.3.99
    record.staticmask = 4294901760;  // 255.255.0.0
    write_net(u"games", record);
    service().connect_to(u"");

    const auto requests = registration.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("&staticip=177603427 HTTP/1.0\r\n"), std::string::npos)
        << requests[0];
    EXPECT_EQ(parts->runner->command_line(), u"edge2.exe -r -a static:10.150.3.99 -c games -k " +
                                                 edge_key(digest) +
                                                 u" -s 255.255.0.0 -l 198.51.100.2:1888");
    EXPECT_EQ(svc->snapshot().virtual_ip, u"10.150.3.99");
    EXPECT_EQ(svc->snapshot().virtual_mask, u"255.255.0.0");
}

TEST_F(ConnectTest, EmptyNetmaskMeansAClassCMask) {
    // "NETMASK:" with nothing after the colon gives an empty field.
    registration.set_replies(
        registration_reply({"ERROR: 0", "SESS: " + utf16_to_utf8(valid_sess), "IPADDR: 177603335",
                            "NETMASK:", "SN: 3325256706"}));
    service().connect_to(u"");
    EXPECT_NE(parts->runner->command_line().find(u" -s 255.255.255.0 -l "), std::u16string::npos);
    EXPECT_EQ(svc->snapshot().virtual_mask, u"255.255.255.0");
}

TEST_F(ConnectTest, NameAndMaskWithBlanksOrQuotesStayOneArgumentEachForTheEdge) {
    netset record = stored_record();
    write_net(u"my \"home\" net\\", record);
    registration.set_replies(
        registration_reply({"ERROR: 0", "SESS: " + utf16_to_utf8(valid_sess), "IPADDR: 177603335",
                            "NETMASK: 255.0.0.0 -f -m a\\\\\\\"b", "SN: 3325256706"}));
    service().connect_to(u"my \"home\" net\\");

    const auto arguments = platform::split_command_line(parts->runner->command_line());
    EXPECT_EQ(arguments, (std::vector<std::u16string>{
                             u"edge2.exe", u"-r", u"-a", u"static:10.150.3.7", u"-c",
                             u"my \"home\" net\\", u"-k", edge_key(digest), u"-s",
                             u"255.0.0.0 -f -m a\\\"b", u"-l", u"198.51.100.2:1888"}));
}

// Every way an attempt can end short of an edge, with the texts it leaves and the state
// digits of the reports it sends.
struct Outcome {
    const char* name;
    std::string echo_reply;
    std::string registration_reply;
    std::u16string status_text;
    std::u16string error_text;
    std::u16string report_digits;
    std::u16string sess_id = u"";  // set from an accepted reply before its tests
};

// Lets gtest print a failing row by its name.
void PrintTo(const Outcome& row, std::ostream* out) { *out << row.name; }

class ConnectOutcomeTest : public ConnectTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(ConnectOutcomeTest, LeavesItsTextsAndStartsNoEdge) {
    const Outcome& row = GetParam();
    // The first call fails to find "nothing here", and its error text stays unless the row's
    // attempt replaces it. EchoBodyNoAddress expects exactly that earlier no-network text as its
    // error text.
    service().connect_to(u"nothing here");  // leaves its text as the error text
    forget_reports();
    echo.set_replies(row.echo_reply);
    registration.set_replies(row.registration_reply);
    service().connect_to(u"");

    EXPECT_EQ(report_digits(), row.report_digits);
    for (const std::u16string& report : reports())
        EXPECT_LE(2 * report.size(), max_udp_payload) << "a report that fits no datagram";
    EXPECT_FALSE(parts->runner->is_running());
    EXPECT_EQ(adapter_switch_calls(), "");
    const auto state = svc->snapshot();
    EXPECT_EQ(state.status_text, row.status_text);
    EXPECT_EQ(state.virtual_mask, u"0.0.0.0");
    EXPECT_EQ(state.error_text, row.error_text);
    EXPECT_FALSE(state.connecting);
    EXPECT_EQ(state.sess_id, row.sess_id);
}

const std::string echo_ok = R"({"/": {"body": "203.0.113.9\r\n"}})";
const std::u16string unknown = u"未知错误,请稍后重新连接...";
const std::u16string network = u"网络错误,60秒后重试...";
const std::string valid_fields =
    R"("ERROR: 0", "SESS: 0123456789abcdef0123456789abcdef", "IPADDR: 177603335", "SN: 3325256706")";

// ErrorTwo checks that a lower-case field without a blank is still found. SessionTooShort has 31
// characters, and AddressWithDot fails the digit test. Both are accepted but invalid, so they get
// the unknown texts and keep the session. EchoBodyNoAddress gives no four items;
// EchoBodyNotNumbers gives four that do not convert. RegistrationTimesOut stalls longer than the 1
// s client time-out. Cut heads and oversized heads or bodies fail as transfers, and a
// 40,000-character mask makes the reply invalid.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectOutcomeTest,
    ::testing::Values(
        Outcome{"ErrorEmpty", echo_ok, registration_reply({"SESS: x"}), u"服务器错误,请稍后重试...",
                u"服务器错误,请稍后后重试...", u"20"},
        Outcome{"ErrorOne", echo_ok, registration_reply({"ERROR: 1"}),
                u"网络名或密码错误，请修改密码后再次尝试！",
                u"网络名或密码错误，请修改密码后再次尝试！", u"20"},
        Outcome{"ErrorTwo", echo_ok, registration_reply({"error:2"}),
                u"ip地址冲突，请修改您的ip地址后再次尝试！",
                u"ip地址冲突，请修改您的ip地址后再次尝试！", u"20"},
        Outcome{"ErrorOther", echo_ok, registration_reply({"ERROR: 3"}), unknown, unknown, u"20"},
        Outcome{"SessionTooShort", echo_ok,
                registration_reply({"ERROR: 0", "SESS: 0123456789abcdef0123456789abcde",
                                    "IPADDR: 177603335", "SN: 3325256706"}),
                unknown, unknown, u"20", u"0123456789abcdef0123456789abcde"},
        Outcome{"AddressWithDot", echo_ok,
                registration_reply({"ERROR: 0", "SESS: x", "IPADDR: 10.150.3.7", "SN: 3325256706"}),
                unknown, unknown, u"20", u"x"},
        Outcome{"EchoBodyNoAddress", R"({"/": {"body": "<html>busy</html>"}})",
                registration_reply({}), u"正在连接虚拟网络..", u"没有可连接的网络", u"20"},
        Outcome{"EchoBodyNotNumbers", R"({"/": {"body": "a.b.c.d"}})", registration_reply({}),
                network, network, u"20"},
        Outcome{"RegistrationNotFound", echo_ok, R"({"*": {"status": 404}})", network, network,
                u"20"},
        Outcome{"EchoServerError", R"({"*": {"status": 500}})", registration_reply({}), network,
                network, u"20"},
        Outcome{"UnauthorizedWithErrorOne", echo_ok,
                R"({"/dhcp.php": {"status": 401, "headers": ["ERROR: 1"]}})",
                u"网络名或密码错误，请修改密码后再次尝试！",
                u"网络名或密码错误，请修改密码后再次尝试！", u"20"},
        Outcome{"RegistrationTimesOut", echo_ok, R"({"/dhcp.php": {"stall": 30}})", network,
                network, u"20"},
        // Hostile or broken servers: a reply cut before the blank line that ends its head
        // (here just before NETMASK) or larger than any real one is a failed transfer.
        Outcome{
            "RegistrationHeadCutBeforeNetmask", echo_ok,
            R"({"/dhcp.php": {"raw": "HTTP/1.0 200 OK\r\nERROR: 0\r\nSESS: 0123456789abcdef0123456789abcdef\r\nIPADDR: 177603335\r\nSN: 3325256706\r\n"}})",
            network, network, u"20"},
        Outcome{"RegistrationHeadTooLarge", echo_ok,
                R"({"/dhcp.php": {"headers": [)" + valid_fields + R"(], "filler": 70}})", network,
                network, u"20"},
        Outcome{"EchoHeadCut",
                R"({"/": {"raw": "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"}})",
                registration_reply({}), network, network, u"20"},
        Outcome{"EchoBodyTooLarge", R"({"/": {"body_size": 2000000}})", registration_reply({}),
                network, network, u"20"},
        // No mask: it would go to the edge and into every status report.
        Outcome{"NetmaskTooLong", echo_ok,
                registration_reply({"ERROR: 0", "SESS: 0123456789abcdef0123456789abcdef",
                                    "IPADDR: 177603335", "NETMASK: " + std::string(40000, '2'),
                                    "SN: 3325256706"}),
                unknown, unknown, u"20", u"0123456789abcdef0123456789abcdef"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty IPADDR or SN passes the digit test, and so does one of 2^63 or more; each then
// fails to convert. The attempt drops the registration whole, whichever value failed: no
// address, mask, session or keep-alive of a registration without an edge stays behind.
TEST_F(ConnectTest, AValueThatDoesNotConvertDropsTheRegistrationWhole) {
    struct Case {
        const char* ipaddr;
        const char* sn;
    };
    // Each field is tried empty and at 2^63. Both pass is_digits, and decimal_to_dotted raises for
    // both.
    for (const Case& c : {Case{"", "3325256706"}, Case{"9223372036854775808", "3325256706"},
                          Case{"177603335", ""}, Case{"177603335", "9223372036854775808"}}) {
        SCOPED_TRACE(std::string("IPADDR:") + c.ipaddr + " SN:" + c.sn);
        // A new service for each case, so that no state or report of the previous case carries
        // over.
        reset_service();
        registration.set_replies(registration_reply(
            {"ERROR: 0", "SESS: " + utf16_to_utf8(valid_sess), std::string("IPADDR:") + c.ipaddr,
             "NETMASK: 255.255.0.0", std::string("SN:") + c.sn}));
        service().connect_to(u"");
        EXPECT_EQ(report_digits(), u"20");
        // The final report has zero addresses and the network-error text in both text fields.
        EXPECT_EQ(reports().back(), u"status|0|0.0.0.0|0.0.0.0||games|" + network + u"|" + network);
        EXPECT_FALSE(parts->runner->is_running());
        EXPECT_FALSE(parts->keeptimer->enabled());
        const auto state = svc->snapshot();
        EXPECT_EQ(state.status_text, network);
        EXPECT_EQ(state.virtual_mask, u"0.0.0.0");
        EXPECT_EQ(state.virtual_ip, u"0.0.0.0");
        EXPECT_EQ(state.sess_id, u"") << "the registration is dropped whole";
    }
}

TEST_F(ConnectTest, NothingToJoinSendsOneReportWhileStillConnectingAndWritesNothing) {
    struct Case {
        std::u16string current;
        bool with_passwd;
    };
    // No current network, a current network whose record has no digest, and a current name with no
    // section of its own.
    for (const Case& c : {Case{u"", true}, Case{u"games", false}, Case{u"nosection", true}}) {
        SCOPED_TRACE(utf16_to_utf8(c.current));
        write_current_net(c.current);
        netset record = stored_record();
        if (!c.with_passwd) record.passwd.clear();
        write_net(u"games", record);
        const std::string before = nets_ini();
        reset_service();
        service().connect_to(u"");

        // A single state-2 report with the no-network text in both fields; no state-0 report
        // follows.
        EXPECT_EQ(reports(), std::vector<std::u16string>{u"status|2|0.0.0.0|0.0.0.0||" + c.current +
                                                         u"|没有可连接的网络|没有可连接的网络"});
        EXPECT_EQ(nets_ini(), before);
        EXPECT_TRUE(echo.requests().empty());
        EXPECT_FALSE(parts->runner->is_running());
        EXPECT_FALSE(svc->snapshot().connecting);
    }
}

TEST_F(ConnectTest, EveryAttemptWithADigestStampsItsConnectTimeEvenWhenTheEchoServerIsDown) {
    // A refused connection makes the echo request fail.
    testing::set_environment("ZENDRA_ECHO_SERVER", u"127.0.0.1:1");  // nothing listens on port 1
    netset before;
    ASSERT_TRUE(read_net(u"games", before));
    ASSERT_EQ(before.connecttime, 0.0);
    service().connect_to(u"");

    netset after;
    ASSERT_TRUE(read_net(u"games", after));
    EXPECT_GT(after.connecttime, 40000.0);  // some day after 2009
    // Only the connect time changes: the digest and join time are written back as they were.
    EXPECT_EQ(after.passwd, before.passwd);
    EXPECT_EQ(after.jointime, before.jointime);
    EXPECT_EQ(svc->snapshot().status_text, network);
}

TEST_F(ConnectTest, NamedNetworkIsJoinedWithoutChangingTheCurrentOne) {
    netset other = stored_record();
    other.passwd = network_password_digest(u"chess", u"pw");
    write_net(u"chess", other);
    service().connect_to(u"chess");

    // The file's current network stays "games" while the state's current_net becomes "chess".
    EXPECT_EQ(read_current_net(), u"games");
    EXPECT_NE(parts->runner->command_line().find(u" -c chess -k " + edge_key(other.passwd)),
              std::u16string::npos);
    EXPECT_EQ(svc->snapshot().current_net, u"chess");
}

// The second attempt here starts while the first one starts its edge.
TEST_F(ConnectTest, AnAttemptAlreadyRunningMakesTheSecondReturnAtOnce) {
    service();
    // The nested call runs while the first attempt is starting its edge.
    const auto second = at_edge_start([this] { svc->connect_to(u""); });
    svc->connect_to(u"");
    ASSERT_TRUE(second->ran);
    // It sent nothing, stopped no edge and made no echo request.
    EXPECT_TRUE(second->sent.empty());
    EXPECT_EQ(second->stops, 0);
    EXPECT_EQ(second->echo_requests, 0u);
}

TEST_F(ConnectTest, RunningEdgeIsStoppedAndReportedBeforeTheAttemptBegins) {
    service().connect_to(u"");
    ASSERT_TRUE(parts->runner->is_running());
    // Feeds the edge's output handler the line that the first test's state-0 reports stand for.
    svc->DosCommand1NewLine(u"REGISTER_SUPER_ACK", platform::OutputType::otEntireLine);
    const std::size_t before = reports().size();
    const int stops_before = parts->runner->stops;
    svc->connect_to(u"");

    const auto all = reports();
    // The stop report and the new attempt's connecting report come first, then the new attempt's
    // two reports.
    ASSERT_EQ(all.size(), before + 4);
    EXPECT_EQ(all[before], u"status|0|0.0.0.0|0.0.0.0||games|虚拟网络连接已经断开!|");
    EXPECT_EQ(all[before + 1], u"status|2|0.0.0.0|0.0.0.0||games|正在连接虚拟网络..|");
    EXPECT_EQ(parts->runner->stops, stops_before + 1);
    EXPECT_TRUE(parts->runner->is_running());
}

// The MAC address the last edge printed is in "nets.ini" before the next attempt reads the
// network's section: the registration request names it, and the attempt's own write of the
// section keeps it. Here the write-back starts only once someone waits for it, so an attempt
// that did not wait would read the section without it.
TEST_F(ConnectTest, NextAttemptWaitsForTheMacWriteBackOfTheEdgeBefore) {
    // A settle time this long keeps the write-back from starting unless something waits for it.
    design.mac_write_back_settle_time = std::chrono::hours(24);
    service().connect_to(u"");
    svc->DosCommand1NewLine(u"[mac=0A:1B:2C:3D:4E:5F]", platform::OutputType::otEntireLine);
    svc->connect_to(u"");

    const auto requests = registration.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("\r\nReferer: 0A:1B:2C:3D:4E:5F\r\n"), std::string::npos)
        << requests[1];
    netset record;
    ASSERT_TRUE(read_net(u"games", record));
    EXPECT_EQ(record.mac, u"0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(svc->snapshot().stored_mac, u"0A:1B:2C:3D:4E:5F");
}

TEST_F(ConnectTest, MissingAdapterSwitchProgramDoesNotKeepTheEdgeFromStarting) {
    std::filesystem::remove(program_dir / "nicswitch.exe");
    service().connect_to(u"");
    EXPECT_TRUE(parts->runner->is_running());
    // The missing switch program changes nothing that the reports show: connecting, then 0 twice.
    EXPECT_EQ(report_digits(), u"200");
}

TEST_F(ConnectTest, SettingsFailureReachesTheCallerWithTheAttemptEnded) {
    // A folder where "nets.ini" should be: it can be neither read as a file nor replaced.
    const auto nets =
        std::filesystem::path(std::getenv("ZENDRA_COMMON_APPDATA")) / "zendra" / "nets.ini";
    std::filesystem::remove(nets);
    // The subfolder keeps the planted folder from being removed the way an empty folder could be.
    std::filesystem::create_directory(nets);
    std::filesystem::create_directory(nets / "keep");
    EXPECT_ANY_THROW(service().connect_to(u""));
    std::filesystem::remove_all(nets);
    // The attempt is marked as ended even though the failure left connect_to.
    EXPECT_FALSE(svc->snapshot().connecting);
}

// The listener drops a failure of "connect" without a word, so the event log must say it:
// once for each distinct failure however often the client asks, and again when it comes
// back after an attempt got past it.
TEST_F(ConnectTest, ASettingsFailureOfTheConnectCommandIsLoggedOncePerDistinctFailure) {
    service();
    const auto nets =
        std::filesystem::path(std::getenv("ZENDRA_COMMON_APPDATA")) / "zendra" / "nets.ini";
    auto connect = [this] {
        // The datagram arrives as UTF-16LE from a loopback client, and goes through the listener
        // rather than connect_to.
        parts->udp->deliver(utf16le_bytes(u"command|connect"), {u"127.0.0.1", 40000});
    };
    auto plant_folder = [&] {
        std::filesystem::remove(nets);
        std::filesystem::create_directory(nets);
    };

    plant_folder();
    // Three failures with the same cause give one log entry, and that entry names the path.
    for (int i = 0; i < 3; ++i) EXPECT_ANY_THROW(connect());
    ASSERT_EQ(system.logged.size(), 1u);
    EXPECT_NE(system.logged[0].find(nets.u16string()), std::u16string::npos)
        << utf16_to_utf8(system.logged[0]);
    EXPECT_TRUE(reports().empty()) << "the state and the reports are as without the log";

    std::filesystem::remove(nets);
    write_net(u"games", stored_record());
    // "ten" cannot be read as an integer, so a ConvertError, a second distinct failure, is logged
    // once.
    IniFile(nets_ini_path()).write_string(u"games", u"staticip", u"ten");
    for (int i = 0; i < 3; ++i) EXPECT_THROW(connect(), ConvertError);
    ASSERT_EQ(system.logged.size(), 2u);
    EXPECT_EQ(system.logged[1], u"'ten' is not a valid integer value");

    write_net(u"games", stored_record());
    // An attempt that gets past the failures; afterwards the first failure is logged again as if
    // new.
    connect();
    EXPECT_TRUE(parts->runner->is_running());
    plant_folder();
    EXPECT_ANY_THROW(connect());
    EXPECT_ANY_THROW(connect());
    ASSERT_EQ(system.logged.size(), 3u);
    EXPECT_EQ(system.logged[2], system.logged[0]);
    std::filesystem::remove(nets);
}

TEST_F(ConnectTest, UnreadableSectionFailsAfterTheNetworkWasNamedButBeforeItsMacWasTaken) {
    netset chess = stored_record();
    chess.mac = u"00:1A:2B:3C:4D:5E";
    write_net(u"chess", chess);
    // The chess section cannot be read past its staticip.
    IniFile(nets_ini_path()).write_string(u"chess", u"staticip", u"ten");
    // An earlier attempt, on a network without a digest, took its stored MAC.
    netset earlier;
    earlier.mac = u"earlier mac";
    write_net(u"mac only", earlier);
    // "mac only" has no digest, so this attempt only takes the stored MAC and starts no edge.
    service().connect_to(u"mac only");
    forget_reports();
    EXPECT_THROW(svc->connect_to(u"chess"), ConvertError);

    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(echo.requests().empty());
    const auto state = svc->snapshot();
    // The current network was already named "chess" when the read failed, but the earlier stored
    // MAC was not replaced.
    EXPECT_EQ(state.current_net, u"chess");
    EXPECT_EQ(state.stored_mac, u"earlier mac");
    EXPECT_FALSE(state.connecting);
}

}  // namespace
}  // namespace zendra
