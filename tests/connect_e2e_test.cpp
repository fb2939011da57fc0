// The join road end to end: the real zensrv, started from a temporary program folder with a
// stand-in edge and adapter switch program next to it, a temporary data folder, and fake
// echo and registration servers on loopback. The test plays the client program on UDP 1302
// and the registration server's keep-alive port 1889. Runs in a network namespace of its
// own (ports 1301, 1302, 1889).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "service/registration.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/zensrv_harness.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::parse_report;
using testing::read_file;
using testing::Report;

const char valid_sess[] = "5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7";
const std::string valid_reply =
    std::string(R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: )") + valid_sess +
    R"(", "IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})";
const char echo_reply[] = R"({"/": {"body": "203.0.113.9\r\n"}})";
constexpr char16_t connecting[] = u"正在连接虚拟网络..";

void touch(const fs::path& path) { std::ofstream(path).close(); }

using testing::base64;

class ConnectEndToEnd : public ::testing::Test {
protected:
    ConnectEndToEnd() : echo(echo_reply), registration(valid_reply) {
        run.put_program("edge2.exe", EDGE_STAND_IN);
        run.put_program("nicswitch.exe", NICSWITCH_STAND_IN);
        ::setenv("ZENDRA_ECHO_SERVER", echo.host_port().c_str(), 1);
        ::setenv("ZENDRA_REGISTRATION_SERVER", registration.host_port().c_str(), 1);
    }

    void start_service() { ASSERT_TRUE(run.start()) << "zensrv never answered"; }
    void command(std::u16string_view name) { run.command(name); }

    Report report_where(const std::function<bool(const Report&)>& accept) {
        auto report = run.report_where(accept);
        if (!report) {
            ADD_FAILURE() << "no such status report";
            return parse_report(u"status|none|||||none|none");
        }
        return *report;
    }
    Report report_in_state(std::u16string_view state) {
        return report_where([&](const Report& r) { return r.state() == state; });
    }

    // Sends "connect" and returns the attempt's first report and its last.
    std::pair<Report, Report> failed_attempt() {
        command(u"connect");
        Report first = report_in_state(u"2");
        Report last = report_where([](const Report& r) { return r.state() != u"2"; });
        return {first, last};
    }

    // The content of a file the edge writes, once it is there.
    std::string wait_for_file(const fs::path& path) {
        for (int i = 0; i < 600 && !fs::exists(path); ++i) std::this_thread::sleep_for(50ms);
        return read_file(path);
    }

    std::string calls() const { return read_file(program_dir / "calls.log"); }

    testing::FakeHttpServer echo;
    testing::FakeHttpServer registration;
    testing::ZensrvRun run;
    const std::u16string& digest = run.digest;
    const fs::path& program_dir = run.program_dir;
};

TEST_F(ConnectEndToEnd, ConnectCommandRegistersStartsTheEdgeAndTheAcknowledgementConnects) {
    start_service();
    command(u"connect");

    Report first = report_in_state(u"2");
    EXPECT_EQ(first.text, u"status|2|0.0.0.0|0.0.0.0||games|正在连接虚拟网络..|");
    // The attempt ends once the edge runs; the edge waits before it acknowledges. (Whether
    // its MAC line came before this report is up to the edge's start-up speed.)
    Report ended = report_in_state(u"0");
    ended.fields.at(4).clear();
    EXPECT_EQ(ended.fields,
              parse_report(u"status|0|10.150.3.7|255.255.255.0||games|正在连接虚拟网络..|").fields)
        << utf16_to_utf8(ended.text);

    // The edge's arguments, exactly as the command line gives them, between the adapter
    // switches.
    const std::string expected_args =
        "[\"-r\", \"-a\", \"static:10.150.3.7\", \"-c\", \"games\", \"-k\", \"" +
        utf16_to_utf8(edge_key(digest)) +
        "\", \"-s\", \"255.255.255.0\", \"-l\", \"198.51.100.2:1888\"]";
    EXPECT_EQ(wait_for_file(program_dir / "edge-args.json"), expected_args);
    EXPECT_EQ(calls().rfind("disableother\n", 0), 0u) << calls();
    EXPECT_NE(calls().find("enableother\n"), std::string::npos) << calls();

    touch(program_dir / "ack-now");
    Report connected = report_in_state(u"1");
    EXPECT_EQ(connected.text,
              u"status|1|10.150.3.7|255.255.255.0|02:00:5E:10:20:30|games|虚拟网络已经连接成功!|");

    // The requests, byte for byte where it matters.
    const auto echo_requests = echo.requests();
    ASSERT_EQ(echo_requests.size(), 1u);
    EXPECT_EQ(echo_requests[0].rfind("GET / HTTP/1.0\r\n", 0), 0u) << echo_requests[0];
    EXPECT_EQ(echo_requests[0].find("Authorization:"), std::string::npos);
    EXPECT_EQ(echo_requests[0].find("Referer:"), std::string::npos);
    auto reg_requests = registration.requests();
    ASSERT_EQ(reg_requests.size(), 1u);
    const std::string hostname = utf16_to_utf8(computer_name());
    const std::string authorization =
        "\r\nAuthorization: Basic " +
        base64("games:" + utf16_to_utf8(registration_password(3405803785u, digest))) + "\r\n";
    EXPECT_EQ(reg_requests[0].rfind("GET /dhcp.php?hostname=" + hostname + " HTTP/1.0\r\n", 0), 0u)
        << reg_requests[0];
    EXPECT_NE(reg_requests[0].find(authorization), std::string::npos) << reg_requests[0];
    EXPECT_EQ(reg_requests[0].find("Referer:"), std::string::npos) << reg_requests[0];

    // The edge's MAC was written back, so the next attempt names it as Referer; that attempt
    // first ends the running edge, which reports the disconnection.
    fs::remove(program_dir / "ack-now");
    fs::remove(program_dir / "edge-args.json");
    command(u"connect");
    Report disconnected = report_in_state(u"0");
    EXPECT_EQ(disconnected.text,
              u"status|0|0.0.0.0|0.0.0.0|02:00:5E:10:20:30|games|虚拟网络连接已经断开!|");
    report_in_state(u"2");
    report_in_state(u"0");
    reg_requests = registration.requests();
    ASSERT_EQ(reg_requests.size(), 2u);
    EXPECT_NE(reg_requests[1].find("\r\nReferer: 02:00:5E:10:20:30\r\n"), std::string::npos)
        << reg_requests[1];
    EXPECT_NE(reg_requests[1].find(authorization), std::string::npos);
    EXPECT_EQ(wait_for_file(program_dir / "edge-args.json"), expected_args);  // a new edge
}

