// Following the edge: the line and end handlers called directly, and driven by a real
// child process standing in for the edge.
#include <gtest/gtest.h>

#include <thread>

#include "common/iniUnit.h"
#include "common/text.h"
#include "service/tests/folder_lock_holder.h"
#include "service/tests/service_fixture.h"

namespace zendra {
namespace {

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

class EdgeSupervision : public EdgeFixture {
protected:
    EdgeSupervision() : EdgeFixture(false) {}
};

TEST_F(EdgeSupervision, AcknowledgementConnectsThenSwitchesAutomaticConnectOffAfterReporting) {
    line(u"xx REGISTER_SUPER_ACK yy");
    EXPECT_TRUE(svc->unit.connected);
    EXPECT_EQ(reports(), std::vector<std::u16string>{report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, u"old error")});
    EXPECT_EQ(auto_connect_at_report, std::vector<bool>{true});
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_TRUE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->unit.sess_id.size(), 32u);
}

TEST_F(EdgeSupervision, TextsAreCaseSensitiveAndEmptyLinesMatchNothing) {
    for (const char16_t* text : {u"register_super_ack", u"no windows tap device found!",
                                 u"supernode not responding!", u"", u"[MAC=00:1A:2B:3C:4D:5E]"}) {
        line(text);
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(svc->unit.connected);
    EXPECT_EQ(svc->unit.edge_mac, u"");
}

TEST_F(EdgeSupervision, MissingAdapterResetsEverythingAndStopsAutomaticConnect) {
    line(u"ERROR: No Windows tap device found!");
    EXPECT_EQ(reports(), std::vector<std::u16string>{report(u'0', u"0.0.0.0", u"0.0.0.0", adapter_text, adapter_text)});
    EXPECT_EQ(auto_connect_at_report, std::vector<bool>{false});
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->unit.sess_id, u"");
}

TEST_F(EdgeSupervision, SilentSupernodeLeavesAutomaticConnectAsItWas) {
    line(u"Supernode not responding!");
    EXPECT_EQ(reports(), std::vector<std::u16string>{report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text)});
    EXPECT_TRUE(parts.auto_connect_timer->enabled());
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->unit.sess_id, u"");
}

TEST_F(EdgeSupervision, WhileConnectedEveryLineIsIgnored) {
    line(u"REGISTER_SUPER_ACK");
    seed_network(u"");
    line(u"Supernode not responding!");
    line(u"No Windows tap device found!");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(svc->unit.edge_mac, u"");
    EXPECT_EQ(saved_mac(), u"");
}

TEST_F(EdgeSupervision, BeginningAndWholeLineAreEachHandled) {
    svc->DosCommand1NewLine(u"No Windows tap device found!", OutputType::otBeginningOfLine);
    svc->DosCommand1NewLine(u"No Windows tap device found! (again)", OutputType::otEntireLine);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0], reports()[1]);
}

TEST_F(EdgeSupervision, AcknowledgementInTheBeginningMakesTheWholeLineIgnored) {
    svc->DosCommand1NewLine(u"REGISTER_SUPER_ACK", OutputType::otBeginningOfLine);
    svc->DosCommand1NewLine(u"REGISTER_SUPER_ACK Supernode not responding!", OutputType::otEntireLine);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(svc->unit.connected);
}

TEST_F(EdgeSupervision, AcknowledgementAndFailureInOneLineGiveTwoReports) {
    line(u"REGISTER_SUPER_ACK Supernode not responding!");
    EXPECT_EQ(reports(), (std::vector<std::u16string>{
                             report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, u"old error"),
                             report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text)}));
    EXPECT_FALSE(svc->unit.connected);
}

TEST_F(EdgeSupervision, AcknowledgementAndMacInOneLine) {
    line(u"REGISTER_SUPER_ACK [mac=00:1A:2B:3C:4D:5E]");
    EXPECT_TRUE(svc->unit.connected);
    EXPECT_EQ(svc->unit.edge_mac, u"00:1A:2B:3C:4D:5E");
}

TEST_F(EdgeSupervision, EndAfterMissingAdapterKeepsTheErrorText) {
    line(u"No Windows tap device found!");
    svc->DosCommand1Terminated();
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1], report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, adapter_text));
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
}

