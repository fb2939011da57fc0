// Following the edge: the line and end handlers called directly, and driven by a real
// child process standing in for the edge.
#include <gtest/gtest.h>

#include <thread>

#include "common/iniUnit.h"
#include "common/text.h"
#include "service/tests/edge_fixture.h"

namespace zendra {
namespace {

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
    std::thread service_thread([&] { EXPECT_EQ(svc->service_controller(platform::ServiceControl::pause), platform::ControlOutcome::done); });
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

}  // namespace
}  // namespace zendra