// The supernode answers late: the edge reports it silent, goes on trying and then registers.
// Nothing replaced the edge meanwhile ("connect" switched the automatic connect off), so the
// service reports connected with the address and mask that edge runs with; the error text
// still names the silent supernode.
TEST_F(ConnectEndToEnd, LateAcknowledgementAfterASilentSupernodeReportsTheEdgesAddress) {
    touch(program_dir / "silent-first");
    start_service();
    command(u"connect");
    constexpr char16_t silent[] = u"服务器无响应，请稍后再尝试。";
    Report dropped = report_where([&](const Report& r) { return r.status_text() == silent; });
    EXPECT_EQ(dropped.fields.at(2), u"0.0.0.0");

    touch(program_dir / "ack-now");
    Report connected = report_in_state(u"1");
    EXPECT_EQ(connected.text,
              u"status|1|10.150.3.7|255.255.255.0|02:00:5E:10:20:30|games|"
              u"虚拟网络已经连接成功!|" +
                  std::u16string(silent));
}

TEST_F(ConnectEndToEnd, StaticAddressIsAskedForAndGivenToTheEdge) {
    netset record;
    ASSERT_TRUE(read_net(u"games", record));
    record.staticip = 177603427;     // 10.150.3.99
    record.staticmask = 4294901760;  // 255.255.0.0
    write_net(u"games", record);
    start_service();
    command(u"connect");
    report_in_state(u"2");
    Report ended = report_in_state(u"0");
    EXPECT_EQ(ended.fields.at(2), u"10.150.3.99");
    EXPECT_EQ(ended.fields.at(3), u"255.255.0.0");

    const auto requests = registration.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /dhcp.php?hostname=" + utf16_to_utf8(computer_name()) +
                                    "&staticip=177603427 HTTP/1.0\r\n",
                                0),
              0u)
        << requests[0];
    EXPECT_NE(wait_for_file(program_dir / "edge-args.json")
                  .find("\"static:10.150.3.99\", \"-c\", \"games\""),
              std::string::npos);
    EXPECT_NE(read_file(program_dir / "edge-args.json").find("\"-s\", \"255.255.0.0\""),
              std::string::npos);
}

TEST_F(ConnectEndToEnd, AcknowledgementBeforeTheAttemptEndsMakesItsLastReportsConnected) {
    touch(program_dir / "ack-at-once");
    touch(program_dir / "hold-enable");
    start_service();
    command(u"connect");
    report_in_state(u"2");
    // The edge acknowledges while the adapter switch program still runs.
    Report ack = report_where([](const Report& r) { return r.state() != u"2"; });
    EXPECT_EQ(ack.state(), u"1");
    EXPECT_EQ(ack.status_text(), u"虚拟网络已经连接成功!");
    touch(program_dir / "release-enable");
    // From here on every report, the attempt's last two included, says connected.
    for (int i = 0; i < 2; ++i) {
        auto r = run.next_report(30s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->state(), u"1");
        EXPECT_EQ(r->status_text(), u"虚拟网络已经连接成功!");
    }
}

// Stopped within the minute between two log flushes, the service still leaves the edge's
// output in "edge.log".
TEST_F(ConnectEndToEnd, EdgeOutputIsInTheEdgeLogAfterAStop) {
    touch(program_dir / "ack-at-once");
    start_service();
    command(u"connect");
    report_in_state(u"1");
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_for_exit(30s), 0);
    EXPECT_EQ(read_file(program_dir / "edge.log"),
              "Edge stand-in starting\r\nInterface ready [mac=02:00:5E:10:20:30]\r\n"
              "Received REGISTER_SUPER_ACK from supernode\r\n");
}

