// zensrv.exe as a real Windows service under wine, end to end, as a user's computer runs it:
// installed with "/install /silent", started with "net start", paused and continued through
// the service control manager, stopped; the test plays the client program on UDP 1302 and
// the registration server's keep-alive port 1889, with fake echo and registration servers
// and Windows stand-ins for the edge, the adapter switch program and the client program.
//
// Runs under scripts/wine-netns.sh: a network namespace, a wineserver and a wine prefix of
// its own, a computer that started seconds ago, and the servers' addresses in the system's
// environment, where the service finds them.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "platform/windows/winsock.h"
#include "service/registration.h"
#include "service/wire.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_files.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::wait_for_file;

// The service under wine takes its time: every wait here allows a minute.
constexpr auto patience = 1min;

// The addresses scripts/wine-netns.sh put into the system's environment for this test.
constexpr int echo_port = 18001;
constexpr int registration_port = 18002;

const char valid_sess[] = "5f2b9c0d8e7a41b3a6c4d2e1f0a9b8c7";
const std::string valid_reply =
    std::string(R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: )") + valid_sess +
    R"(", "IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})";
const char echo_reply[] = R"({"/": {"body": "203.0.113.9\r\n"}})";

// A program run to its end (at most a minute) with its standard output and error on one pipe.
struct Ran {
    DWORD exit_code = STILL_ACTIVE;
    std::string output;
};

// `meanwhile` is called with the program's process id once it has started, before the wait
// for its end.
Ran run(std::wstring command_line, const std::function<void(DWORD process_id)>& meanwhile = {}) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    CreatePipe(&read_end, &write_end, &inheritable, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    Ran ran;
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        ADD_FAILURE() << "cannot start "
                      << utf16_to_utf8(std::u16string(command_line.begin(), command_line.end()));
        return ran;
    }
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            ran.output.append(buffer, got);
    });
    if (meanwhile) meanwhile(process.dwProcessId);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after a minute: " << ran.output;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &ran.exit_code);
    reader.join();
    CloseHandle(read_end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ran;
}

// The text of the message box that process `process_id` shows under the program's name
// ("zensrv"), read once the box is open; the box is then closed with its OK button. Empty
// when no box opens within the patience.
std::u16string close_message_box(DWORD process_id) {
    HWND box = nullptr;
    testing::eventually(
        [&] {
            box = nullptr;
            while ((box = FindWindowExW(nullptr, box, L"#32770", L"zensrv")) != nullptr) {
                DWORD owner = 0;
                GetWindowThreadProcessId(box, &owner);
                if (owner == process_id) return true;
            }
            return false;
        },
        patience);
    if (box == nullptr) return {};
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return std::u16string(text, text + wcslen(text));
}

// The processes running a program file of this name.
std::vector<DWORD> processes_named(const std::wstring& name) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

