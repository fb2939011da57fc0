// The service's timed work around a connection: the automatic connect, the keep-alive
// datagram and the edge log flush, on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/ansi_code_page.h"
#include "service/tests/connect_fixture.h"
#include "service/wire.h"

namespace zendra {
namespace {

using namespace std::chrono_literals;
using platform::OutputType;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class PeriodicTest : public ConnectTest {
protected:
    Tzenservice& started() { return service(); }
    void command(std::u16string_view text) {
        parts->udp->deliver(utf16le_bytes(text), {u"127.0.0.1", 40000});
    }
    // Started, then the client's "disconnect": no automatic connect in the test.
    void started_without_automatic_connect() {
        started();
        command(u"command|disconnect");
        EXPECT_FALSE(parts->auto_connect_timer->enabled());
    }
    std::string edge_log() const {
        std::stringstream text;
        text << std::ifstream(program_dir / "edge.log", std::ios::binary).rdbuf();
        return text.str();
    }
    std::filesystem::path edge_log_path() const { return program_dir / "edge.log"; }
    void line(std::u16string text, OutputType type = OutputType::otEntireLine) {
        svc->DosCommand1NewLine(text, type);
    }
};

TEST_F(PeriodicTest, AutomaticConnectRetriesEveryMinuteUntilTheEdgeRegisters) {
    started();
    EXPECT_TRUE(parts->auto_connect_timer->enabled());
    clock.advance(19999ms);
    EXPECT_TRUE(echo.requests().empty());
    clock.advance(1ms);
    EXPECT_EQ(echo.requests().size(), 1u);
    EXPECT_EQ(parts->auto_connect_timer->interval(), 60000ms);
    EXPECT_TRUE(parts->runner->is_running());

    // No acknowledgement within the minute: the edge is replaced by a fresh attempt.
    const std::size_t reports_before = reports().size();
    clock.advance(60000ms);
    EXPECT_EQ(echo.requests().size(), 2u);
    const auto after = reports();
    EXPECT_NE(std::find(after.begin() + static_cast<std::ptrdiff_t>(reports_before), after.end(),
                        u"status|0|0.0.0.0|0.0.0.0||games|虚拟网络连接已经断开!|"),
              after.end());
    EXPECT_TRUE(parts->runner->is_running());

    line(u"edge: REGISTER_SUPER_ACK from supernode");
    EXPECT_FALSE(parts->auto_connect_timer->enabled());
    clock.advance(180000ms);
    EXPECT_EQ(echo.requests().size(), 2u);
}

// The tick comes while an attempt (made directly) starts its edge.
TEST_F(PeriodicTest, AutomaticConnectTickDuringAnAttemptChangesNothing) {
    started();
    std::chrono::milliseconds interval{0};
    const auto tick = at_edge_start([&] {
        clock.advance(20000ms);
        interval = parts->auto_connect_timer->interval();
    });
    svc->connect_to(u"");
    ASSERT_TRUE(tick->ran);
    EXPECT_EQ(interval, 20000ms);
    EXPECT_EQ(tick->stops, 0);
    EXPECT_EQ(tick->echo_requests, 0u);
}

TEST_F(PeriodicTest, ConnectCommandSwitchesAutomaticConnectOffAndRunsTheWholeAttempt) {
    started();
    command(u"command|connect");
    EXPECT_FALSE(parts->auto_connect_timer->enabled());
    EXPECT_TRUE(parts->runner->is_running());
    EXPECT_EQ(report_digits(), u"200");

    // A second "connect" while one runs (an attempt of the timer, as it starts its edge)
    // only switches the timer off: after a fresh start, whose automatic connect is on.
    reset_service();
    started();
    ASSERT_TRUE(parts->auto_connect_timer->enabled());
    bool automatic_connect = true;
    const auto second = at_edge_start([&] {
        command(u"command|connect");
        automatic_connect = parts->auto_connect_timer->enabled();
    });
    clock.advance(20000ms);
    ASSERT_TRUE(second->ran);
    EXPECT_FALSE(automatic_connect);
    EXPECT_EQ(second->stops, 0);
    EXPECT_TRUE(second->sent.empty());
    EXPECT_EQ(second->echo_requests, 0u);
    EXPECT_EQ(echo.requests().size(), 2u);
}

TEST_F(PeriodicTest, KeepAliveGoesOutEveryThreeMinutesFromTheAcceptedReply) {
    started_without_automatic_connect();
    clock.advance(5000ms);
    const auto accepted_at = clock.now();
    svc->connect_to(u"");
    ASSERT_TRUE(parts->keeptimer->enabled());
    clock.advance(5000ms);
    line(u"REGISTER_SUPER_ACK");  // switching it on again keeps the running period

    clock.advance(accepted_at + 180000ms - clock.now() - 1ms);
    EXPECT_TRUE(keepalives().empty());
    clock.advance(1ms);
    ASSERT_EQ(keepalives().size(), 1u);
    EXPECT_EQ(keepalives()[0], bytes("0123456789abcdef0123456789abcdef"));
    clock.advance(180000ms);
    EXPECT_EQ(keepalives().size(), 2u);
    for (const auto& d : parts->udp->sent()) {
        if (d.port == 1889) {
            EXPECT_EQ(d.host, u"127.0.0.1");  // the registration host
        }
    }

    // The edge's end switches it off until the next accepted reply.
    svc->DosCommand1Terminated();
    clock.advance(600000ms);
    EXPECT_EQ(keepalives().size(), 2u);
}

// The session of the last reply that was accepted, also one that failed its tests after
// (the character rule itself: KeepalivePayload in wire_test.cpp).
TEST_F(PeriodicTest, KeepAliveCarriesTheSessionOfTheLastAcceptedReplyAndNothingForAnEmptyOne) {
    struct Case {
        std::string sess;
        std::string payload;
    };
    for (const Case& c :
         {Case{"short session", "short session"}, Case{"", ""},
          Case{"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"}}) {
        SCOPED_TRACE(c.sess);
        registration.set_replies(
            registration_reply({"ERROR: 0", "SESS: " + c.sess, "IPADDR: 177603335",
                                "NETMASK: 255.255.255.0", "SN: 3325256706"}));
        service().connect_to(u"");
        const std::size_t before = keepalives().size();
        svc->keeptimerTimer();
        ASSERT_EQ(keepalives().size(), before + 1);
        EXPECT_EQ(keepalives().back(), bytes(c.payload));
    }
}

TEST_F(PeriodicTest, KeepAliveFailureGoesToTheEventLogAndTheTimerStaysOn) {
    started_without_automatic_connect();
    svc->connect_to(u"");
    parts->udp->fail_sends(true);
    clock.advance(180000ms);
    EXPECT_TRUE(parts->keeptimer->enabled());
    EXPECT_NE(std::find(system.logged.begin(), system.logged.end(), u"Connection refused"),
              system.logged.end());
    EXPECT_TRUE(keepalives().empty());
}

TEST_F(PeriodicTest, EdgeLogGetsEveryWholeLineOnceAMinuteWithCrLf) {
    started();
    svc->connect_to(u"");
    line(u"edge starting");
    line(u"half a li", OutputType::otBeginningOfLine);
    line(u"half a line");
    line(u"REGISTER_SUPER_ACK");
    line(u"after the acknowledgement");
    clock.advance(59999ms);
    EXPECT_EQ(edge_log(), "");
    clock.advance(1ms);
    EXPECT_EQ(
        edge_log(),
        "edge starting\r\nhalf a line\r\nREGISTER_SUPER_ACK\r\nafter the acknowledgement\r\n");
    // Nothing is held any more: the next flush adds nothing.
    svc->log_timerTimer();
    EXPECT_EQ(
        edge_log(),
        "edge starting\r\nhalf a line\r\nREGISTER_SUPER_ACK\r\nafter the acknowledgement\r\n");
}

TEST_F(PeriodicTest, EdgeLogFlushAppendsAndWritesNothingForAnEmptyList) {
    started();
    std::ofstream(edge_log_path(), std::ios::binary) << "old\r\n";
    svc->log_timerTimer();
    EXPECT_EQ(edge_log(), "old\r\n");
    for (const char16_t* kept : {u"a", u"b", u"网络"}) line(kept);
    svc->log_timerTimer();
    // In the system's ANSI code page (UTF-8 on Linux).
    EXPECT_EQ(edge_log(), "old\r\na\r\nb\r\n" + platform::to_ansi(u"网络") + "\r\n");
}

// The edge's last lines before a stop would otherwise be lost with the service.
TEST_F(PeriodicTest, LinesHeldAtTheServicesEndAreAppendedThen) {
    started();
    svc->connect_to(u"");
    line(u"edge starting");
    line(u"Supernode not responding!");
    clock.advance(30000ms);
    EXPECT_EQ(edge_log(), "");
    reset_service();
    EXPECT_EQ(edge_log(), "edge starting\r\nSupernode not responding!\r\n");
    EXPECT_TRUE(system.logged.empty());
}

TEST_F(PeriodicTest, EndFlushLogsItsFailureAndLeavesARemovedFileAlone) {
    started();
    line(u"a");
    std::filesystem::remove(edge_log_path());
    reset_service();
    EXPECT_FALSE(std::filesystem::exists(edge_log_path()));
    EXPECT_EQ(system.logged.size(), 1u);
}

TEST_F(PeriodicTest, EndWithNothingHeldDoesNotTouchTheEdgeLog) {
    started();
    std::filesystem::remove(edge_log_path());
    reset_service();
    EXPECT_FALSE(std::filesystem::exists(edge_log_path()));
    EXPECT_TRUE(system.logged.empty());
}

TEST_F(PeriodicTest, RemovedEdgeLogIsNotCreatedAgainAndItsLinesWait) {
    started_without_automatic_connect();
    for (const char16_t* kept : {u"a", u"b"}) line(kept);
    std::filesystem::remove(edge_log_path());
    clock.advance(60000ms);
    EXPECT_FALSE(std::filesystem::exists(edge_log_path()));
    EXPECT_EQ(system.logged.size(), 1u);
    // The next start makes the file again, empty, and the flush goes on with the lines
    // kept, and only those.
    std::ofstream(edge_log_path(), std::ios::binary).close();
    clock.advance(60000ms);
    EXPECT_EQ(edge_log(), "a\r\nb\r\n");
}

// A full disk or a removed file keeps the lines for the next flush, but only the newest
// within the bounds: the oldest go first, and what is kept comes out in order once a flush
// succeeds again.
TEST_F(PeriodicTest, LinesWaitingForAFailingFlushStayWithinTheirBoundsNewestKept) {
    started_without_automatic_connect();
    std::filesystem::remove(edge_log_path());
    const std::size_t count = EdgeLogLines::max_lines + 100;
    for (std::size_t i = 0; i < count; ++i) line(to_u16(static_cast<std::int64_t>(i)));
    clock.advance(60000ms);  // fails: the lines are put back
    line(u"after the failed flush");
    std::ofstream(edge_log_path(), std::ios::binary).close();
    clock.advance(60000ms);
    const std::string written = edge_log();
    EXPECT_EQ(written.substr(0, 10), "101\r\n102\r\n");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'),
              static_cast<std::ptrdiff_t>(EdgeLogLines::max_lines));
    EXPECT_TRUE(
        written.ends_with("\r\n" + std::to_string(count - 1) + "\r\nafter the failed flush\r\n"));
}

TEST_F(PeriodicTest, LongLinesWaitingForAFailingFlushStayWithinTheCharacterBound) {
    started();
    std::filesystem::remove(edge_log_path());
    const std::size_t line_length = platform::max_line_length;
    const std::size_t count = EdgeLogLines::max_characters / line_length + 10;
    for (std::size_t i = 0; i < count; ++i) {
        line(to_u16(static_cast<std::int64_t>(i)) + std::u16string(line_length - 8, u'x'));
    }
    clock.advance(60000ms);
    // What is kept goes out at the next flush that succeeds: ASCII, a byte a character.
    std::ofstream(edge_log_path(), std::ios::binary).close();
    clock.advance(60000ms);
    const std::string written = edge_log();
    const auto lines = static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
    const std::size_t characters = written.size() - 2 * lines;
    EXPECT_LE(characters, EdgeLogLines::max_characters);
    EXPECT_GT(characters, EdgeLogLines::max_characters - line_length);
    const std::size_t last = written.rfind("\r\n", written.size() - 3) + 2;
    EXPECT_EQ(written.substr(last, 3), std::to_string(count - 1));
}

// Lines added while a flush writes come after the flush's own when it has to put them back.
TEST(EdgeLogLinesTest, LinesPutBackGoBeforeThoseAddedMeanwhile) {
    EdgeLogLines log;
    log.add(u"a");
    log.add(u"bb");
    auto taken = log.take();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(log.characters(), 0u);
    log.add(u"ccc");
    log.put_back(std::move(taken));
    EXPECT_EQ(log.lines(), (std::deque<std::u16string>{u"a", u"bb", u"ccc"}));
    EXPECT_EQ(log.characters(), 6u);
}

}  // namespace
}  // namespace zendra