TEST_F(EdgeSupervision, EndAfterConnectionLeavesErrorMacAndAutomaticConnectAlone) {
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    line(u"REGISTER_SUPER_ACK");
    svc->unit.connecting = true;
    svc->DosCommand1Terminated();
    EXPECT_EQ(reports().back(), report(u'2', u"0.0.0.0", u"0.0.0.0", ended_text, u"old error", u"00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(svc->unit.connected);
    EXPECT_TRUE(svc->unit.connecting);
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->unit.sess_id, u"");
}

struct MacCase {
    std::u16string line;
    std::u16string stored_mac;
    std::u16string edge_mac;   // afterwards
    std::u16string saved_mac;  // in nets.ini afterwards (seeded with "11:11:11:11:11:11")
};

class MacLine : public EdgeSupervision, public ::testing::WithParamInterface<MacCase> {};

TEST_P(MacLine, SetsEdgeMacAndWritesItBackOnlyWhenItDiffers) {
    seed_network(u"11:11:11:11:11:11");
    svc->unit.stored_mac = GetParam().stored_mac;
    svc->unit.edge_mac = u"earlier";
    line(GetParam().line);
    EXPECT_EQ(svc->unit.edge_mac, GetParam().edge_mac);
    EXPECT_EQ(saved_mac(), GetParam().saved_mac);
    EXPECT_EQ(svc->unit.stored_mac, GetParam().stored_mac);
    EXPECT_TRUE(reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MacLine,
    ::testing::Values(
        MacCase{u"[mac=00:1A:2B:3C:4D:5E]", u"00:1A:2B:3C:4D:5E", u"00:1A:2B:3C:4D:5E", u"11:11:11:11:11:11"},
        MacCase{u"x [mac=00:1A:2B:3C:4D:5E] y", u"", u"00:1A:2B:3C:4D:5E", u"00:1A:2B:3C:4D:5E"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E]", u"00:1a:2b:3c:4d:5e", u"00:1A:2B:3C:4D:5E", u"00:1A:2B:3C:4D:5E"},
        MacCase{u"[mac=any 17 chars, ok!]", u"", u"any 17 chars, ok!", u"any 17 chars, ok!"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5]", u"", u"earlier", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5EF]", u"", u"earlier", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E", u"", u"earlier", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E ]", u"", u"earlier", u"11:11:11:11:11:11"},
        MacCase{u"[mac=bad] [mac=00:1A:2B:3C:4D:5E]", u"", u"earlier", u"11:11:11:11:11:11"},
        MacCase{u"mac=00:1A:2B:3C:4D:5E]", u"", u"earlier", u"11:11:11:11:11:11"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(EdgeSupervision, EveryDifferingMacLineWritesAgain) {
    seed_network(u"");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(saved_mac(), u"00:1A:2B:3C:4D:5E");
    seed_network(u"changed meanwhile");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(saved_mac(), u"00:1A:2B:3C:4D:5E");
}

TEST_F(EdgeSupervision, MacOfANetworkWithoutSectionIsNotWritten) {
    svc->unit.current_net = u"gone";
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(svc->unit.edge_mac, u"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(saved_mac(u"gone"), u"<no section>");
}

TEST_F(EdgeSupervision, FailedMacWriteBackGoesToTheEventLogAndTheNextMacLineTriesAgain) {
    seed_network(u"");
    // A number key that is no integer: the section cannot be read.
    IniFile(nets_ini_path()).write_string(u"home", u"netip", u"ten");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    svc->mac_write_back.wait_until_written();
    EXPECT_EQ(system.logged.size(), 1u);
    EXPECT_EQ(mac_in_file(), u"<unreadable>");

    seed_network(u"");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(saved_mac(), u"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(system.logged.size(), 1u);
}

// With a real child process standing in for the edge.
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

TEST_F(RealEdge, FailingEdgeIsFollowedToItsEnd) {
    seed_network(u"");
    start_edge("fail");
    wait_until_ended();
    EXPECT_EQ(reports(), (std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", adapter_text, adapter_text, u"00:1A:2B:3C:4D:5E"),
                             report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, adapter_text, u"00:1A:2B:3C:4D:5E")}));
    EXPECT_EQ(saved_mac(), u"00:1A:2B:3C:4D:5E");
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    // Stopping an edge that has ended runs no handler.
    svc->DosCommand1->stop();
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(RealEdge, ConnectedEdgeIsStoppedAndItsEndReportedOnce) {
    start_edge("ack");
    ASSERT_TRUE(parts.udp->wait_for_sent(2));
    // The lines after the acknowledgement are ignored; the edge keeps running.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(svc->DosCommand1->is_running());
    EXPECT_EQ(svc->unit.edge_mac, u"");
    // Not under any lock of ours: the end handler runs while we wait here.
    svc->DosCommand1->stop();
    EXPECT_EQ(reports(), (std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text),
                             report(u'1', u"0.0.0.0", u"0.0.0.0", ack_text, supernode_text),
                             report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, supernode_text)}));
    EXPECT_FALSE(svc->unit.connected);
    svc->DosCommand1->stop();
    EXPECT_EQ(reports().size(), 3u);
}

TEST_F(RealEdge, DisconnectCommandStopsTheRunningEdge) {
    start_edge("ack");
    ASSERT_TRUE(parts.udp->wait_for_sent(2));
    deliver(u"command|disconnect");
    EXPECT_FALSE(svc->DosCommand1->is_running());
    ASSERT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[2], report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, supernode_text));
    EXPECT_FALSE(parts.keeptimer->enabled());
}