void kill_all(const std::wstring& name) {
    for (DWORD id : processes_named(name)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr) continue;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

// One UDP socket on a fixed local port of the namespace.
class UdpPort {
public:
    explicit UdpPort(std::uint16_t port) {
        EXPECT_NO_THROW(platform::windows::start_winsock());
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0)
            << "port " << port << ": " << WSAGetLastError();
    }
    ~UdpPort() { closesocket(socket_); }
    UdpPort(const UdpPort&) = delete;
    UdpPort& operator=(const UdpPort&) = delete;

    void send_to_service(std::u16string_view text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(1301);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto bytes = utf16le_bytes(text);
        sendto(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
               0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    struct Datagram {
        std::vector<std::uint8_t> data;
        std::uint16_t from_port = 0;
        std::u16string text() const { return utf16le_text(data); }
    };

    // The datagrams that have arrived by now, without waiting for more.
    std::vector<Datagram> arrived() {
        std::vector<Datagram> datagrams;
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval now{};
            if (select(0, &readable, nullptr, nullptr, &now) != 1) return datagrams;
            char buffer[9000];
            sockaddr_in from{};
            int from_size = sizeof from;
            const int got = recvfrom(socket_, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got < 0) return datagrams;
            datagrams.push_back(
                {std::vector<std::uint8_t>(buffer, buffer + got), ntohs(from.sin_port)});
        }
    }

    std::optional<Datagram> receive(std::chrono::milliseconds limit) {
        const DWORD timeout = static_cast<DWORD>(limit.count());
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
        char buffer[9000];
        sockaddr_in from{};
        int from_size = sizeof from;
        const int got = recvfrom(socket_, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) return std::nullopt;
        return Datagram{std::vector<std::uint8_t>(buffer, buffer + got), ntohs(from.sin_port)};
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// The service as the service control manager knows it.
class ServiceManager {
public:
    ServiceManager() : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~ServiceManager() { CloseServiceHandle(manager_); }
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    bool installed() const {
        SC_HANDLE service = OpenServiceW(manager_, L"zenservice", SERVICE_QUERY_STATUS);
        if (service == nullptr) return false;
        CloseServiceHandle(service);
        return true;
    }

    DWORD state() const {
        SERVICE_STATUS status{};
        SC_HANDLE service = OpenServiceW(manager_, L"zenservice", SERVICE_QUERY_STATUS);
        if (service == nullptr) return 0;
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
        return status.dwCurrentState;
    }

    bool wait_for_state(DWORD wanted) const {
        return testing::eventually([&] { return state() == wanted; }, patience);
    }

    bool control(DWORD code) const {
        SERVICE_STATUS status{};
        SC_HANDLE service = OpenServiceW(manager_, L"zenservice", SERVICE_ALL_ACCESS);
        const bool done = service != nullptr && ControlService(service, code, &status);
        CloseServiceHandle(service);
        return done;
    }

    std::wstring binary_path() const {
        SC_HANDLE service = OpenServiceW(manager_, L"zenservice", SERVICE_QUERY_CONFIG);
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<char> buffer(needed);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        const bool read = QueryServiceConfigW(service, config, needed, &needed);
        CloseServiceHandle(service);
        return read ? config->lpBinaryPathName : L"";
    }

private:
    SC_HANDLE manager_;
};

struct Report {
    std::u16string text;
    std::u16string state() const { return text.size() > 7 ? text.substr(7, 1) : u""; }
};

class WindowsService : public ::testing::Test {
protected:
    WindowsService() {
        std::error_code ignored;
        fs::remove_all(program_dir, ignored);
        fs::create_directories(program_dir);
        fs::copy_file(ZENSRV, program_dir / "zensrv.exe");
        fs::copy_file(EDGE_STAND_IN, program_dir / "edge2.exe");
        fs::copy_file(NICSWITCH_STAND_IN, program_dir / "nicswitch.exe");
        fs::copy_file(CLIENT_STAND_IN, program_dir / "zendra.exe");
        fs::remove_all(fs::path(get_data_dir()), ignored);
    }

    ~WindowsService() override {
        if (manager.installed()) {
            if (manager.state() != SERVICE_STOPPED) run(L"net.exe stop zenservice");
            run(zensrv() + L" /uninstall /silent");
        }
        kill_all(L"edge2.exe");
        kill_all(L"zendra.exe");
    }

    // The network "games" with the password "secret" is stored and current; automatic
    // connect stays off unless asked for.
    void store_games(bool autostart = false) {
        IniFile(get_data_dir() + u"\\setting.ini").write_bool(u"common", u"autostart", autostart);
        write_current_net(u"games");
        netset record;
        record.passwd = digest;
        write_net(u"games", record);
    }

    std::wstring zensrv() const { return L"\"" + (program_dir / "zensrv.exe").wstring() + L"\""; }

    void install_and_start() {
        const Ran installed = run(zensrv() + L" /install /silent");
        ASSERT_EQ(installed.exit_code, 0u) << installed.output;
        const Ran started = run(L"net.exe start zenservice");
        ASSERT_EQ(started.exit_code, 0u) << started.output;
        ASSERT_TRUE(manager.wait_for_state(SERVICE_RUNNING));
    }

    // The next status report that `accept` takes; earlier ones and other datagrams are passed.
    std::optional<Report> report_where(const std::function<bool(const Report&)>& accept) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto datagram = client.receive(1000ms);
            if (!datagram) continue;
            const Report report{datagram->text()};
            if (report.text.rfind(u"status|", 0) == 0 && accept(report)) return report;
        }
        return std::nullopt;
    }

    // The next answer to "query alive"; status reports meanwhile are passed.
    std::u16string alive_reply() {
        for (int i = 0; i < 60; ++i) {
            auto datagram = client.receive(1000ms);
            if (datagram && datagram->text().rfind(u"alive!", 0) == 0) return datagram->text();
        }
        ADD_FAILURE() << "no answer to query alive";
        return {};
    }

    Report report_in_state(std::u16string_view state) {
        auto report = report_where([&](const Report& r) { return r.state() == state; });
        if (!report) {
            ADD_FAILURE() << "no status report in state " << utf16_to_utf8(state);
            return {};
        }
        return *report;
    }

    // A status report on demand, sent again until the service's socket takes it.
    Report status_on_request() {
        for (int i = 0; i < 30; ++i) {
            client.send_to_service(u"command|getstatus");
            if (auto datagram = client.receive(2000ms)) return {datagram->text()};
        }
        ADD_FAILURE() << "no answer to getstatus";
        return {};
    }

    std::string calls() const { return read_file(program_dir / "calls.log"); }

    const fs::path program_dir = "C:\\zendra";
    const std::u16string digest = network_password_digest(u"games", u"secret");
    ServiceManager manager;
    testing::FakeHttpServer echo{echo_reply, echo_port};
    testing::FakeHttpServer registration{valid_reply, registration_port};
    UdpPort client{1302};
};

TEST_F(WindowsService, StatusReportAnswersGetstatusAndComesEveryTenSecondsFromPort1301) {
    store_games();
    install_and_start();
    EXPECT_EQ(status_on_request().text, u"status|0|0.0.0.0|0.0.0.0||||");
    auto periodic = client.receive(30s);
    ASSERT_TRUE(periodic);
    EXPECT_EQ(periodic->from_port, 1301);
    EXPECT_EQ(periodic->text(), u"status|0|0.0.0.0|0.0.0.0||||");
}

TEST_F(WindowsService, JoinRoadConnectsAnswersQueryAliveAndPauseKillsTheEdge) {
    store_games();
    install_and_start();
    status_on_request();
    client.send_to_service(u"command|connect");
    EXPECT_EQ(report_in_state(u"2").text, u"status|2|0.0.0.0|0.0.0.0||games|正在连接虚拟网络..|");
    ASSERT_TRUE(wait_for_file(program_dir / "edge-args.json", patience));
    EXPECT_EQ(read_file(program_dir / "edge-args.json"),
              "[\"-r\", \"-a\", \"static:10.150.3.7\", \"-c\", \"games\", \"-k\", \"" +
                  utf16_to_utf8(edge_key(digest)) +
                  "\", \"-s\", \"255.255.255.0\", \"-l\", \"198.51.100.2:1888\"]");
    // The edge starts between the two adapter switches (its own start may come after the
    // second one).
    EXPECT_EQ(calls().rfind("disableother\n", 0), 0u) << calls();

    testing::write_file(program_dir / "ack-now", "");
    EXPECT_EQ(report_in_state(u"1").text,
              u"status|1|10.150.3.7|255.255.255.0|02:00:5E:10:20:30|games|虚拟网络已经连接成功!|");
    // The second switch runs once the edge's start has returned, on the service's main
    // thread, while the edge's acknowledgement is reported from its reading thread: it may
    // come after the report.
    EXPECT_TRUE(testing::eventually(
        [&] { return calls().find("enableother\n") != std::string::npos; }, patience))
        << calls();
    EXPECT_NE(calls().find("edge\n"), std::string::npos) << calls();

    // The registration request carries the computer's name and the credentials.
    const auto requests = registration.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind(
                  "GET /dhcp.php?hostname=" + utf16_to_utf8(computer_name()) + " HTTP/1.0\r\n", 0),
              0u)
        << requests[0];
    EXPECT_NE(requests[0].find("\r\nAuthorization: Basic " +
                               testing::base64("games:" + utf16_to_utf8(registration_password(
                                                              3405803785u, digest))) +
                               "\r\n"),
              std::string::npos)
        << requests[0];

    // "query alive" from loopback is answered with the computer's name.
    client.send_to_service(u"query alive");
    EXPECT_EQ(alive_reply(), u"alive!" + computer_name());

    // Pause while connected: the edge is killed and its end reported, the service paused.
    ASSERT_FALSE(processes_named(L"edge2.exe").empty());
    ASSERT_TRUE(manager.control(SERVICE_CONTROL_PAUSE));
    EXPECT_EQ(report_in_state(u"0").text,
              u"status|0|0.0.0.0|0.0.0.0|02:00:5E:10:20:30|games|虚拟网络连接已经断开!|");
    EXPECT_TRUE(manager.wait_for_state(SERVICE_PAUSED));
    EXPECT_TRUE(processes_named(L"edge2.exe").empty());

    // Continue: running again, and nothing restarted.
    ASSERT_TRUE(manager.control(SERVICE_CONTROL_CONTINUE));
    EXPECT_TRUE(manager.wait_for_state(SERVICE_RUNNING));
    EXPECT_EQ(status_on_request().state(), u"0");
    EXPECT_TRUE(processes_named(L"edge2.exe").empty());

    // Stop: the service manager sees it stopped.
    const Ran stopped = run(L"net.exe stop zenservice");
    EXPECT_EQ(stopped.exit_code, 0u) << stopped.output;
    EXPECT_TRUE(manager.wait_for_state(SERVICE_STOPPED));
    // The edge's lines still held for the next log flush are written as the service ends.
    EXPECT_TRUE(testing::eventually(
        [&] {
            return read_file(program_dir / "edge.log")
                       .find("REGISTER_SUPER_ACK from supernode\r\n") != std::string::npos;
        },
        patience));
}

