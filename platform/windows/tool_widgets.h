// What the tool's two Win32 windows share: the dark look (colours, brushes, fonts), the
// group box and hold-to-show button classes, the owner-drawn push button, the message box,
// and the message dispatch that gives both windows dialog-style keyboard use.
//
// Every component is a child window with a fixed control identifier (below), so that the
// windows' handlers and their tests find it with GetDlgItem on the component that holds it.
// Everything here runs on the program's one thread.
//
// Places, sizes and font heights are given as logical units, pixels at 96 dpi, and scaled
// here to the screen's DPI: at 144 dpi the creation window's 404 × 378 become 606 × 567. The
// program declares itself aware of the system's DPI (its manifest), so the system neither stretches
// its windows nor pretends 96 dpi to it; the system's DPI holds for the program's whole run.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/tool_ui.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform {

// Window classes of the two forms, for FindWindowW.
inline constexpr wchar_t mkgroup_form_class[] = L"ZendraMkgroupForm";
inline constexpr wchar_t success_form_class[] = L"ZendraSuccessForm";

// Control identifiers; each is unique within its form.
namespace mkgroup_ids {
inline constexpr int GroupBox1 = 100, GroupBox2 = 101;
inline constexpr int Label1 = 201, Label2 = 202, Label3 = 203, Label4 = 204, Label5 = 205,
                     Label6 = 206, Label7 = 207, Label8 = 208, Label9 = 209;
inline constexpr int Edit1 = 301, Edit2 = 302, Edit3 = 303, Edit4 = 304, Edit5 = 305, Edit6 = 306;
inline constexpr int Button1 = 401;
inline constexpr int PasswordEditButton1 = 501, PasswordEditButton2 = 502;
inline constexpr int StatusBar1 = 601;
}  // namespace mkgroup_ids

namespace success_ids {
inline constexpr int groupbox1 = 100, GroupBox2 = 101;
inline constexpr int Label1 = 201, Label2 = 202;
inline constexpr int Edit1 = 301, Edit2 = 302, Memo1 = 310;
inline constexpr int Button1 = 401;
}  // namespace success_ids

// The dark look, the same as the Linux windows'.
namespace colours {
inline constexpr COLORREF window = RGB(0x2d, 0x2d, 0x30);
inline constexpr COLORREF frame = RGB(0x50, 0x50, 0x54);
inline constexpr COLORREF text = RGB(0xe0, 0xe0, 0xe0);    // labels, group boxes, buttons
inline constexpr COLORREF hint = RGB(0xff, 0xff, 0xff);    // hints, edits, memo
inline constexpr COLORREF result = RGB(0xff, 0xff, 0x00);  // the success window's two edits
inline constexpr COLORREF edit_back = RGB(0x00, 0x00, 0x00);
inline constexpr COLORREF edit_border = RGB(0x5a, 0x5a, 0x5e);
inline constexpr COLORREF button = RGB(0x3e, 0x3e, 0x42);
inline constexpr COLORREF button_pressed = RGB(0x1c, 0x5a, 0x96);
inline constexpr COLORREF button_border = RGB(0x6a, 0x6a, 0x6e);
inline constexpr COLORREF status_bar = RGB(0x25, 0x25, 0x26);
}  // namespace colours

// A window's whole text.
std::u16string window_text(HWND window);

// The form of a window that this platform's make_mkgroup_window or make_success_window made.
HWND form_of(const MkgroupWindow& window);
HWND form_of(const SuccessWindow& window);

// The screen's DPI, and a length or a place in the design's units at that DPI (rounded).
int screen_dpi();
int scaled(int design);
RECT scaled(RECT design);

// The face the windows write in: a font with Chinese characters (the system's own where it
// has one, "WenQuanYi Micro Hei" under wine), `pixel_height` pixels from top to bottom of
// its characters. Made once per size and kept for the program's run.
HFONT tool_font(int pixel_height);
std::wstring tool_font_face();

// Registers the window classes below; idempotent.
void register_tool_classes();

