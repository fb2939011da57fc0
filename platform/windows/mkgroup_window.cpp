// The creation window in plain Win32 controls, every component at its designed place and
// size, in the dark look.
#include <windows.h>
#include <imm.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/tool_ui.h"
#include "platform/windows/tool_widgets.h"

namespace zendra::platform {
namespace {

namespace ids = mkgroup_ids;

// The three hints write in white; the other labels take the look's light grey.
bool is_hint(int id) { return id == ids::Label2 || id == ids::Label4 || id == ids::Label9; }

// The form whose input is dropped while its request runs; the program has one.
HWND form_taking_no_input = nullptr;
// Set while a loop of the system runs for that form (moving or sizing it by its frame, its
// system menu): such a loop takes the keyboard and the mouse itself, as messages of the
// form and of the component with the focus, and waits for them to end.
bool form_in_system_loop = false;

// Whether `message`, as the thread takes it from its queue, is keyboard or mouse input for
// `form` that the form must not take now. Alt+F4 is not: it closes the window, as the
// frame's close box (non-client input, also let through) does. Nor is anything while the
// system's own handling of the frame holds the mouse on the form (the close box held down,
// the caption dragged): the mouse then comes as client messages of the form, and the
// system's loop ends only on the button's release.
bool is_dropped_input(HWND form, const MSG& message) {
    if (message.hwnd != form && !IsChild(form, message.hwnd)) return false;
    if (form_in_system_loop || GetCapture() == form) return false;
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) return false;
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
}

// Sees every message the thread takes, whichever loop takes it (the request's wait, or a
// loop of the system such as the one that moves a window), and turns input for the form
// into a message that nothing answers.
LRESULT CALLBACK drop_form_input(int code, WPARAM removed, LPARAM lparam) {
    auto& message = *reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE && form_taking_no_input != nullptr &&
        is_dropped_input(form_taking_no_input, message)) {
        message.message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

// Has the window under the mouse choose its cursor again, as a move of the mouse would.
void refresh_cursor(HWND form) {
    POINT at;
    if (!GetCursorPos(&at)) return;
    HWND under = WindowFromPoint(at);
    if (under == nullptr || (under != form && !IsChild(form, under))) return;
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

class Win32MkgroupWindow final : public MkgroupWindow {
public:
    Win32MkgroupWindow() {
        register_tool_classes();
        register_form_class(mkgroup_form_class,
                            form_proc<Win32MkgroupWindow, &Win32MkgroupWindow::handle>);
        form_ =
            create_form(mkgroup_form_class, L"创建一个虚拟网络", frame_.width, frame_.height, this);
        build_network_box();
        build_address_box();
        create_button(form_, ids::Button1, L"创建我的虚拟网络", {104, 312, 104 + 161, 312 + 33},
                      tool_font(12));
        create_status_bar(form_, ids::StatusBar1, {0, 356, 404, 356 + 22});
    }

    // Taking the window down moves the focus away; the handlers' owner may be gone by then.
    ~Win32MkgroupWindow() override {
        handlers_ = {};
        if (input_hook_ != nullptr) stop_dropping_input();
        DestroyWindow(form_);
    }

    void bind(Handlers handlers) override { handlers_ = std::move(handlers); }

    std::u16string text(MkgroupField field) const override { return window_text(edit(field)); }

    void set_text(MkgroupField field, std::u16string_view text) override {
        SetWindowTextW(edit(field), to_wide(text).c_str());
    }

    void set_focus(MkgroupField field) override { SetFocus(edit(field)); }

    void show_message(std::u16string_view text) override { show_message_box(form_, text); }

    void show() override {
        show_form(form_);
        SetFocus(edits_[0]);
    }

    // Input is dropped where the thread takes its messages, so that neither the request's
    // wait nor any other loop hands it on; keys held back for later would land in the
    // fields once the request is over.
    void begin_request() override {
        closed_during_request_ = false;
        form_taking_no_input = form_;
        input_hook_ =
            SetWindowsHookExW(WH_GETMESSAGE, drop_form_input, nullptr, GetCurrentThreadId());
        requesting_ = true;
        // No input method in the fields either: what it composes would reach a field as
        // messages of its own, past the hook. Each field's own context goes back after.
        for (std::size_t i = 0; i < edits_.size(); ++i)
            input_contexts_[i] = ImmAssociateContext(edits_[i], nullptr);
        refresh_cursor(form_);
    }

    bool end_request() override {
        drop_queued_input();
        for (std::size_t i = 0; i < edits_.size(); ++i)
            ImmAssociateContext(edits_[i], std::exchange(input_contexts_[i], nullptr));
        stop_dropping_input();
        requesting_ = false;
        refresh_cursor(form_);
        return std::exchange(closed_during_request_, false);
    }

    HWND form() const { return form_; }

private:
    // Input that came after the request's wait took its last messages is still queued:
    // taken now, while the hook still drops it, rather than acted on once the window takes
    // input again (Enter pressed again just as the reply came would send a second request).
    // What the hook lets through (Alt+F4, input for other windows) is handed on as usual;
    // every other message, a quit included, stays where it is.
    static void drop_queued_input() {
        MSG message;
        for (const auto& [first, last] : {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST},
                                          std::pair<UINT, UINT>{WM_MOUSEFIRST, WM_MOUSELAST}}) {
            while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
                if (message.message == WM_NULL) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    void stop_dropping_input() {
        if (input_hook_ != nullptr) UnhookWindowsHookEx(input_hook_);
        input_hook_ = nullptr;
        form_taking_no_input = nullptr;
    }

    LRESULT handle(HWND form, UINT message, WPARAM wparam, LPARAM lparam) {
        if (const auto answer = answer_form_message(form, message, wparam, lparam, frame_))
            return *answer;
        switch (message) {
        case WM_COMMAND:
            on_command(LOWORD(wparam), HIWORD(wparam));
            return 0;
        case WM_CTLCOLOREDIT:
            return control_colours(reinterpret_cast<HDC>(wparam), colours::hint, true);
        case WM_CTLCOLORSTATIC: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
            return control_colours(reinterpret_cast<HDC>(wparam),
                                   is_hint(id) ? colours::hint : colours::text, false);
        }
        case WM_SETCURSOR:
            // The wait cursor over the whole form while the request runs, its components
            // included (they ask their parents first); the frame keeps its own.
            if (requesting_ && LOWORD(lparam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            form_in_system_loop = true;
            break;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            form_in_system_loop = false;
            break;
        case WM_CLOSE:
            // Closing the main window ends the program's event loop; during the request the
            // create action ends it once the reply has been dealt with.
            ShowWindow(form, SW_HIDE);
            if (requesting_) {
                closed_during_request_ = true;
            } else {
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
        }
        return DefWindowProcW(form, message, wparam, lparam);
    }

    void on_command(int id, int notification) {
        if (id == IDCANCEL) {
            SendMessageW(form_, WM_CLOSE, 0, 0);
        } else if (id == ids::Button1 && notification == BN_CLICKED) {
            call(handlers_.Button1Click);
        } else if (id == ids::Edit2 && notification == EN_SETFOCUS) {
            call(handlers_.Edit2Enter);
        } else if (id == ids::Edit2 && notification == EN_KILLFOCUS) {
            call(handlers_.Edit2Exit);
        }
    }

    void build_network_box() {
        HWND box = create_group_box(form_, ids::GroupBox1, L"网络基本信息   ", {0, 0, 404, 201});
        HFONT font = tool_font(12);
        create_label(box, ids::Label1, L"网络名称", {16, 38, 16 + 73, 38 + 25}, font);
        edits_[0] = create_edit(box, ids::Edit1, {96, 38, 96 + 145, 38 + 32}, 0, font);
        create_label(box, ids::Label3, L"网络密码", {16, 75, 16 + 73, 75 + 25}, font);
        edits_[1] = create_edit(box, ids::Edit2, {96, 75, 96 + 145, 75 + 32}, ES_PASSWORD, font);
        add_eye_button(box, ids::PasswordEditButton1, edits_[1], {96, 75});
        create_label(box, ids::Label6, L"管理邮箱", {16, 111, 16 + 73, 111 + 25}, font);
        edits_[2] = create_edit(box, ids::Edit3, {96, 111, 96 + 145, 111 + 32}, 0, font);
        create_label(box, ids::Label8, L"管理密码", {16, 149, 16 + 73, 149 + 25}, font);
        edits_[3] = create_edit(box, ids::Edit4, {96, 149, 96 + 145, 149 + 32}, ES_PASSWORD, font);
        add_eye_button(box, ids::PasswordEditButton2, edits_[3], {96, 149});
        create_label(box, ids::Label4, L"字母和数字的组合", {248, 40, 248 + 193, 40 + 17}, font);
        create_label(box, ids::Label2, L"其他计算机必须使用这个密码,才能加入您的网络",
                     {248, 64, 248 + 153, 64 + 49}, font);
    }

    void build_address_box() {
        HWND box =
            create_group_box(form_, ids::GroupBox2, L"IP地址分配信息  ", {0, 201, 404, 201 + 104});
        HFONT font = tool_font(12);
        create_label(box, ids::Label9, L"如果您不是专业人士,请勿修改以下配置",
                     {16, 32, 16 + 297, 32 + 25}, font);
        create_label(box, ids::Label5, L"IP 网段", {16, 56, 16 + 81, 56 + 25}, font);
        edits_[4] = create_edit(box, ids::Edit5, {96, 56, 96 + 105, 56 + 32}, 0, font);
        create_label(box, ids::Label7, L"/", {205, 56, 205 + 15, 56 + 25}, font);
        edits_[5] = create_edit(box, ids::Edit6, {216, 56, 216 + 113, 56 + 32}, 0, font);
        SetWindowTextW(edits_[5], L"255.255.255.0");
    }

    // The 28 × 26 button lies inside the right end of its 145 × 32 edit; the edit's text
    // stops short of it.
    static void add_eye_button(HWND box, int id, HWND edit, POINT edit_origin) {
        const int left = edit_origin.x + 145 - 28 - 2;
        const int top = edit_origin.y + (32 - 26) / 2;
        create_eye_button(box, id, edit, {left, top, left + 28, top + 26});
        SendMessageW(edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, scaled(28 + 2)));
    }

    HWND edit(MkgroupField field) const { return edits_[static_cast<std::size_t>(field)]; }

    static void call(const std::function<void()>& handler) {
        if (handler) handler();
    }

    HWND form_ = nullptr;
    std::array<HWND, 6> edits_{};
    // The fields' input method contexts, held back while the request runs.
    std::array<HIMC, 6> input_contexts_{};
    bool requesting_ = false;
    bool closed_during_request_ = false;
    HHOOK input_hook_ = nullptr;
    // Enter anywhere in the window presses the create button.
    FormFrame frame_{404, 378, ids::Button1};
    Handlers handlers_;
};

}  // namespace

std::unique_ptr<MkgroupWindow> make_mkgroup_window() {
    return std::make_unique<Win32MkgroupWindow>();
}

// Every creation window on this platform is made by make_mkgroup_window.
HWND form_of(const MkgroupWindow& window) {
    return static_cast<const Win32MkgroupWindow&>(window).form();
}

}  // namespace zendra::platform