TEST_F(WindowsService, RefusedRegistrationLeavesItsTextsAndStartsNoEdge) {
    registration.set_replies(R"({"/dhcp.php": {"headers": ["ERROR: 1"]}})");
    store_games();
    install_and_start();
    status_on_request();
    client.send_to_service(u"command|connect");
    report_in_state(u"2");
    const auto last = report_where([](const Report& r) { return r.state() != u"2"; });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text,
              u"status|0|0.0.0.0|0.0.0.0||games|网络名或密码错误，请修改密码后再次尝试！|"
              u"网络名或密码错误，请修改密码后再次尝试！");
    EXPECT_EQ(calls().find("edge"), std::string::npos) << calls();
    EXPECT_TRUE(processes_named(L"edge2.exe").empty());
}

TEST_F(WindowsService, InstallWhileTheServiceRunsFailsAtTheBusyPortWithoutInstalling) {
    store_games();
    install_and_start();
    status_on_request();
    // A second copy elsewhere: had it reached the service manager, the service's program
    // would now be that copy (or the manager's refusal would be shown in a box).
    const fs::path other = "C:\\zendra-other";
    fs::create_directories(other);
    fs::copy_file(ZENSRV, other / "zensrv.exe", fs::copy_options::overwrite_existing);
    // A desktop program without a console: the failure reaches the user in the error box.
    std::u16string shown;
    const Ran second = run(L"\"" + (other / "zensrv.exe").wstring() + L"\" /install /silent",
                           [&](DWORD process_id) { shown = close_message_box(process_id); });
    EXPECT_NE(second.exit_code, 0u);
    EXPECT_NE(shown.find(u"Could not bind socket to UDP port 1301"), std::u16string::npos)
        << utf16_to_utf8(shown);
    EXPECT_EQ(manager.binary_path(), L"\"" + (program_dir / "zensrv.exe").wstring() + L"\"");
    EXPECT_EQ(manager.state(), DWORD{SERVICE_RUNNING});
    EXPECT_EQ(status_on_request().state(), u"0");
}