// A group box that holds its components (class "ZendraGroupBox"): it draws its frame and
// caption in the dark look and passes its children's notifications (commands, colours,
// owner drawing) on to the form, so the form answers for every component. What a
// multi-line edit inside asks of its parent as of a dialog reaches the form too: Tab and
// Shift+Tab move the focus through the form's fields, Escape does what it does elsewhere
// in the form.
HWND create_group_box(HWND form, int id, const wchar_t* caption, RECT place);

// The creation window's status bar (class "ZendraStatusBar"): an empty dark strip with a
// size grip drawn at its right end.
HWND create_status_bar(HWND form, int id, RECT place);

// A static text at `place` in `parent`. It draws its text on its parent's face (see
// `control_colours`) and leaves alone the edits, buttons and frame lines its rectangle
// reaches: an edit that it overlaps by a few pixels keeps its whole frame, as in the design.
HWND create_label(HWND parent, int id, const wchar_t* text, RECT place, HFONT font);

// A single-line edit; its text is centred vertically in its height, as the dark look's
// edits are, and the edit keeps its designed size.
HWND create_edit(HWND parent, int id, RECT place, DWORD extra_style, HFONT font);

// A multi-line edit that wraps its words at its width, with the edits' frame and a small
// inner margin.
HWND create_memo(HWND parent, int id, RECT place, HFONT font);

// A push button that its form draws in the dark look (see `answer_form_message`).
HWND create_button(HWND parent, int id, const wchar_t* text, RECT place, HFONT font);

// The small button inside a password edit (class "ZendraEyeButton"): it never takes the
// focus; while it is held down with the mouse the edit shows its text in plain.
HWND create_eye_button(HWND parent, int id, HWND edit, RECT place);

// Answers WM_CTLCOLOR* of a form: the colour of `control`'s text is `text_colour`, the
// background black for edits; the rest (the labels) draw their text without a background.
LRESULT control_colours(HDC dc, COLORREF text_colour, bool edit_background);

// Registers a form's window class: the look's grey background, the arrow cursor, the
// default icon and `proc` (a `form_proc` below). A class already registered is left as it is.
void register_form_class(const wchar_t* class_name, WNDPROC proc);

// The window procedure of a form class whose windows belong to a `Form` object, passed as
// the last argument of CreateWindowExW (`create_form`): from WM_NCCREATE on the object is
// kept in the window's GWLP_USERDATA and answers every message with `Handle`; the few
// messages before it get the default handling.
template <typename Form, LRESULT (Form::*Handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK form_proc(HWND form, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            form, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Form*>(GetWindowLongPtrW(form, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(form, message, wparam, lparam);
    return (self->*Handle)(form, message, wparam, lparam);
}

// A hidden form of class `class_name` with a client area of `width` × `height`, answered
// for by `object` (see `form_proc`). A form with an `owner` window stays in front of it and
// goes with it.
HWND create_form(const wchar_t* class_name, const wchar_t* title, int width, int height,
                 void* object, HWND owner = nullptr);

// Shows a form at the centre of the screen, in front, painted at once.
void show_form(HWND form);

// The modal message box: the text, one OK button, no icon; returns when it is closed.
void show_message_box(HWND owner, std::u16string_view text);

// Hands one message to its window: keyboard input of a form goes through the dialog
// manager (Tab, Shift+Tab, Enter on the button, Escape), everything else is dispatched.
void dispatch_message(MSG& message);

// What a form is to the messages every form answers alike.
struct FormFrame {
    int width;  // the client area's fixed size
    int height;
    int default_button;    // the button that Enter presses
    HWND focus = nullptr;  // the child that had the focus when the form was last deactivated
};

// Answers the messages every form answers alike: it draws its owner-drawn buttons, names
// its default button to the dialog manager, moves the focus when a control asks it to
// (WM_NEXTDLGCTL, as a dialog does), keeps its client size and, as dialogs do,
// gives the focus back to the child that had it when it is activated again. Nothing for
// any other message, nor for an activation with no focus to give back: the form's own
// handling or the default one follows.
std::optional<LRESULT> answer_form_message(HWND form, UINT message, WPARAM wparam, LPARAM lparam,
                                           FormFrame& frame);

}  // namespace zendra::platform
