// The success window in plain Win32 controls, every component at its designed place and
// size, in the dark look; owned by the creation window and shown modally over it.
#include <windows.h>

#include <memory>

#include "common/errors.h"
#include "platform/tool_ui.h"
#include "platform/windows/system_message.h"
#include "platform/windows/tool_widgets.h"

namespace zendra::platform {
namespace {

namespace ids = success_ids;

// The memo's text as the lines it holds: a break is CR LF (what the edit itself inserts),
// or a lone CR or LF; n breaks give n + 1 lines.
std::vector<std::u16string> split_lines(const std::u16string& text) {
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') {
            lines.back() += text[i];
            continue;
        }
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        lines.emplace_back();
    }
    return lines;
}

// The run-time error of a system call given a window that is gone, as the tool shows the
// system's failures.
OSError invalid_window_error() {
    return system_call_error(ERROR_INVALID_WINDOW_HANDLE,
                             system_message(ERROR_INVALID_WINDOW_HANDLE));
}

class Win32SuccessWindow final : public SuccessWindow {
public:
    // Owned by the creation window from the start, so that it always opens in front of it.
    explicit Win32SuccessWindow(HWND owner) : owner_(owner) {
        register_tool_classes();
        register_form_class(success_form_class,
                            form_proc<Win32SuccessWindow, &Win32SuccessWindow::handle>);
        form_ = create_form(success_form_class, L"恭喜您,网络创建成功", frame_.width, frame_.height,
                            this, owner_);
        HFONT font = tool_font(12);
        HWND top = create_group_box(form_, ids::groupbox1, L"请牢记以下信息  ",
                                    {16, 8, 16 + 433, 8 + 105});
        create_label(top, ids::Label1, L"网络名称:", {24, 24, 24 + 89, 24 + 25}, font);
        create_label(top, ids::Label2, L"加入密码:", {24, 64, 24 + 89, 64 + 25}, font);
        // Name and password are shown large and centred.
        edit1_ =
            create_edit(top, ids::Edit1, {112, 24, 112 + 273, 24 + 25}, ES_CENTER, tool_font(16));
        edit2_ = create_edit(top, ids::Edit2, {112, 64, 112 + 273, 64 + 25},
                             ES_CENTER | ES_READONLY, tool_font(16));
        HWND bottom = create_group_box(form_, ids::GroupBox2,
                                       L"如果您想邀请好友加入，请把下面这段话通过QQ发给他们吧",
                                       {16, 120, 16 + 433, 120 + 169});
        memo_ = create_memo(bottom, ids::Memo1, {16, 32, 16 + 385, 32 + 121}, font);
        create_button(form_, ids::Button1, L"复制邀请语", {144, 296, 144 + 145, 296 + 25}, font);
    }

    ~Win32SuccessWindow() override {
        handlers_ = {};
        DestroyWindow(form_);
    }

    void bind(Handlers handlers) override { handlers_ = std::move(handlers); }

    std::u16string text(SuccessField field) const override { return window_text(edit(field)); }

    void set_text(SuccessField field, std::u16string_view text) override {
        SetWindowTextW(edit(field), to_wide(text).c_str());
    }

    // A memo that is no longer there fails as reading it through the system does, rather
    // than reading as an empty text that the copy would then report as copied.
    std::vector<std::u16string> memo_lines() const override {
        if (!IsWindow(memo_)) throw invalid_window_error();
        return split_lines(window_text(memo_));
    }

    void set_memo_lines(const std::vector<std::u16string>& lines) override {
        std::u16string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) text += u"\r\n";
            text += lines[i];
        }
        SetWindowTextW(memo_, to_wide(text).c_str());
    }

    void select_all_memo() override { SendMessageW(memo_, EM_SETSEL, 0, -1); }

    HWND form() const { return form_; }

    void show_message(std::u16string_view text) override { show_message_box(form_, text); }

    // The creation window takes no input while this one is open, whichever window was
    // active when it opened (another program's, if the user went on elsewhere meanwhile); a
    // nested event loop runs until the window is closed. A request to end the program
    // meanwhile ends the loop and is passed on to the outer one.
    void show_modal() override {
        EnableWindow(owner_, FALSE);
        show_form(form_);
        SetFocus(edit1_);
        open_ = true;
        MSG message;
        while (open_) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                close();
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            if (got < 0) break;
            dispatch_message(message);
        }
    }

private:
    LRESULT handle(HWND form, UINT message, WPARAM wparam, LPARAM lparam) {
        if (const auto answer = answer_form_message(form, message, wparam, lparam, frame_))
            return *answer;
        switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == IDCANCEL) {
                SendMessageW(form, WM_CLOSE, 0, 0);
            } else if (LOWORD(wparam) == ids::Button1 && HIWORD(wparam) == BN_CLICKED &&
                       handlers_.Button1Click) {
                handlers_.Button1Click();
            }
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            // Edits (the read-only one asks as a static text) are black; name and password
            // write in yellow, the memo in white.
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
            const auto dc = reinterpret_cast<HDC>(wparam);
            if (id == ids::Edit1 || id == ids::Edit2)
                return control_colours(dc, colours::result, true);
            if (id == ids::Memo1) return control_colours(dc, colours::hint, true);
            return control_colours(dc, colours::text, false);
        }
        case WM_CLOSE:
            close();
            return 0;
        default:
            break;
        }
        return DefWindowProcW(form, message, wparam, lparam);
    }

    // The owner takes input again before this window goes, so that it becomes the active
    // window rather than some other program's.
    void close() {
        if (!open_) return;
        open_ = false;
        EnableWindow(owner_, TRUE);
        ShowWindow(form_, SW_HIDE);
    }

    HWND edit(SuccessField field) const { return field == SuccessField::Edit1 ? edit1_ : edit2_; }

    HWND owner_;
    HWND form_ = nullptr;
    HWND edit1_ = nullptr;
    HWND edit2_ = nullptr;
    HWND memo_ = nullptr;
    // Enter, outside the memo, presses the copy button.
    FormFrame frame_{465, 336, ids::Button1};
    bool open_ = false;
    Handlers handlers_;
};

}  // namespace

std::unique_ptr<SuccessWindow> make_success_window(const MkgroupWindow& creation) {
    return std::make_unique<Win32SuccessWindow>(form_of(creation));
}

// Every success window on this platform is made by make_success_window.
HWND form_of(const SuccessWindow& window) {
    return static_cast<const Win32SuccessWindow&>(window).form();
}

}  // namespace zendra::platform