// A failure of the create handler ("edge.log" cannot be emptied: a folder has its name) is
// shown to whoever runs "/install", silent or not, and the installation goes ahead.
TEST_F(WindowsService, FailedCreateHandlerIsShownInAnInstallationRun) {
    store_games();
    fs::create_directories(program_dir / "edge.log");
    std::u16string shown;
    const Ran installed = run(zensrv() + L" /install /silent",
                              [&](DWORD process_id) { shown = close_message_box(process_id); });
    EXPECT_EQ(installed.exit_code, 0u) << installed.output;
    EXPECT_EQ(shown, u"Cannot create file \"edge.log\"");
    EXPECT_TRUE(manager.installed());
    // The removal at the end would show the box once more.
    fs::remove(program_dir / "edge.log");
}

// The service's own run never shows a box: with the port held it logs the failure and ends
// by itself (a box would hold it until the run gives up after a minute).
TEST_F(WindowsService, RunWithoutASwitchWhileThePortIsHeldEndsWithoutABox) {
    store_games();
    UdpPort holder(1301);
    const Ran by_hand = run(zensrv());
    EXPECT_EQ(by_hand.exit_code, 1u);
}

// Once the service manager says "stopped", the next run finds everything free: port 1301,
// the edge ended and its end reported, the edge log written. Each round looks the moment the
// manager says so, as a script running "net stop" and then "zensrv.exe /uninstall" does:
// stopped with the edge running, and stopped while a connect attempt holds the main thread
// (in its pause after the echo server's answer, before it starts a new edge).
TEST_F(WindowsService, StoppedMeansThePortTheEdgeAndTheEdgeLogAreLetGo) {
    store_games();
    testing::write_file(program_dir / "ack-at-once", "");
    const Ran installed = run(zensrv() + L" /install /silent");
    ASSERT_EQ(installed.exit_code, 0u) << installed.output;
    const std::u16string ended =
        u"status|0|0.0.0.0|0.0.0.0|02:00:5E:10:20:30|games|虚拟网络连接已经断开!|";
    for (const bool during_attempt : {false, true, false, true}) {
        SCOPED_TRACE(during_attempt ? "stopped during a connect attempt"
                                    : "stopped with the edge running");
        const Ran started = run(L"net.exe start zenservice");
        ASSERT_EQ(started.exit_code, 0u) << started.output;
        ASSERT_TRUE(manager.wait_for_state(SERVICE_RUNNING));
        status_on_request();
        client.send_to_service(u"command|connect");
        report_in_state(u"1");
        if (during_attempt) {
            const std::size_t asked = echo.requests().size();
            client.send_to_service(u"command|connect");
            ASSERT_TRUE(
                testing::eventually([&] { return echo.requests().size() > asked; }, patience));
        }

        ASSERT_TRUE(manager.control(SERVICE_CONTROL_STOP));
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (manager.state() != SERVICE_STOPPED && std::chrono::steady_clock::now() < deadline)
            Sleep(1);
        ASSERT_EQ(manager.state(), DWORD{SERVICE_STOPPED});

        UdpPort next_run(1301);
        EXPECT_TRUE(processes_named(L"edge2.exe").empty());
        EXPECT_NE(read_file(program_dir / "edge.log").find("REGISTER_SUPER_ACK from supernode\r\n"),
                  std::string::npos);
        bool end_reported = false;
        for (const auto& datagram : client.arrived())
            end_reported = end_reported || datagram.text() == ended;
        EXPECT_TRUE(end_reported);
    }
}

