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
    EXPECT_TRUE(svc->snapshot().connected);
    EXPECT_EQ(reports(), std::vector<std::u16string>{
                             report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, old_error)});
    EXPECT_EQ(auto_connect_at_report, std::vector<bool>{true});
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_TRUE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->snapshot().sess_id, session);
}

TEST_F(EdgeSupervision, TextsAreCaseSensitiveAndEmptyLinesMatchNothing) {
    for (const char16_t* text : {u"register_super_ack", u"no windows tap device found!",
                                 u"supernode not responding!", u"", u"[MAC=00:1A:2B:3C:4D:5E]"}) {
        line(text);
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(svc->snapshot().connected);
    EXPECT_EQ(svc->snapshot().edge_mac, u"");
}

TEST_F(EdgeSupervision, MissingAdapterResetsEverythingAndStopsAutomaticConnect) {
    line(u"ERROR: No Windows tap device found!");
    EXPECT_EQ(reports(), std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", adapter_text, adapter_text)});
    EXPECT_EQ(auto_connect_at_report, std::vector<bool>{false});
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->snapshot().sess_id, u"");
}

TEST_F(EdgeSupervision, SilentSupernodeLeavesAutomaticConnectAsItWas) {
    line(u"Supernode not responding!");
    EXPECT_EQ(reports(), std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text)});
    EXPECT_TRUE(parts.auto_connect_timer->enabled());
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(svc->snapshot().sess_id, u"");
}

TEST_F(EdgeSupervision, WhileConnectedEveryLineIsIgnored) {
    line(u"REGISTER_SUPER_ACK");
    seed_network(u"");
    line(u"Supernode not responding!");
    line(u"No Windows tap device found!");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(svc->snapshot().edge_mac, u"");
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
    svc->DosCommand1NewLine(u"REGISTER_SUPER_ACK Supernode not responding!",
                            OutputType::otEntireLine);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(svc->snapshot().connected);
}

TEST_F(EdgeSupervision, AcknowledgementAndFailureInOneLineGiveTwoReports) {
    line(u"REGISTER_SUPER_ACK Supernode not responding!");
    EXPECT_EQ(reports(),
              (std::vector<std::u16string>{
                  report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, old_error),
                  report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text)}));
    EXPECT_FALSE(svc->snapshot().connected);
}

// The edge goes on trying after a failure line and may still reach its supernode, also when
// nothing replaces it (the automatic connect is off after a "connect" command). It then
// runs with the address, mask and session it was started with: the report shows them and
// the keep-alive carries the session again. The error text stays the failure's, as every
// report keeps the last failure's text.
struct LateAcknowledgement {
    const char* name;
    const char16_t* failure_line;
    const char16_t* failure_text;
};

void PrintTo(const LateAcknowledgement& row, std::ostream* out) { *out << row.name; }

class AcknowledgementAfterAFailureLine : public EdgeFixture,
                                         public ::testing::WithParamInterface<LateAcknowledgement> {
protected:
    AcknowledgementAfterAFailureLine() : EdgeFixture(false) {}
};

TEST_P(AcknowledgementAfterAFailureLine, RestoresTheAddressMaskAndSessionTheEdgeRunsWith) {
    deliver(u"command|connect");  // the edge is replaced, and nothing does it again
    forget_sent();
    line(GetParam().failure_line);
    line(u"REGISTER_SUPER_ACK");
    EXPECT_EQ(
        reports(),
        (std::vector<std::u16string>{
            report(u'0', u"0.0.0.0", u"0.0.0.0", GetParam().failure_text, GetParam().failure_text),
            report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, GetParam().failure_text)}));
    EXPECT_EQ(svc->snapshot().sess_id, session);

    forget_sent();
    clock.advance(180s);
    std::vector<std::string> keepalives;
    for (const auto& d : sent()) {
        if (d.port == 1889) keepalives.emplace_back(d.data.begin(), d.data.end());
    }
    EXPECT_EQ(keepalives, std::vector<std::string>{utf16_to_utf8(session)});

    // Once that edge has ended, its registration is gone with it.
    svc->DosCommand1Terminated();
    EXPECT_EQ(reports().back(),
              report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, GetParam().failure_text));
    EXPECT_EQ(svc->snapshot().sess_id, u"");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcknowledgementAfterAFailureLine,
    ::testing::Values(
        LateAcknowledgement{"SilentSupernode", u"Supernode not responding!", supernode_text},
        LateAcknowledgement{"MissingAdapter", u"No Windows tap device found!", adapter_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdgeSupervision, AcknowledgementAndMacInOneLine) {
    line(u"REGISTER_SUPER_ACK [mac=00:1A:2B:3C:4D:5E]");
    EXPECT_TRUE(svc->snapshot().connected);
    EXPECT_EQ(svc->snapshot().edge_mac, u"00:1A:2B:3C:4D:5E");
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
    svc->DosCommand1Terminated();
    EXPECT_EQ(reports().back(),
              report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, old_error, u"00:1A:2B:3C:4D:5E"));
    const auto after = svc->snapshot();
    EXPECT_FALSE(after.connected);
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    EXPECT_FALSE(parts.keeptimer->enabled());
    EXPECT_EQ(after.sess_id, u"");
    EXPECT_EQ(after.edge_mac, u"00:1A:2B:3C:4D:5E");
}

