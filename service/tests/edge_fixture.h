// The fixtures of the edge supervision tests: a service whose registration was accepted and
// whose edge started, with the line and end handlers called directly (EdgeFixture) or
// driven by a real child process standing in for the edge (RealEdge, FAKE_EDGE).
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "common/iniUnit.h"
#include "common/text.h"
#include "service/tests/service_fixture.h"

namespace zendra {

constexpr char16_t ack_text[] = u"虚拟网络已经连接成功!";
constexpr char16_t adapter_text[] = u"错误！找不到虚拟网卡设备。";
constexpr char16_t supernode_text[] = u"服务器无响应，请稍后再尝试。";
constexpr char16_t ended_text[] = u"虚拟网络连接已经断开!";

class EdgeFixture : public ServiceTest {
protected:
    explicit EdgeFixture(bool real_runner) {
        real_edge_runner = real_runner;
        created_service();
        // A registration was accepted and the edge started: timers and address as then.
        auto& u = svc->unit;
        u.virtual_ip = u"10.0.0.5";
        u.virtual_mask = u"255.0.0.0";
        u.sess_id = u"0123456789abcdef0123456789abcdef";
        u.current_net = u"home";
        u.error_text = u"old error";
        parts.keeptimer->set_enabled(true);
        parts.udp->on_send = [this] { auto_connect_at_report.push_back(parts.auto_connect_timer->enabled()); };
    }
    // An edge still running ends here, while what its end report touches is still there.
    ~EdgeFixture() override { svc->DosCommand1->stop(); }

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
        svc->mac_write_back.wait_until_written();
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
        svc->DosCommand1->set_command_line(utf8_to_utf16(std::string("\"") + FAKE_EDGE + "\" " + mode));
        svc->DosCommand1->execute();
    }

    void wait_until_ended() {
        for (int i = 0; i < 3000 && svc->DosCommand1->is_running(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(svc->DosCommand1->is_running());
    }
};

}  // namespace zendra