// A user makes "nets.ini" a second name of a file they may not write, here one outside the
// data folder, and has the service's connect attempt write the network's record there: the
// attempt refuses the file, finds no network to connect to and writes nothing into it. Its
// first report, which names the network, comes after the write it would have made.
TEST_F(WindowsService, ConnectWritesNothingThroughAHardLinkedSettingsFile) {
    store_games();
    const fs::path nets = fs::path(nets_ini_path());
    const fs::path outside = program_dir / "outside.ini";
    fs::copy_file(nets, outside);
    const std::string content = read_file(outside);
    fs::remove(nets);
    ASSERT_TRUE(CreateHardLinkW(nets.wstring().c_str(), outside.wstring().c_str(), nullptr))
        << GetLastError();

    install_and_start();
    status_on_request();
    client.send_to_service(u"command|connect");
    const auto report = report_where(
        [](const Report& r) { return r.text.find(u"|games|") != std::u16string::npos; });
    ASSERT_TRUE(report);
    EXPECT_NE(report->text.find(u"|没有可连接的网络|"), std::u16string::npos)
        << "a record read through the link: " << utf16_to_utf8(report->text);
    EXPECT_EQ(read_file(outside), content);
}

// The keep-alive datagram, three minutes after an accepted registration, to the
// registration server's host on UDP 1889, from the service's port 1301.
TEST_F(WindowsService, KeepAliveLeavesFromPort1301ThreeMinutesAfterTheRegistration) {
    UdpPort registration_server{1889};
    store_games();
    install_and_start();
    status_on_request();
    client.send_to_service(u"command|connect");
    report_in_state(u"2");
    report_where([](const Report& r) { return r.state() != u"2"; });
    auto keepalive = registration_server.receive(240s);
    ASSERT_TRUE(keepalive);
    EXPECT_EQ(keepalive->from_port, 1301);
    EXPECT_EQ(std::string(keepalive->data.begin(), keepalive->data.end()), valid_sess);
}

