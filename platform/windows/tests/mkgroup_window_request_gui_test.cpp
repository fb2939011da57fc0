// The Win32 creation window while the create action's request runs, under wine on the run's
// X display, driven in-process: keys and clicks posted to its components as the keyboard
// and the mouse deliver them are dropped, the wait cursor shows over it, and a close hides
// it and is reported to the action instead of ending the event loop.
//
// A window made without an X display would break every later window of the wineserver:
// without DISPLAY every test skips before it makes one.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/tool_ui.h"
#include "platform/windows/tool_widgets.h"

namespace zendra::platform {
namespace {

namespace ids = mkgroup_ids;

// Marks the end of what a test has posted so far.
constexpr UINT witness = WM_APP + 0x200;

// Takes the thread's messages as the request's wait does, until everything posted before
// this call has been taken: a thread message posted last comes out after it. Twice, since
// handling a message may post another (a key's character, a close's command). True when a
// request to end the event loop is among them (it comes out only once nothing else waits).
bool take_posted_messages() {
    for (int round = 0; round < 2; ++round) {
        PostThreadMessageW(GetCurrentThreadId(), witness, 0, 0);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0 &&
               !(message.hwnd == nullptr && message.message == witness)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    MSG quit;
    return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

// The cursor that the system shows for `shape`.
HCURSOR system_cursor(const wchar_t* shape) { return LoadCursorW(nullptr, shape); }

POINT centre_on_screen(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    return {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
}

class MkgroupWindowRequest : public testing::Test {
protected:
    void SetUp() override {
        if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
            GTEST_SKIP() << "needs an X display (DISPLAY)";
        window_ = make_mkgroup_window();
        window_->set_text(MkgroupField::Edit1, u"home");
        window_->show();
        form_ = form_of(*window_);
        take_posted_messages();
    }

    void TearDown() override {
        window_.reset();
        if (form_ != nullptr) take_posted_messages();
    }

    HWND component(int id) const {
        for (HWND box : {GetDlgItem(form_, ids::GroupBox1), GetDlgItem(form_, ids::GroupBox2)}) {
            if (HWND found = GetDlgItem(box, id)) return found;
        }
        return GetDlgItem(form_, id);
    }

    // "xy" typed on the keyboard into the window with the focus, and a click into Edit3.
    void type_and_click() {
        HWND focus = GetFocus();
        for (const wchar_t key : {L'X', L'Y'}) {
            PostMessageW(focus, WM_KEYDOWN, key, 1);
            PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        }
        HWND email = component(ids::Edit3);
        PostMessageW(email, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        PostMessageW(email, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }

    std::unique_ptr<MkgroupWindow> window_;
    HWND form_ = nullptr;
};

TEST_F(MkgroupWindowRequest, InputIsDroppedAndTheWaitCursorShowsUntilTheRequestEnds) {
    HWND name = component(ids::Edit1);
    SetFocus(name);
    const POINT button = centre_on_screen(component(ids::Button1));
    SetCursorPos(button.x, button.y);
    ASSERT_EQ(WindowFromPoint(button), component(ids::Button1));

    // The fields have an input method only outside the request.
    const auto has_input_method = [](HWND field) {
        HIMC context = ImmGetContext(field);
        if (context == nullptr) return false;
        ImmReleaseContext(field, context);
        return true;
    };
    ASSERT_TRUE(has_input_method(name));

    window_->begin_request();
    EXPECT_FALSE(has_input_method(name));
    EXPECT_FALSE(has_input_method(component(ids::Edit3)));
    // Over the button that started it, at once, and over a field when the mouse gets there.
    EXPECT_EQ(GetCursor(), system_cursor(IDC_WAIT));
    SendMessageW(name, WM_SETCURSOR, reinterpret_cast<WPARAM>(name),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), system_cursor(IDC_WAIT));
    type_and_click();
    EXPECT_FALSE(take_posted_messages());
    EXPECT_EQ(window_->text(MkgroupField::Edit1), u"home");
    EXPECT_EQ(GetFocus(), name);
    EXPECT_TRUE(IsWindowVisible(form_));
    EXPECT_FALSE(window_->end_request());

    // The button's own cursor is back, the input method too, and the same input reaches
    // the window again.
    EXPECT_EQ(GetCursor(), system_cursor(IDC_ARROW));
    EXPECT_TRUE(has_input_method(name));
    type_and_click();
    EXPECT_FALSE(take_posted_messages());
    // Typed where the caret stood, before the text.
    EXPECT_EQ(window_->text(MkgroupField::Edit1), u"xyhome");
    EXPECT_EQ(GetFocus(), component(ids::Edit3));
}

// Keys and a click still queued when the request ends, as those of a user who presses again
// just as the reply comes: they are dropped, not taken once the window takes input again.
TEST_F(MkgroupWindowRequest, InputStillQueuedWhenTheRequestEndsIsDropped) {
    HWND name = component(ids::Edit1);
    SetFocus(name);
    window_->begin_request();
    type_and_click();
    EXPECT_FALSE(window_->end_request());
    EXPECT_FALSE(take_posted_messages());
    EXPECT_EQ(window_->text(MkgroupField::Edit1), u"home");
    EXPECT_EQ(GetFocus(), name);
}

TEST_F(MkgroupWindowRequest, ACloseHidesTheWindowAndIsReportedWithoutEndingTheLoop) {
    struct Row {
        const char* what;
        void (*close)(HWND form, HWND field);
    };
    const Row rows[] = {
        {"the close box", [](HWND form, HWND) { PostMessageW(form, WM_CLOSE, 0, 0); }},
        {"Alt+F4 in a field",
         [](HWND, HWND field) {
             PostMessageW(field, WM_SYSKEYDOWN, VK_F4, MAKELPARAM(1, KF_ALTDOWN));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window_->show();
        HWND name = component(ids::Edit1);
        SetFocus(name);
        window_->begin_request();
        row.close(form_, name);
        EXPECT_FALSE(take_posted_messages());
        EXPECT_FALSE(IsWindowVisible(form_));
        EXPECT_TRUE(window_->end_request());

        // The next request starts without it; outside a request a close ends the loop.
        window_->show();
        window_->begin_request();
        EXPECT_FALSE(window_->end_request());
        row.close(form_, name);
        EXPECT_TRUE(take_posted_messages());
        EXPECT_FALSE(IsWindowVisible(form_));
    }
}

// The system's own handling of the frame during the request: the close box pressed, or the
// caption pressed to move the window. The system holds the mouse on the form until the
// button comes up, and the release comes as a client message of the form, which must reach
// the system's loop. Should it be dropped, that loop would wait for a release that never
// comes; here a thread message with the same number, posted after it, stands in for a later
// release and is left in the queue only when the form's own one ended the loop.
TEST_F(MkgroupWindowRequest, ThePressedCloseBoxAndCaptionTakeTheirRelease) {
    struct Row {
        const char* what;
        WPARAM hit;
        bool closes;
    };
    const Row rows[] = {
        {"the close box", HTCLOSE, true},
        {"the caption", HTCAPTION, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window_->show();
        take_posted_messages();
        RECT frame;
        GetWindowRect(form_, &frame);
        const POINT at = row.hit == HTCLOSE ? POINT{frame.right - 12, frame.top + 12}
                                            : POINT{frame.left + 60, frame.top + 12};
        SetCursorPos(at.x, at.y);
        POINT in_client = at;
        ScreenToClient(form_, &in_client);

        window_->begin_request();
        PostMessageW(form_, WM_LBUTTONUP, 0, MAKELPARAM(in_client.x, in_client.y));
        PostThreadMessageW(GetCurrentThreadId(), WM_LBUTTONUP, 0, 0);
        SendMessageW(form_, WM_NCLBUTTONDOWN, row.hit, MAKELPARAM(at.x, at.y));

        MSG later_release;
        EXPECT_TRUE(PeekMessageW(&later_release, reinterpret_cast<HWND>(-1), WM_LBUTTONUP,
                                 WM_LBUTTONUP, PM_REMOVE));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_FALSE(take_posted_messages());
        EXPECT_EQ(IsWindowVisible(form_) == FALSE, row.closes);
        EXPECT_EQ(window_->end_request(), row.closes);
    }
}

}  // namespace
}  // namespace zendra::platform
