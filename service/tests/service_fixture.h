// The fixture of the service object's tests: a Tzenservice on fake components, working in a
// temporary program folder with a fresh data folder. What a test needs of the connection it
// reaches through the service's own inputs: connect attempts against a fake server, edge
// lines and datagrams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "platform/edge_runner.h"
#include "platform/http_client.h"
#include "service/tests/fake_components.h"
#include "service/wire.h"
#include "service/zensrvunit.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra {

using namespace std::chrono_literals;
using platform::OutputType;
using testing::FakeComponents;
using testing::FakeSystem;
using testing::ManualClock;
using testing::TempDir;

inline constexpr char16_t fresh_report[] = u"status|0|0.0.0.0|0.0.0.0||||";
// What an attempt that finds no network to join leaves in both texts.
inline constexpr char16_t no_network_text[] = u"没有可连接的网络";

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        testing::use_fresh_data_folder();
        std::filesystem::remove(settings_file());
        system.program_directory = program_dir.path16() + u"/";
    }
    ~ServiceTest() override {
        svc.reset();
        // The service's start moved into the program folder, which goes with the test.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
    }

    static std::filesystem::path settings_file() {
        return std::filesystem::path(std::getenv("ZENDRA_COMMON_APPDATA")) / "zendra" /
               "setting.ini";
    }

    void set_autostart_off() {
        std::filesystem::create_directories(settings_file().parent_path());
        std::ofstream(settings_file(), std::ios::binary) << "[common]\r\nautostart=0\r\n";
    }

    Tzenservice& service() {
        if (!svc) {
            auto components = parts.take();
            if (real_edge_runner) components.DosCommand1 = platform::make_edge_runner();
            runner = components.DosCommand1.get();
            components.HttpCli1 = platform::make_http_client();  // for join
            ServiceSettings settings;
            settings.connect_pause = std::chrono::milliseconds(0);
            svc = std::make_unique<Tzenservice>(std::move(components), system.make(), settings);
        }
        return *svc;
    }

    Tzenservice& created_service() {
        service().ServiceCreate();
        return *svc;
    }

    // A connect attempt for `net`, made the current network with `mac` stored, whose
    // registration is accepted with the address `ipaddr` (in decimal, as the registration
    // server writes it) and the mask `netmask`; the attempt starts the edge.
    void join(const std::u16string& net, const std::string& ipaddr, const std::string& netmask,
              const std::u16string& mac = u"") {
        const std::string replies =
            R"({"/": {"body": "203.0.113.9"}, "/dhcp.php": {"headers": ["ERROR: 0", )"
            R"("SESS: 0123456789abcdef0123456789abcdef", "IPADDR: )" +
            ipaddr + R"(", "NETMASK: )" + netmask + R"(", "SN: 3325256706"]}})";
        if (!servers) {
            // One server answers the public-address and the registration request.
            servers = std::make_unique<testing::FakeHttpServer>(replies);
            testing::set_environment("ZENDRA_ECHO_SERVER", utf8_to_utf16(servers->host_port()));
            testing::set_environment("ZENDRA_REGISTRATION_SERVER",
                                     utf8_to_utf16(servers->host_port()));
        } else {
            servers->set_replies(replies);
        }
        netset record;
        record.passwd = network_password_digest(net, u"secret");
        record.mac = mac;
        write_net(net, record);
        write_current_net(net);
        service().connect_to(u"");
    }

    // The datagrams sent since the first `sent_before`, and the texts of the status reports
    // among them, checking that each went to 127.0.0.1:1302.
    std::vector<testing::SentDatagram> sent() const {
        auto all = parts.udp->sent();
        all.erase(all.begin(),
                  all.begin() + static_cast<std::ptrdiff_t>(std::min(sent_before, all.size())));
        return all;
    }
    std::vector<std::u16string> reports() const {
        std::vector<std::u16string> texts;
        for (const auto& d : sent()) {
            if (d.port != status_port) continue;
            EXPECT_EQ(d.host, u"127.0.0.1");
            texts.push_back(d.text());
        }
        return texts;
    }
    // Only what comes from here on counts in sent() and reports().
    void forget_sent() { sent_before = parts.udp->sent().size(); }
    // Waits (generously) until `count` datagrams were sent since forget_sent.
    bool wait_for_sent(std::size_t count) const {
        return parts.udp->wait_for_sent(sent_before + count);
    }

    void deliver(std::u16string_view text, std::u16string ip = u"127.0.0.1",
                 std::uint16_t port = 40000) {
        parts.udp->deliver(utf16le_bytes(text), {std::move(ip), port});
    }

    void line(std::u16string text) { service().DosCommand1NewLine(text, OutputType::otEntireLine); }

    // "edge.log" in the program folder as it is now.
    std::string edge_log_file() const { return testing::read_file(program_dir / "edge.log"); }

    ManualClock clock;
    FakeComponents parts{clock};
    FakeSystem system;
    TempDir program_dir;
    bool real_edge_runner = false;           // set before the first service() call
    platform::EdgeRunner* runner = nullptr;  // the service's DosCommand1, fake or real
    std::unique_ptr<testing::FakeHttpServer> servers;
    std::size_t sent_before = 0;
    std::unique_ptr<Tzenservice> svc;
};

}  // namespace zendra
