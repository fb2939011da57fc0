// The fixtures of the edge supervision tests: a service whose registration of "home" was
// accepted and whose edge started, with the line and end handlers called directly
// (EdgeFixture) or driven by a real child process standing in for the edge (RealEdge,
// FAKE_EDGE).
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "common/iniUnit.h"
#include "common/text.h"
#include "service/tests/service_fixture.h"
#include "tests/fakes/eventually.h"

namespace zendra {

constexpr char16_t ack_text[] = u"虚拟网络已经连接成功!";
constexpr char16_t adapter_text[] = u"错误！找不到虚拟网卡设备。";
constexpr char16_t supernode_text[] = u"服务器无响应，请稍后再尝试。";
constexpr char16_t ended_text[] = u"虚拟网络连接已经断开!";
// The error text the registration found: an attempt before it found nothing to join.
constexpr char16_t old_error[] = u"没有可连接的网络";
constexpr char16_t session[] = u"0123456789abcdef0123456789abcdef";

class EdgeFixture : public ServiceTest {
protected:
    // `stored_mac`: the MAC address "home" holds when the attempt reads it.
    explicit EdgeFixture(bool real_runner, const std::u16string& stored_mac = u"") {
        real_edge_runner = real_runner;
        created_service();
        svc->connect_to(u"nothing here");
        // 10.0.0.5, 255.0.0.0. A real runner finds no "edge2.exe" next to the test program:
        // that run starts nothing and calls no handler; start_edge starts the stand-in.
        join(u"home", "167772165", "255.0.0.0", stored_mac);
        forget_sent();
        parts.udp->on_send = [this] {
            auto_connect_at_report.push_back(parts.auto_connect_timer->enabled());
        };
    }
    // An edge still running ends here, while what its end report touches is still there.
    ~EdgeFixture() override { runner->stop(); }

    std::u16string report(char16_t digit, std::u16string_view address, std::u16string_view mask,
                          std::u16string_view status, std::u16string_view error,
                          std::u16string_view mac = u"") {
        return u"status|" + std::u16string(1, digit) + u"|" + std::u16string(address) + u"|" +
               std::u16string(mask) + u"|" + std::u16string(mac) + u"|home|" +
               std::u16string(status) + u"|" + std::u16string(error);
    }

    void seed_network(std::u16string mac) {
        netset record;
        record.passwd = u"0123456789abcdef0123456789abcdef";
        record.netip = 167772160;
        record.mac = std::move(mac);
        write_net(u"home", record);
    }

    // The MAC in "nets.ini" once the write-backs asked for so far are done.
    std::u16string saved_mac(const std::u16string& net = u"home") {
        svc->wait_for_mac_write_backs();
        return mac_in_file(net);
    }

    // What "nets.ini" holds right now.
    static std::u16string mac_in_file(const std::u16string& net = u"home") {
        netset record;
        record.mac = u"<no section>";
        try {
            read_net(net, record);
        } catch (const std::exception&) {
            return u"<unreadable>";
        }
        return record.mac;
    }

    std::vector<bool> auto_connect_at_report;
};

class RealEdge : public EdgeFixture {
protected:
    RealEdge() : EdgeFixture(true) {}

    void start_edge(const char* mode) {
        runner->set_command_line(utf8_to_utf16(std::string("\"") + FAKE_EDGE + "\" " + mode));
        runner->execute();
    }

    // Waits (generously) until the edge's line `text` is in "edge.log", flushing it as the
    // log timer does: every line the edge printed before it has then been handled.
    bool edge_logged(const std::string& text) {
        return testing::eventually([&] {
            svc->log_timerTimer();
            return edge_log_file().find(text + "\r\n") != std::string::npos;
        });
    }

    void wait_until_ended() {
        for (int i = 0; i < 3000 && runner->is_running(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(runner->is_running());
    }
};

}  // namespace zendra
