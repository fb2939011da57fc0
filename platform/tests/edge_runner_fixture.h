// What the edge runner tests of every platform share: a recorder of the runner's reports and
// a fixture that starts fake edges. How a fake edge is made comes from the platform's
// test_programs.h (its steps, its command line, its process ids).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/edge_runner.h"
#include "test_programs.h"

namespace zendra::platform::testing {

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
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return done(events_); });
    }
    bool wait_for_end() {
        return wait([](const auto& events) { return ends(events) > 0; });
    }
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
        return static_cast<int>(std::count_if(events.begin(), events.end(), [](const Event& event) {
            return event.text == u"<end>";
        }));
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

// Outside an unnamed namespace: the tests of one suite sit in several files, and GoogleTest
// wants them all on the one fixture type.
class EdgeRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { recorder.attach(*runner); }

    // Starts a fake edge under `name` that does `steps`.
    void run(const std::string& name, const std::string& steps) {
        runner->set_command_line(fake_program(dir, name, steps));
        runner->execute();
    }

    // A step that waits until the test creates `name` in the folder.
    std::string wait_for_go(const std::string& name) const { return wait_for_step(dir / name); }
    void go(const std::string& name) const { std::ofstream(dir / name) << "go\n"; }

    // A step that starts a sleeping child, which shares the pipe, and records its id.
    std::string start_sleeper(const std::string& id_file) const {
        return sleeper_step(dir / id_file);
    }
    ProcessId read_id(const std::string& id_file) const {
        EXPECT_TRUE(wait_for_file(dir / id_file));
        return static_cast<ProcessId>(std::stoul(read_file(dir / id_file)));
    }

    TempDir dir;
    Recorder recorder;
    std::unique_ptr<EdgeRunner> runner = make_edge_runner();
};

}  // namespace zendra::platform::testing