// An edge that ends at once, while the attempt that started it still runs: its report
// carries "2", and the attempt is left running.
TEST_F(EdgeSupervision, EndDuringTheAttemptReportsConnectingAndLeavesTheAttemptRunning) {
    parts.runner->stop();
    ConnectionState at_end;
    std::u16string end_report;
    parts.runner->on_execute = [&] {
        svc->DosCommand1Terminated();
        at_end = svc->snapshot();
        end_report = reports().back();
    };
    svc->connect_to(u"");
    EXPECT_EQ(end_report, report(u'2', u"0.0.0.0", u"0.0.0.0", ended_text, old_error));
    EXPECT_FALSE(at_end.connected);
    EXPECT_TRUE(at_end.connecting);
    EXPECT_EQ(at_end.sess_id, u"");
    EXPECT_FALSE(svc->snapshot().connecting);
}

TEST_F(EdgeSupervision, DisconnectWhileConnectedReportsTheEndOnce) {
    line(u"REGISTER_SUPER_ACK");
    forget_sent();
    deliver(u"command|disconnect");
    EXPECT_EQ(reports(), std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, old_error)});
    EXPECT_FALSE(parts.keeptimer->enabled());
}

struct MacCase {
    std::u16string line;
    std::u16string stored_mac;
    std::u16string edge_mac;   // afterwards (an earlier line printed "11:11:11:11:11:11")
    std::u16string saved_mac;  // in nets.ini afterwards (seeded with "11:11:11:11:11:11")
};

class MacLine : public EdgeFixture, public ::testing::WithParamInterface<MacCase> {
protected:
    MacLine() : EdgeFixture(false, GetParam().stored_mac) {}
};

