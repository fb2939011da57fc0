// The message boxes of an installation or removal, under a virtual display: their caption
// (the program's name) and text, and the main thread's timers and queued calls running while a box
// is open (a modal loop of the system, which would otherwise drop the thread messages announcing
// the calls).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/service_framework.h"
#include "platform/timer.h"
#include "platform/windows/main_thread.h"
#include "tests/fakes/eventually.h"

namespace zendra::platform {
namespace {

// Reads the text of the box with `caption` once it is open, then queues a call for the main
// thread and closes the box once that call has run and a timer has fired meanwhile, or after
// a generous wait.
class BoxReader {
public:
    explicit BoxReader(const wchar_t* caption)
        : timer_(flag_timer(timer_fired_while_open_)), thread_([this, caption] {
              HWND box = nullptr;
              zendra::testing::eventually(
                  [&] { return (box = FindWindowW(L"#32770", caption)) != nullptr; });
              if (box == nullptr) return;
              wchar_t text[512] = {};
              GetDlgItemTextW(box, 0xFFFF, text, 512);
              shown_ = std::u16string(text, text + wcslen(text));
              windows::post_to_main_thread([this] { ran_while_open_ = true; });
              timer_->set_enabled(true);
              zendra::testing::eventually(
                  [&] { return ran_while_open_ && timer_fired_while_open_; });
              PostMessageW(box, WM_COMMAND, IDOK, 0);
          }) {}
    ~BoxReader() {
        timer_->set_enabled(false);
        if (thread_.joinable()) thread_.join();
    }
    BoxReader(const BoxReader&) = delete;
    BoxReader& operator=(const BoxReader&) = delete;

    // After the box has been closed.
    std::u16string shown() {
        if (thread_.joinable()) thread_.join();
        return shown_;
    }
    bool ran_while_open() const { return ran_while_open_; }
    bool timer_fired_while_open() const { return timer_fired_while_open_; }

private:
    // A timer of the main thread that raises `flag` when it fires.
    static std::unique_ptr<Timer> flag_timer(std::atomic<bool>& flag) {
        auto timer = make_timer();
        timer->set_interval(std::chrono::milliseconds(20));
        timer->set_on_timer([&flag] { flag = true; });
        return timer;
    }

    std::u16string shown_;
    std::atomic<bool> ran_while_open_{false};
    std::atomic<bool> timer_fired_while_open_{false};
    std::unique_ptr<Timer> timer_;
    std::thread thread_;
};

TEST(RegistrationOutcome, ErrorBoxShowsTheTextAndTheMainThreadGoesOnWhileItIsOpen) {
    const std::u16string text =
        u"Service \"videdoziv\" failed to install with error: \"The service already exists.\"";
    BoxReader reader(L"registration_outcome_gui_tests");
    report_registration_outcome(false, text);
    EXPECT_EQ(reader.shown(), text);
    EXPECT_TRUE(reader.ran_while_open());
    EXPECT_TRUE(reader.timer_fired_while_open());
}

TEST(RegistrationOutcome, SuccessBoxShowsTheText) {
    BoxReader reader(L"registration_outcome_gui_tests");
    report_registration_outcome(true, u"Service installed successfully");
    EXPECT_EQ(reader.shown(), u"Service installed successfully");
}

}  // namespace
}  // namespace zendra::platform
