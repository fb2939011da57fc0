// The join road end to end: the real zensrv, started from a temporary program folder with a
// stand-in edge and adapter switch program next to it, a temporary data folder, and fake
// echo and registration servers on loopback. The test plays the client program on UDP 1302
// and the registration server's keep-alive port 1889. Runs in a network namespace of its
// own (ports 1301, 1302, 1889).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "platform/data_folder.h"
#include "service/registration.h"
#include "tests/fakes/fake_http_server.h"

extern char** environ;

namespace zendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char valid_sess[] = "5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7";
const std::string valid_reply = std::string(R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: )") +
                                valid_sess +
                                R"(", "IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})";
const char echo_reply[] = R"({"/": {"body": "203.0.113.9\r\n"}})";
constexpr char16_t connecting[] = u"正在连接虚拟网络..";

std::string read_file(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

void touch(const fs::path& path) { std::ofstream(path).close(); }

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP socket bound to 127.0.0.1 on one port.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(port);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot bind 127.0.0.1:" << port;
    }
    ~UdpReceiver() { close(fd_); }

    // The next datagram within `limit`.
    std::optional<std::string> receive(std::chrono::milliseconds limit) {
        timeval wait{static_cast<time_t>(limit.count() / 1000),
                     static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[9000];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    void send_to(std::uint16_t port, const std::string& bytes) {
        sockaddr_in address = loopback(port);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

private:
    int fd_ = -1;
};

std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string from_utf16le(const std::string& bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    }
    return text;
}

// The eight fields of a status report.
struct Report {
    std::u16string text;
    std::vector<std::u16string> fields;
    const std::u16string& state() const { return fields.at(1); }
    const std::u16string& status_text() const { return fields.at(6); }
    const std::u16string& error_text() const { return fields.at(7); }
};

Report parse_report(const std::u16string& text) {
    Report report{text, {}};
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = text.find(u'|', start);
        report.fields.push_back(text.substr(start, bar - start));
        if (bar == std::u16string::npos) break;
        start = bar + 1;
    }
    return report;
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[group >> 18];
        out += digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

class ConnectEndToEnd : public ::testing::Test {
protected:
    ConnectEndToEnd() : echo(echo_reply), registration(valid_reply) {
        char pattern[] = "/tmp/zensrv-connect-XXXXXX";
        root = mkdtemp(pattern);
        program_dir = root / "program";
        fs::create_directories(program_dir);
        fs::create_directories(root / "appdata");
        fs::copy_file(ZENSRV, program_dir / "zensrv");
        fs::copy_file(EDGE_STAND_IN, program_dir / "edge2.exe");
        fs::copy_file(NICSWITCH_STAND_IN, program_dir / "nicswitch.exe");

        ::setenv("ZENDRA_COMMON_APPDATA", (root / "appdata").c_str(), 1);
        ::setenv("ZENDRA_ECHO_SERVER", echo.host_port().c_str(), 1);
        ::setenv("ZENDRA_REGISTRATION_SERVER", registration.host_port().c_str(), 1);
        // Only commands start attempts here: the automatic connect stays off.
        IniFile(get_data_dir() + platform::path_separator + u"setting.ini")
            .write_bool(u"common", u"autostart", false);
        write_current_net(u"games");
        netset record;
        record.passwd = digest;
        write_net(u"games", record);
    }

    ~ConnectEndToEnd() override {
        stop_service();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void start_service() {
        const std::string program = (program_dir / "zensrv").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // Ready once it answers a "getstatus".
        for (int i = 0; i < 300; ++i) {
            command(u"getstatus");
            if (auto report = status.receive(100ms)) {
                EXPECT_EQ(from_utf16le(*report), u"status|0|0.0.0.0|0.0.0.0||||");
                return;
            }
        }
        FAIL() << "zensrv never answered";
    }

    void stop_service() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    void command(std::u16string_view name) { client.send_to(1301, utf16le(u"command|" + std::u16string(name))); }

    // The next status report that `accept` takes. Reports in between are passed over: the
    // service also reports every 10 s, repeating the state of that moment.
    Report report_where(const std::function<bool(const Report&)>& accept) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto bytes = status.receive(1s);
            if (!bytes) continue;
            Report report = parse_report(from_utf16le(*bytes));
            if (report.fields.size() == 8 && accept(report)) return report;
        }
        ADD_FAILURE() << "no such status report";
        return parse_report(u"status|none|||||none|none");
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

    const std::u16string digest = network_password_digest(u"games", u"secret");
    testing::FakeHttpServer echo;
    testing::FakeHttpServer registration;
    fs::path root;
    fs::path program_dir;
    UdpReceiver status{1302};
    UdpReceiver client{40000};
    pid_t pid = -1;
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
    EXPECT_EQ(ended.fields, parse_report(u"status|0|10.150.3.7|255.255.255.0||games|正在连接虚拟网络..|").fields)
        << utf16_to_utf8(ended.text);

    // The edge's arguments, exactly as the command line gives them, between the adapter
    // switches.
    const std::string expected_args = "[\"-r\", \"-a\", \"static:10.150.3.7\", \"-c\", \"games\", \"-k\", \"" +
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
    EXPECT_EQ(disconnected.text, u"status|0|0.0.0.0|0.0.0.0|02:00:5E:10:20:30|games|虚拟网络连接已经断开!|");
    report_in_state(u"2");
    report_in_state(u"0");
    reg_requests = registration.requests();
    ASSERT_EQ(reg_requests.size(), 2u);
    EXPECT_NE(reg_requests[1].find("\r\nReferer: 02:00:5E:10:20:30\r\n"), std::string::npos)
        << reg_requests[1];
    EXPECT_NE(reg_requests[1].find(authorization), std::string::npos);
    EXPECT_EQ(wait_for_file(program_dir / "edge-args.json"), expected_args);  // a new edge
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
        auto bytes = status.receive(30s);
        ASSERT_TRUE(bytes.has_value());
        Report r = parse_report(from_utf16le(*bytes));
        EXPECT_EQ(r.state(), u"1");
        EXPECT_EQ(r.status_text(), u"虚拟网络已经连接成功!");
    }
}

TEST_F(ConnectEndToEnd, KeepAliveCarriesTheSessionIdentifierAfterThreeMinutes) {
    UdpReceiver keepalive{1889};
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
        {"public address 0", R"({"/": {"body": "<html>try later</html>"}})", valid_reply, connecting, u""},
        {"ERROR empty", echo_reply, R"({"/dhcp.php": {"headers": ["SESS: x"]}})", u"服务器错误,请稍后重试...",
         u"服务器错误,请稍后后重试..."},
        {"ERROR 1", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR: 1"]}})", wrong_password, wrong_password},
        {"ERROR 2", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR:2"]}})",
         u"ip地址冲突，请修改您的ip地址后再次尝试！", u"ip地址冲突，请修改您的ip地址后再次尝试！"},
        {"public address 0 keeps the error", R"({"/": {"body": "no address"}})", valid_reply, connecting, u""},
        {"ERROR other", echo_reply, R"({"/dhcp.php": {"headers": ["ERROR: 01"]}})", unknown, unknown},
        {"invalid reply", echo_reply,
         R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: short", "IPADDR: 177603335", "SN: 3325256706"]}})",
         unknown, unknown},
        {"404", echo_reply, R"({"*": {"status": 404}})", network, network},
        {"401 with ERROR 1", echo_reply, R"({"/dhcp.php": {"status": 401, "headers": ["ERROR: 1"]}})",
         wrong_password, wrong_password},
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
