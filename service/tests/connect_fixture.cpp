#include "service/tests/connect_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/digest.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "tests/fakes/test_files.h"

namespace zendra {

namespace {

using testing::read_file;

const char valid_reply[] =
    R"({"/dhcp.php": {"headers": ["ERROR: 0", "SESS: 0123456789abcdef0123456789abcdef",
    "IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 3325256706"]}})";

// The folder that holds "nets.ini", under ZENDRA_COMMON_APPDATA.
std::filesystem::path data_folder() {
    return std::filesystem::path(std::getenv("ZENDRA_COMMON_APPDATA")) / "zendra";
}

}  // namespace

// Header lines go in unescaped, so callers escape quotes and backslashes themselves. {"ERROR: 1"}
// gives {"/dhcp.php": {"headers": ["ERROR: 1"]}}, and an empty list gives an empty "headers"
// array.
std::string registration_reply(const std::vector<std::string>& header_lines) {
    std::string json = R"({"/dhcp.php": {"headers": [)";
    for (std::size_t i = 0; i < header_lines.size(); ++i) {
        json += (i ? ", \"" : "\"") + header_lines[i] + "\"";
    }
    return json + "]}}";
}

// Records the service's own time-out before cutting the copy's time-out to 1 s. A server stalling
// 30 s then fails within a second, and tests can still check the 30 s the service asked for.
platform::HttpResponse ShortTimeoutClient::send(const platform::HttpRequest& request) {
    asked_timeout = request.inactivity_timeout;
    platform::HttpRequest shorter = request;
    shorter.inactivity_timeout = std::chrono::seconds(1);
    return client_->send(shorter);
}

ConnectTest::ConnectTest()
    : digest(network_password_digest(u"games", u"secret")),
      echo(R"({"/": {"body": "203.0.113.9\r\n"}})"),
      registration(valid_reply) {
    // No pause between the echo and registration requests, so an attempt runs straight through.
    design.connect_pause = std::chrono::milliseconds(0);
    // The data folder is made fresh and emptied before the current network and its record are
    // written into it.
    testing::use_fresh_data_folder();
    std::filesystem::remove_all(data_folder());
    write_current_net(u"games");
    write_net(u"games", stored_record());
    testing::set_environment("ZENDRA_ECHO_SERVER", utf8_to_utf16(echo.host_port()));
    testing::set_environment("ZENDRA_REGISTRATION_SERVER", utf8_to_utf16(registration.host_port()));

    // The stand-in notes each parameter in "calls.log" in its working folder.
    const auto nicswitch = program_dir / "nicswitch.exe";
    std::filesystem::copy_file(NICSWITCH_STAND_IN, nicswitch);
    std::filesystem::permissions(nicswitch, std::filesystem::perms::owner_all);
    system.program_directory = program_dir.path16() + u"/";
}

ConnectTest::~ConnectTest() {
    reset_service();
    // The service's start moved into the program folder, which goes with the test.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
}

// The raw pointer in http stays valid only while svc owns the client; reset_service clears both.
Tzenservice& ConnectTest::service() {
    if (!svc) {
        parts = std::make_unique<testing::FakeComponents>(clock);
        TzenserviceComponents components = parts->take();
        auto client = std::make_unique<ShortTimeoutClient>();
        http = client.get();
        components.HttpCli1 = std::move(client);
        svc = std::make_unique<Tzenservice>(std::move(components), system.make(), design);
        svc->ServiceCreate();
    }
    return *svc;
}

void ConnectTest::reset_service() {
    // svc goes first, then its fakes. The next service() builds new fakes, so the old offset into
    // the sent list no longer applies.
    svc.reset();
    parts.reset();
    sent_before_ = 0;
}

// Needs service() to have run, because it reads the fake UDP server through parts.
std::vector<std::u16string> ConnectTest::reports() const {
    std::vector<std::u16string> texts;
    const auto sent = parts->udp->sent();
    for (std::size_t i = sent_before_; i < sent.size(); ++i) {
        if (sent[i].port == status_port) texts.push_back(sent[i].text());
    }
    return texts;
}

void ConnectTest::forget_reports() { sent_before_ = parts->udp->sent().size(); }

std::u16string ConnectTest::report_digits() const {
    std::u16string digits;
    // "status|" is 7 code units, so index 7 holds the state digit: reports beginning "status|2",
    // "status|0", "status|0" give "200".
    for (const auto& text : reports()) digits += text.substr(7, 1);
    return digits;
}

// Unlike reports(), this ignores forget_reports and returns every datagram sent to port 1889.
std::vector<std::vector<std::uint8_t>> ConnectTest::keepalives() const {
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& d : parts->udp->sent()) {
        if (d.port == 1889) payloads.push_back(d.data);
    }
    return payloads;
}

std::shared_ptr<const testing::NestedCallEffects> ConnectTest::at_edge_start(
    std::function<void()> call) {
    // The echo request count goes along so the effects can show whether the nested call reached
    // the echo server.
    return testing::call_at_edge_start(
        *parts->runner, *parts->udp, [this] { return echo.requests().size(); }, std::move(call));
}

std::string ConnectTest::adapter_switch_calls() const {
    return read_file(program_dir / "calls.log");
}

std::string ConnectTest::nets_ini() const { return read_file(data_folder() / "nets.ini"); }

// No static address, MAC or connect time. The connect-time test relies on the stored connect time
// starting at 0.
netset ConnectTest::stored_record() const {
    netset record;
    record.autoconnect = true;
    record.netip = 177603328;  // 10.150.3.0
    record.mask = 4294967040;  // 255.255.255.0
    record.passwd = digest;
    return record;
}

}  // namespace zendra
