// The edge runner on Windows with a real Windows program as the edge (the stand-in of
// test_program.cpp): its output through the pipe, its end, and the stop contract.
#include "platform/edge_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/tests/test_programs.h"

namespace zendra::platform {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// What the runner reported, in order, with the thread of each report.
class Recorder {
public:
    struct Event {
        std::u16string text;  // "=line", "+beginning" or "<end>"
        std::thread::id thread;
    };

    void attach(EdgeRunner& runner) {
        runner.set_on_new_line([this](const std::u16string& line, OutputType type) {
            add((type == OutputType::otEntireLine ? u"=" : u"+") + line);
            if (on_line) on_line(line, type);
        });
        runner.set_on_terminated([this] {
            if (on_end) on_end();
            add(u"<end>");
        });
    }

    // Waits, generously, until `done` holds for the events so far.
    bool wait(const std::function<bool(const std::vector<Event>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return done(events_); });
    }
    bool wait_for_end() { return wait([](const auto& events) { return ends(events) > 0; }); }
    bool wait_for(const std::u16string& text) {
        return wait([&](const auto& events) {
            return std::any_of(events.begin(), events.end(),
                               [&](const Event& event) { return event.text == text; });
        });
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> texts;
        for (const auto& event : events()) texts.push_back(event.text);
        return texts;
    }
    // Whole lines and the end, without the beginnings whose number depends on the reads.
    std::vector<std::u16string> whole_lines() const {
        std::vector<std::u16string> texts;
        for (const auto& event : events()) {
            if (event.text[0] != u'+') texts.push_back(event.text);
        }
        return texts;
    }
    static int ends(const std::vector<Event>& events) {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [](const Event& event) { return event.text == u"<end>"; }));
    }
    int ends() const { return ends(events()); }

    // Called on the reading thread before the report is recorded (the end) or after it.
    std::function<void(const std::u16string&, OutputType)> on_line;
    std::function<void()> on_end;

private:
    void add(std::u16string text) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(text), std::this_thread::get_id()});
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class EdgeRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { recorder.attach(*runner); }

    // Starts the stand-in under `name` with `steps`.
    void run(const std::string& name, const std::string& steps) {
        runner->set_command_line(command_for(dir.program(name), steps));
        runner->execute();
    }

    // A step that waits until the test creates `name` in the folder.
    std::string wait_for_go(const std::string& name) const { return " wait-for " + quoted(dir / name); }
    void go(const std::string& name) const { std::ofstream(dir / name) << "go\n"; }

    // A step that starts a sleeping child, which shares the pipe, and records its id.
    std::string start_sleeper(const std::string& id_file) const { return " sleeper " + quoted(dir / id_file); }
    DWORD read_id(const std::string& id_file) const {
        EXPECT_TRUE(wait_for_file(dir / id_file));
        return static_cast<DWORD>(std::stoul(read_text(dir / id_file)));
    }

    TempDir dir;
    Recorder recorder;
    std::unique_ptr<EdgeRunner> runner = make_edge_runner();
};

TEST_F(EdgeRunnerTest, CutsOutputOfBothStreamsIntoLines) {
    run("edge.exe",
        "print \"one\\ntwo\\r\\nthree\\rfour\\n\""
        " error \"err\\n\""
        " print \"\\n\\0nul\\0 dropped\\n\""
        " print \"\\xe4\\xb8\\xad \\xff\\n\""
        " print \"REGISTER_SUPER_ACK [mac=00:1A:2B:3C:4D:5E]\\r\\n\""
        " print \"no end\"");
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
    run("edge.exe", "print \"Supernode not \"" + wait_for_go("go") + " print \"responding!\\n\"");
    ASSERT_TRUE(recorder.wait_for(u"+Supernode not "));
    EXPECT_TRUE(runner->is_running());
    go("go");
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.texts(),
                ElementsAre(u"+Supernode not ", u"=Supernode not responding!", u"<end>"));
}

