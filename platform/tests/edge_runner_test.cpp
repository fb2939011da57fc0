// The edge runner with a real program as the edge, on every platform: its output through the
// pipe, its end, and the stop contract. The fake edges come from the platform's
// test_programs.h; what one platform only has is tested in that platform's own file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tests/edge_runner_fixture.h"

namespace zendra::platform::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::ElementsAre;

TEST_F(EdgeRunnerTest, CutsOutputOfBothStreamsIntoLines) {
    run("edge.exe", print_step("one\ntwo\r\nthree\rfour\n") + error_step("err\n") +
                        print_step("\n\0nul\0 dropped\n"s) + print_step("\xe4\xb8\xad \xff\n") +
                        print_step("REGISTER_SUPER_ACK [mac=00:1A:2B:3C:4D:5E]\r\n") +
                        print_step("no end"));
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.whole_lines(),
                ElementsAre(u"=one", u"=two", u"=three", u"=four", u"=err", u"=", u"=nul dropped",
                            u"=\u00e4\u00b8\u00ad \u00ff",
                            u"=REGISTER_SUPER_ACK [mac=00:1A:2B:3C:4D:5E]", u"=no end", u"<end>"));
    // Every beginning is the start of the next whole line.
    const auto texts = recorder.texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i][0] != u'+') continue;
        auto whole = std::find_if(texts.begin() + static_cast<std::ptrdiff_t>(i), texts.end(),
                                  [](const auto& text) { return text[0] == u'='; });
        ASSERT_NE(whole, texts.end());
        EXPECT_EQ(whole->substr(1, texts[i].size() - 1), texts[i].substr(1)) << i;
    }
    runner->stop();  // waits for the reading thread to be through
    EXPECT_FALSE(runner->is_running());
}

TEST_F(EdgeRunnerTest, ReportsTheBeginningOfALineItWaitsFor) {
    run("edge.exe", print_step("Supernode not ") + wait_for_go("go") + print_step("responding!\n"));
    ASSERT_TRUE(recorder.wait_for(u"+Supernode not "));
    EXPECT_TRUE(runner->is_running());
    go("go");
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.texts(),
                ElementsAre(u"+Supernode not ", u"=Supernode not responding!", u"<end>"));
}