TEST_F(ConnectEndToEnd, KeepAliveCarriesTheSessionIdentifierAfterThreeMinutes) {
    testing::UdpReceiver keepalive{1889};
    start_service();
    command(u"connect");
    report_in_state(u"2");
    report_in_state(u"0");
    const auto datagram = keepalive.receive(240s);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(*datagram, valid_sess);
}

struct Row {
    const char* name;
    std::string echo;
    std::string registration;
    std::u16string status_text;
    std::u16string error_text;  // empty: the earlier error text stays
};

const std::u16string unknown = u"未知错误,请稍后重新连接...";
const std::u16string network = u"网络错误,60秒后重试...";
const std::u16string wrong_password = u"网络名或密码错误，请修改密码后再次尝试！";

TEST_F(ConnectEndToEnd, EveryFailedOutcomeReportsItsTextsAndStartsNoEdge) {
    const std::vector<Row> rows = {
        {"public address 0", R"({"/": {"body": "<html>try later</html>"}})", valid_reply,
         connecting, u""},
        {"ERROR empty", echo_reply, R"({"/dhcp.php": {"headers": ["SESS: x"]}})",
         u"服务器错误,请稍后重试...", u"服务器错误,请稍后后重试..."},
        {"ERROR 1", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR: 1"]}})", wrong_password,
         wrong_password},
        {"ERROR 2", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR:2"]}})",
         u"ip地址冲突，请修改您的ip地址后再次尝试！", u"ip地址冲突，请修改您的ip地址后再次尝试！"},
        {"public address 0 keeps the error", R"({"/": {"body": "no address"}})", valid_reply,
         connecting, u""},
        {"ERROR other", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR: 01"]}})", unknown,
         unknown},
        {"invalid reply", echo_reply,
         R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: short", "IPADDR: 177603335", "SN: 3325256706"]}})",
         unknown, unknown},
        {"404", echo_reply, R"({"*": {"status": 404}})", network, network},
        {"401 with ERROR 1", echo_reply,
         R"({"/dhcp.php": {"status": 401, "headers": ["ERROR: 1"]}})", wrong_password,
         wrong_password},
        // Hostile servers: none of these may silence the reports or start an edge.
        {"NETMASK of 40,000 characters", echo_reply,
         R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: )" + std::string(valid_sess) +
             R"(", "IPADDR: 177603335", "NETMASK: )" + std::string(40000, '5') +
             R"(", "SN: 3325256706"]}})",
         unknown, unknown},
        {"registration head cut before NETMASK", echo_reply,
         R"({"/dhcp.php": {"raw": "HTTP/1.0 200 OK\r\nERROR: 0\r\nSESS: )" +
             std::string(valid_sess) + R"(\r\nIPADDR: 177603335\r\nSN: 3325256706\r\n"}})",
         network, network},
        {"registration head of 70,000 bytes", echo_reply,
         R"({"/dhcp.php": {"headers": ["ERROR: 1"], "filler": 70}})", network, network},
        {"echo body of 8 MB", R"({"/": {"body_size": 8000000}})", valid_reply, network, network},
    };
    start_service();
    std::u16string error_before;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        echo.set_replies(row.echo);
        registration.set_replies(row.registration);
        auto [first, last] = failed_attempt();
        EXPECT_EQ(first.state(), u"2");
        EXPECT_EQ(first.status_text(), connecting);
        EXPECT_EQ(last.state(), u"0");
        EXPECT_EQ(last.status_text(), row.status_text);
        EXPECT_EQ(last.error_text(), row.error_text.empty() ? error_before : row.error_text);
        EXPECT_EQ(last.fields.at(2), u"0.0.0.0");
        error_before = last.error_text();
    }
    EXPECT_FALSE(fs::exists(program_dir / "edge-args.json"));
    EXPECT_FALSE(fs::exists(program_dir / "calls.log"));
}

TEST_F(ConnectEndToEnd, RegistrationServerThatNeverAnswersTimesOutAfterThirtySeconds) {
    registration.set_replies(R"({"/dhcp.php": {"stall": 45}})");
    start_service();
    const auto started = std::chrono::steady_clock::now();
    auto [first, last] = failed_attempt();
    EXPECT_EQ(first.state(), u"2");
    EXPECT_EQ(last.state(), u"0");
    EXPECT_EQ(last.status_text(), network);
    EXPECT_EQ(last.error_text(), network);
    // Not a speed check: the attempt waited for the time-out rather than failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 25s);
}

TEST_F(ConnectEndToEnd, NoNetworkToJoinGivesOneReportWhileConnecting) {
    write_current_net(u"");
    start_service();
    command(u"connect");
    Report r = report_in_state(u"2");
    EXPECT_EQ(r.text, u"status|2|0.0.0.0|0.0.0.0|||没有可连接的网络|没有可连接的网络");
    // The attempt is over: the next report, at the latest the periodic one, says so.
    EXPECT_EQ(report_where([](const Report&) { return true; }).state(), u"0");
    EXPECT_TRUE(echo.requests().empty());
}

}  // namespace
}  // namespace zendra