TEST_F(RealEdge, StopWithoutEdgeReportsNothing) {
    svc->DosCommand1->stop();
    deliver(u"command|disconnect");
    EXPECT_TRUE(reports().empty());
}

TEST_F(RealEdge, PauseWhileConnectedKillsTheEdgeAndReportsTheEnd) {
    start_edge("ack");
    ASSERT_TRUE(parts.udp->wait_for_sent(2));
    // The service thread takes pause while the main thread could be busy elsewhere.
    std::thread service_thread([&] { EXPECT_FALSE(svc->service_controller(platform::ServiceControl::pause)); });
    service_thread.join();
    EXPECT_FALSE(svc->DosCommand1->is_running());
    EXPECT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[2][7], u'0');
}

// Megabytes of one line without a line end cost no more than their bytes: what is kept of
// the line stays bounded, and the acknowledgement printed after them is seen.
TEST_F(RealEdge, HugeLineBeforeTheAcknowledgementIsCutAndKeptWithinBounds) {
    start_edge("huge");
    ASSERT_TRUE(parts.udp->wait_for_sent(1));
    EXPECT_EQ(reports(), std::vector<std::u16string>{report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, u"old error")});
    std::lock_guard lock(svc->unit_mutex);
    const auto& kept = svc->unit.edge_log;
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.characters(), EdgeLogLines::max_characters);
    for (const auto& line : kept.lines()) EXPECT_LE(line.size(), platform::max_line_length);
    EXPECT_TRUE(kept.lines().back().ends_with(u"xREGISTER_SUPER_ACK"));
}

// Another process holds the settings folder's lock, as any local user can: the MAC
// write-back waits for it, but neither the acknowledgement's report nor "getstatus" waits
// for the write-back.
TEST_F(RealEdge, SettingsFolderLockedByAnotherProcessHoldsUpNoReport) {
    seed_network(u"11:11:11:11:11:11");
    testing::FolderLockHolder holder;
    ASSERT_TRUE(holder.locked());

    start_edge("mac_then_ack");
    ASSERT_TRUE(parts.udp->wait_for_sent(1));
    deliver(u"command|getstatus");
    const auto connected = report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, u"old error", u"0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(reports(), (std::vector<std::u16string>{connected, connected}));
    // Both reports left while the write-back still waited for the folder (it would give up
    // waiting only after seconds).
    EXPECT_EQ(mac_in_file(), u"11:11:11:11:11:11");

    holder.release();
    EXPECT_EQ(saved_mac(), u"0A:1B:2C:3D:4E:5F");
}

}  // namespace
}  // namespace zendra