TEST_F(EdgeRunnerTest, HandlersRunOneAtATimeOnOneReadingThread) {
    std::string steps;
    for (int i = 1; i <= 10; ++i) steps += " print \"line " + std::to_string(i) + "\\n\"";
    run("edge.exe", steps);
    ASSERT_TRUE(recorder.wait_for_end());

    std::set<std::thread::id> threads;
    for (const auto& event : recorder.events()) threads.insert(event.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(recorder.whole_lines().size(), 11u);
}

TEST_F(EdgeRunnerTest, StopKillsTheProgramAndReturnsAfterTheEndReport) {
    run("edge.exe", "print \"whole\\n\" print unfinished" + start_sleeper("sleeper.id") + " sleep");
    ASSERT_TRUE(recorder.wait_for(u"+unfinished"));
    const DWORD sleeper = read_id("sleeper.id");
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

TEST_F(EdgeRunnerTest, EndsWhenTheProgramEndsEvenIfItsChildKeepsThePipe) {
    run("edge.exe", start_sleeper("sleeper.id") + " print \"bye\\n\"");
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=bye", u"<end>"));
    EXPECT_TRUE(ends_soon(read_id("sleeper.id")));
}

TEST_F(EdgeRunnerTest, StopWithoutARunReportsNothing) {
    runner->stop();
    runner->stop();
    EXPECT_FALSE(runner->is_running());

    run("edge.exe", "print \"done\\n\"");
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
    std::ofstream(dir / "plain.exe") << "not a program\n";
    for (const std::u16string& line : {command_for(dir / "missing.exe", "-r"),
                                       command_for(dir / "plain.exe"),
                                       // On the search path, but not in the program's folder.
                                       std::u16string(u"cmd.exe /c echo via search path")}) {
        runner->set_command_line(line);
        runner->execute();
        // The reading thread ends by itself; stop waits for it.
        runner->stop();
        EXPECT_FALSE(runner->is_running());
    }
    EXPECT_TRUE(recorder.texts().empty());
}

TEST_F(EdgeRunnerTest, BareProgramNameIsTakenFromTheProgramsFolder) {
    const std::string name = "edge-runner-test-" + std::to_string(GetCurrentProcessId()) + ".exe";
    fs::copy_file(stand_in_program(), own_folder() / name, fs::copy_options::overwrite_existing);
    runner->set_command_line(utf8_to_utf16(name + " record " + quoted(dir / "args") + " -c \"my net\""));
    runner->execute();
    const bool ended = recorder.wait_for_end();
    fs::remove(own_folder() / name);

    ASSERT_TRUE(ended);
    // The program sees the command line as given.
    const std::string args = read_text(dir / "args");
    EXPECT_THAT(args, EndsWith("\n" + name + "\nrecord\n" + (dir / "args").string() + "\n-c\nmy net\n"));
}

TEST_F(EdgeRunnerTest, StopFromTheLineHandlerDoesNotWaitForItself) {
    recorder.on_line = [this](const std::u16string& line, OutputType type) {
        if (line == u"stop me" && type == OutputType::otEntireLine) runner->stop();
    };
    run("edge.exe", "print \"stop me\\n\" sleep");
    ASSERT_TRUE(recorder.wait_for_end());

    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=stop me", u"<end>"));
}

TEST_F(EdgeRunnerTest, StopFromTheEndHandlerReturnsAtOnce) {
    recorder.on_end = [this] {
        runner->stop();
        EXPECT_TRUE(runner->is_running());  // the end report is still under way
    };
    run("edge.exe", "print \"hi\\n\"");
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
    run("edge.exe", "print \"up\\n\" sleep");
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
    const auto next = dir.program("next.exe");
    std::thread command;
    bool first_end = true;  // only touched by the reading threads, one after the other
    recorder.on_end = [&] {
        if (!std::exchange(first_end, false)) return;
        command = std::thread([&] {
            runner->stop();
            runner->set_command_line(command_for(next, "print \"next\\n\" sleep"));
            runner->execute();
        });
    };
    run("edge.exe", "print \"first\\n\" sleep");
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
    run("edge.exe", "print \"first\\n\" sleep");
    ASSERT_TRUE(recorder.wait_for(u"=first"));

    run("second.exe", "print \"second\\n\"");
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
    run("edge.exe", "print \"a\\nb\\nc\\n\"");
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=a", u"=b", u"=c", u"<end>"));
}

TEST_F(EdgeRunnerTest, HandlersInPlaceAtExecuteServeTheWholeRun) {
    run("edge.exe", "print \"before\\n\"" + wait_for_go("go") + " print \"after\\n\"");
    ASSERT_TRUE(recorder.wait_for(u"=before"));
    runner->set_on_new_line(nullptr);
    runner->set_on_terminated(nullptr);
    go("go");
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=before", u"=after", u"<end>"));
}

TEST_F(EdgeRunnerTest, DestroyingTheRunnerStopsItsProgram) {
    run("edge.exe", start_sleeper("sleeper.id") + " sleep");
    const DWORD sleeper = read_id("sleeper.id");
    runner.reset();

    EXPECT_EQ(recorder.ends(), 1);
    EXPECT_TRUE(ends_soon(sleeper));
}

}  // namespace
}  // namespace zendra::platform