TEST_F(EdgeRunnerTest, HandlersRunOneAtATimeOnOneReadingThread) {
    std::string steps;
    for (int i = 1; i <= 10; ++i) steps += print_step("line " + std::to_string(i) + "\n");
    run("edge.exe", steps);
    ASSERT_TRUE(recorder.wait_for_end());

    std::set<std::thread::id> threads;
    for (const auto& event : recorder.events()) threads.insert(event.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(recorder.whole_lines().size(), 11u);
}

TEST_F(EdgeRunnerTest, StopKillsTheProgramAndReturnsAfterTheEndReport) {
    run("edge.exe", print_step("whole\n") + print_step("unfinished") + start_sleeper("sleeper.id") +
                        sleep_step());
    ASSERT_TRUE(recorder.wait_for(u"+unfinished"));
    const ProcessId sleeper = read_id("sleeper.id");
    ASSERT_TRUE(process_runs(sleeper));

    runner->stop();
    // No waiting here: stop came back only after the end report.
    EXPECT_THAT(recorder.texts(), ElementsAre(u"=whole", u"+unfinished", u"=unfinished", u"<end>"));
    EXPECT_FALSE(runner->is_running());
    // What the program started dies with it.
    EXPECT_TRUE(ends_soon(sleeper));

    runner->stop();  // over already: nothing more
    EXPECT_EQ(recorder.ends(), 1);
}

// Only a stop kills: a program that ends by itself leaves what it started alone, as any
// program started by hand would. Its child holds the pipe too, and the run ends all the same.
TEST_F(EdgeRunnerTest, EndsWhenTheProgramEndsAndLeavesItsChildRunning) {
    run("edge.exe", helper_step(dir / "go", dir / "witness") + print_step("bye\n"));
    const bool ended = recorder.wait_for_end();
    go("go");  // only now: a child killed at the end would never see it
    ASSERT_TRUE(ended);

    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=bye", u"<end>"));
    EXPECT_TRUE(wait_for_file(dir / "witness"));
}

TEST_F(EdgeRunnerTest, StopWithoutARunReportsNothing) {
    runner->stop();
    runner->stop();
    EXPECT_FALSE(runner->is_running());

    run("edge.exe", print_step("done\n"));
    ASSERT_TRUE(recorder.wait_for_end());
    runner->stop();  // the program ended by itself: no second end report
    EXPECT_THAT(recorder.texts(), ElementsAre(u"=done", u"<end>"));
}

TEST_F(EdgeRunnerTest, EmptyCommandLineStartsNothing) {
    runner->set_command_line(u"");
    runner->execute();
    EXPECT_FALSE(runner->is_running());
    runner->stop();
    EXPECT_TRUE(recorder.texts().empty());
}

TEST_F(EdgeRunnerTest, ProgramThatCannotStartReportsNothing) {
    for (const std::u16string& line : unstartable_command_lines(dir)) {
        runner->set_command_line(line);
        runner->execute();
        // The reading thread ends by itself; stop waits for it.
        runner->stop();
        EXPECT_FALSE(runner->is_running());
    }
    EXPECT_TRUE(recorder.texts().empty());
}

TEST_F(EdgeRunnerTest, StopFromTheLineHandlerDoesNotWaitForItself) {
    recorder.on_line = [this](const std::u16string& line, OutputType type) {
        if (line == u"stop me" && type == OutputType::otEntireLine) runner->stop();
    };
    run("edge.exe", print_step("stop me\n") + sleep_step());
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=stop me", u"<end>"));
}

TEST_F(EdgeRunnerTest, StopFromTheEndHandlerReturnsAtOnce) {
    recorder.on_end = [this] {
        runner->stop();
        EXPECT_TRUE(runner->is_running());  // the end report is still under way
    };
    run("edge.exe", print_step("hi\n"));
    ASSERT_TRUE(recorder.wait_for_end());
    runner->stop();
    EXPECT_EQ(recorder.ends(), 1);
}

TEST_F(EdgeRunnerTest, TwoThreadsStoppingTogetherBothWaitForTheOneEnd) {
    // The end handler holds the end report back until both stops have been asked for.
    std::mutex mutex;
    std::condition_variable both_called;
    int stops_called = 0;
    recorder.on_end = [&] {
        std::unique_lock lock(mutex);
        both_called.wait_for(lock, 30s, [&] { return stops_called == 2; });
    };
    run("edge.exe", print_step("up\n") + sleep_step());
    ASSERT_TRUE(recorder.wait_for(u"=up"));

    std::vector<int> ends_seen(2, -1);
    auto stopper = [&](int index) {
        {
            std::lock_guard lock(mutex);
            ++stops_called;
            both_called.notify_all();
        }
        runner->stop();
        ends_seen[static_cast<std::size_t>(index)] = recorder.ends();
    };
    std::thread service_thread(stopper, 0);
    stopper(1);
    service_thread.join();

    EXPECT_THAT(ends_seen, ElementsAre(1, 1));
    EXPECT_EQ(recorder.ends(), 1);
}

TEST_F(EdgeRunnerTest, RunStartedWhileAStopWaitsIsLeftRunning) {
    // A command handled while the main thread waits in stop stops the runner too and starts
    // the next edge; the waiting stop must not take that edge down.
    const std::u16string next = fake_program(dir, "next.exe", print_step("next\n") + sleep_step());
    std::thread command;
    bool first_end = true;  // only touched by the reading threads, one after the other
    recorder.on_end = [&] {
        if (!std::exchange(first_end, false)) return;
        command = std::thread([&] {
            runner->stop();
            runner->set_command_line(next);
            runner->execute();
        });
    };
    run("edge.exe", print_step("first\n") + sleep_step());
    ASSERT_TRUE(recorder.wait_for(u"=first"));

    runner->stop();
    command.join();
    ASSERT_TRUE(recorder.wait_for(u"=next"));
    EXPECT_TRUE(runner->is_running());
    EXPECT_EQ(recorder.ends(), 1);

    runner->stop();
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=first", u"<end>", u"=next", u"<end>"));
}

TEST_F(EdgeRunnerTest, ExecuteStopsTheRunStillGoing) {
    run("edge.exe", print_step("first\n") + sleep_step());
    ASSERT_TRUE(recorder.wait_for(u"=first"));

    run("second.exe", print_step("second\n"));
    // The first run's end came before execute returned.
    const auto before_second = recorder.whole_lines();
    ASSERT_GE(before_second.size(), 2u);
    EXPECT_EQ(before_second[1], u"<end>");
    ASSERT_TRUE(recorder.wait([](const auto& events) { return Recorder::ends(events) == 2; }));
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=first", u"<end>", u"=second", u"<end>"));
}

TEST_F(EdgeRunnerTest, FailingHandlersKeepTheReadingGoing) {
    recorder.on_line = [](const std::u16string&, OutputType) {
        throw std::runtime_error("settings file cannot be written");
    };
    run("edge.exe", print_step("a\nb\nc\n"));
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=a", u"=b", u"=c", u"<end>"));
}

TEST_F(EdgeRunnerTest, HandlersInPlaceAtExecuteServeTheWholeRun) {
    run("edge.exe", print_step("before\n") + wait_for_go("go") + print_step("after\n"));
    ASSERT_TRUE(recorder.wait_for(u"=before"));
    runner->set_on_new_line(nullptr);
    runner->set_on_terminated(nullptr);
    go("go");
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=before", u"=after", u"<end>"));
}

TEST_F(EdgeRunnerTest, DestroyingTheRunnerStopsItsProgram) {
    run("edge.exe", start_sleeper("sleeper.id") + sleep_step());
    const ProcessId sleeper = read_id("sleeper.id");
    runner.reset();

    EXPECT_EQ(recorder.ends(), 1);
    EXPECT_TRUE(ends_soon(sleeper));
}

TEST_F(EdgeRunnerTest, CommandLineIsKeptAsGiven) {
    runner->set_command_line(u"edge2.exe -r -a static:10.0.0.1 -c 网络");
    EXPECT_EQ(runner->command_line(), u"edge2.exe -r -a static:10.0.0.1 -c 网络");
}

}  // namespace
}  // namespace zendra::platform::testing