TEST_P(MacLine, SetsEdgeMacAndWritesItBackOnlyWhenItDiffers) {
    seed_network(u"11:11:11:11:11:11");
    // An earlier MAC line; its write-back leaves the file as seeded.
    line(u"[mac=11:11:11:11:11:11]");
    ASSERT_EQ(saved_mac(), u"11:11:11:11:11:11");
    line(GetParam().line);
    EXPECT_EQ(svc->snapshot().edge_mac, GetParam().edge_mac);
    EXPECT_EQ(saved_mac(), GetParam().saved_mac);
    EXPECT_EQ(svc->snapshot().stored_mac, GetParam().stored_mac);
    EXPECT_TRUE(reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MacLine,
    ::testing::Values(
        MacCase{u"[mac=00:1A:2B:3C:4D:5E]", u"00:1A:2B:3C:4D:5E", u"00:1A:2B:3C:4D:5E",
                u"11:11:11:11:11:11"},
        MacCase{u"x [mac=00:1A:2B:3C:4D:5E] y", u"", u"00:1A:2B:3C:4D:5E", u"00:1A:2B:3C:4D:5E"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E]", u"00:1a:2b:3c:4d:5e", u"00:1A:2B:3C:4D:5E",
                u"00:1A:2B:3C:4D:5E"},
        MacCase{u"[mac=any 17 chars, ok!]", u"", u"any 17 chars, ok!", u"any 17 chars, ok!"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5]", u"", u"11:11:11:11:11:11", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5EF]", u"", u"11:11:11:11:11:11", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E", u"", u"11:11:11:11:11:11", u"11:11:11:11:11:11"},
        MacCase{u"[mac=00:1A:2B:3C:4D:5E ]", u"", u"11:11:11:11:11:11", u"11:11:11:11:11:11"},
        MacCase{u"[mac=bad] [mac=00:1A:2B:3C:4D:5E]", u"", u"11:11:11:11:11:11",
                u"11:11:11:11:11:11"},
        MacCase{u"mac=00:1A:2B:3C:4D:5E]", u"", u"11:11:11:11:11:11", u"11:11:11:11:11:11"}),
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
    svc->connect_to(u"gone");  // nothing to join, but "gone" is the network of the attempt
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(svc->snapshot().edge_mac, u"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(saved_mac(u"gone"), u"<no section>");
}

TEST_F(EdgeSupervision, FailedMacWriteBackGoesToTheEventLogAndTheNextMacLineTriesAgain) {
    seed_network(u"");
    // A number key that is no integer: the section cannot be read.
    IniFile(nets_ini_path()).write_string(u"home", u"netip", u"ten");
    line(u"[mac=00:1A:2B:3C:4D:5E]");
    svc->wait_for_mac_write_backs();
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
    EXPECT_EQ(
        reports(),
        (std::vector<std::u16string>{
            report(u'0', u"0.0.0.0", u"0.0.0.0", adapter_text, adapter_text, u"00:1A:2B:3C:4D:5E"),
            report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, adapter_text, u"00:1A:2B:3C:4D:5E")}));
    EXPECT_EQ(saved_mac(), u"00:1A:2B:3C:4D:5E");
    EXPECT_FALSE(parts.auto_connect_timer->enabled());
    // Stopping an edge that has ended runs no handler.
    runner->stop();
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(RealEdge, ConnectedEdgeIsStoppedAndItsEndReportedOnce) {
    start_edge("ack");
    ASSERT_TRUE(wait_for_sent(2));
    // The lines after the acknowledgement are ignored; the edge keeps running.
    ASSERT_TRUE(edge_logged("edge: all lines printed"));
    EXPECT_TRUE(runner->is_running());
    EXPECT_EQ(svc->snapshot().edge_mac, u"");
    // Not under any lock of ours: the end handler runs while we wait here.
    runner->stop();
    EXPECT_EQ(reports(), (std::vector<std::u16string>{
                             report(u'0', u"0.0.0.0", u"0.0.0.0", supernode_text, supernode_text),
                             report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, supernode_text),
                             report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, supernode_text)}));
    EXPECT_FALSE(svc->snapshot().connected);
    runner->stop();
    EXPECT_EQ(reports().size(), 3u);
}

TEST_F(RealEdge, DisconnectCommandStopsTheRunningEdge) {
    start_edge("ack");
    ASSERT_TRUE(wait_for_sent(2));
    deliver(u"command|disconnect");
    EXPECT_FALSE(runner->is_running());
    ASSERT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[2], report(u'0', u"0.0.0.0", u"0.0.0.0", ended_text, supernode_text));
    EXPECT_FALSE(parts.keeptimer->enabled());
}

TEST_F(RealEdge, StopWithoutEdgeReportsNothing) {
    runner->stop();
    deliver(u"command|disconnect");
    EXPECT_TRUE(reports().empty());
}

TEST_F(RealEdge, PauseWhileConnectedKillsTheEdgeAndReportsTheEnd) {
    start_edge("ack");
    ASSERT_TRUE(wait_for_sent(2));
    // The service thread takes pause while the main thread could be busy elsewhere.
    std::thread service_thread([&] {
        EXPECT_EQ(svc->service_controller(platform::ServiceControl::pause),
                  platform::ControlOutcome::done);
    });
    service_thread.join();
    EXPECT_FALSE(runner->is_running());
    EXPECT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[2][7], u'0');
}

// Megabytes of one line without a line end cost no more than their bytes: what is kept of
// the line stays bounded, and the acknowledgement printed after them is seen.
TEST_F(RealEdge, HugeLineBeforeTheAcknowledgementIsCutAndKeptWithinBounds) {
    start_edge("huge");
    ASSERT_TRUE(wait_for_sent(1));
    EXPECT_EQ(reports(), std::vector<std::u16string>{
                             report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, old_error)});
    // What is kept goes to "edge.log" at the next flush: ASCII, so a byte a character.
    svc->log_timerTimer();
    const std::string kept = edge_log_file();
    ASSERT_FALSE(kept.empty());
    std::size_t characters = 0;
    std::string last;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t end = kept.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        last = kept.substr(at, end - at);
        EXPECT_LE(last.size(), platform::max_line_length);
        characters += last.size();
        at = end + 2;
    }
    EXPECT_LE(characters, EdgeLogLines::max_characters);
    EXPECT_TRUE(last.ends_with("xREGISTER_SUPER_ACK"));
}

}  // namespace
}  // namespace zendra