// Started seconds after the computer, with "autostart" on: the client program is started at
// once in the console session, and not again while its mutex exists. ("autostart" goes on
// only after the installation, whose run would otherwise start the client first.)
TEST_F(WindowsService, ClientProgramStartsInTheConsoleSessionAndNotAgainWhileItsMutexExists) {
    store_games();
    const Ran installed = run(zensrv() + L" /install /silent");
    ASSERT_EQ(installed.exit_code, 0u) << installed.output;
    IniFile(get_data_dir() + u"\\setting.ini").write_bool(u"common", u"autostart", true);
    const Ran started = run(L"net.exe start zenservice");
    ASSERT_EQ(started.exit_code, 0u) << started.output;
    ASSERT_TRUE(wait_for_file(program_dir / "client-starts.log", patience));
    // The launcher's timer ticks 30 s after the start; four reports, ten seconds apart, come
    // after it.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(report_where([](const Report&) { return true; }));
    EXPECT_EQ(read_file(program_dir / "client-starts.log"), "session=1 args=hide\n");
}

// Started by hand, without a switch: the service manager refuses the dispatcher, the
// failure goes to the event log and the program ends by itself. Wine shows the entry only on
// its debug channel, on the standard error that the program shares with this test: the
// ctest entry looks for it there.
TEST_F(WindowsService, RunByHandEndsWithAnEventLogEntry) {
    store_games();
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all,err+eventlog");
    const Ran by_hand = run(zensrv());
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
    EXPECT_NE(by_hand.exit_code, DWORD{STILL_ACTIVE});
    EXPECT_FALSE(manager.installed());
}

}  // namespace
}  // namespace zendra
