#include "platform/windows/tool_widgets.h"

#include <commctrl.h>

#include <map>

namespace zendra::platform {
namespace {

// Solid brushes of the look, made once and kept.
HBRUSH brush(COLORREF colour) {
    static std::map<COLORREF, HBRUSH> brushes;
    HBRUSH& made = brushes[colour];
    if (made == nullptr) made = CreateSolidBrush(colour);
    return made;
}

constexpr wchar_t group_box_class[] = L"ZendraGroupBox";
constexpr wchar_t eye_button_class[] = L"ZendraEyeButton";
constexpr wchar_t status_bar_class[] = L"ZendraStatusBar";
constexpr wchar_t message_box_caption[] = L"mkgroup";
constexpr wchar_t password_character = L'\x25CF';  // a black circle per hidden character
constexpr UINT_PTR edit_subclass_id = 1;
constexpr UINT_PTR label_subclass_id = 2;
// How the edit subclass treats its edit: a line centred in its height, or a frame alone.
constexpr DWORD_PTR centred_line = 0;
constexpr DWORD_PTR frame_only = 1;

int CALLBACK note_font_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool font_installed(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, note_font_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

int line_height(HWND window) {
    HDC dc = GetDC(window);
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics.tmHeight;
}

// A single-line edit shows its text at the top of its client area. The dark look centres it
// in the edit's height, so the client area is narrowed to one line in the middle and the
// rest of the edit (its non-client area) is painted black with a thin grey frame. The memo
// keeps its whole client area inside the frame.
LRESULT CALLBACK dark_edit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR kind) {
    switch (message) {
    case WM_NCCALCSIZE:
        if (wparam != 0) {
            RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
            InflateRect(&client, -1, -1);
            if (kind == frame_only) return 0;
            const int spare = (client.bottom - client.top) - line_height(edit);
            if (spare > 0) {
                client.top += spare / 2;
                client.bottom = client.top + line_height(edit);
            }
            return 0;
        }
        break;
    case WM_NCPAINT: {
        RECT outer;
        GetWindowRect(edit, &outer);
        RECT client;
        GetClientRect(edit, &client);
        MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
        OffsetRect(&client, -outer.left, -outer.top);
        OffsetRect(&outer, -outer.left, -outer.top);
        HDC dc = GetWindowDC(edit);
        ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        FillRect(dc, &outer, brush(colours::edit_back));
        FrameRect(dc, &outer,
                  brush(GetFocus() == edit ? colours::button_pressed : colours::edit_border));
        ReleaseDC(edit, dc);
        return 0;
    }
    case WM_NCHITTEST:
        return HTCLIENT;  // the whole field takes clicks, also above and below the line
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
        RedrawWindow(edit, nullptr, nullptr,
                     RDW_FRAME | RDW_INVALIDATE);  // the frame's focus colour
        return result;
    }
    case WM_SETFONT: {
        const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
        SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, dark_edit_proc, edit_subclass_id);
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, message, wparam, lparam);
}

// A group box's face: the window's grey, the frame and the caption.
void draw_group_box(HWND box, HDC dc) {
    RECT area;
    GetClientRect(box, &area);
    FillRect(dc, &area, brush(colours::window));
    auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(box, GWLP_USERDATA));
    HGDIOBJ old_font = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The frame runs through the middle of the caption's line.
    HPEN pen = CreatePen(PS_SOLID, 1, colours::frame);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, area.left, area.top + metrics.tmHeight / 2, area.right, area.bottom, scaled(6),
              scaled(6));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    const std::u16string caption = window_text(box);
    const std::wstring wide = to_wide(caption);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, colours::window);
    SetTextColor(dc, colours::text);
    RECT caption_place{area.left + scaled(8), area.top, area.right - scaled(8),
                       area.top + metrics.tmHeight};
    DrawTextW(dc, (L" " + wide).c_str(), static_cast<int>(wide.size() + 1), &caption_place,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old_font);
}

LRESULT CALLBACK group_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    // The form answers for every component.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    // A multi-line edit, keyed through the dialog manager, asks its parent, as it would ask
    // a dialog, to move the focus on (Tab, Shift+Tab) ...
    case WM_NEXTDLGCTL:
        return SendMessageW(GetParent(box), message, wparam, lparam);
    // ... and to close (Escape): the form does what Escape does everywhere in it. Left to
    // the default handling, the box would destroy itself and the edit with it.
    case WM_CLOSE:
        return SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    case WM_SETFONT:
        SetWindowLongPtrW(box, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
        return 0;
    case WM_GETFONT:
        return GetWindowLongPtrW(box, GWLP_USERDATA);
    case WM_ERASEBKGND:
        return 1;  // the face is drawn whole when painted
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(box, &paint);
        draw_group_box(box, dc);
        EndPaint(box, &paint);
        return 0;
    }
    // What the box draws, for a label drawn on it (see label_proc).
    case WM_PRINTCLIENT:
        draw_group_box(box, reinterpret_cast<HDC>(wparam));
        return 0;
    default:
        return DefWindowProcW(box, message, wparam, lparam);
    }
}

// Leaves the places of the siblings that are not labels out of `dc`, the label's own: the
// label never paints over an edit or a button.
void clip_out_other_controls(HWND label, HDC dc) {
    HWND parent = GetParent(label);
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling != nullptr;
         sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        const auto extended = static_cast<DWORD>(GetWindowLongPtrW(sibling, GWL_EXSTYLE));
        if (sibling == label || !IsWindowVisible(sibling) || (extended & WS_EX_TRANSPARENT) != 0)
            continue;
        RECT place;
        GetWindowRect(sibling, &place);
        MapWindowPoints(nullptr, label, reinterpret_cast<POINT*>(&place), 2);
        ExcludeClipRect(dc, place.left, place.top, place.right, place.bottom);
    }
}

// A label is drawn as the look's forms draw one: its text alone, on what its parent draws
// beneath it, never hiding the edit or the frame line that its rectangle reaches. It is
// transparent to its siblings (WS_EX_TRANSPARENT), so that an edit below it keeps its
// whole face; and it draws its parent's face under its text itself, so that a repaint of
// the label alone puts the text on a fresh background instead of on the text before.
LRESULT CALLBACK label_proc(HWND label, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(label, &paint);
        clip_out_other_controls(label, dc);
        HWND parent = GetParent(label);
        POINT origin{0, 0};
        MapWindowPoints(label, parent, &origin, 1);
        POINT old_origin;
        OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old_origin);
        SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        SetViewportOrgEx(dc, old_origin.x, old_origin.y, nullptr);
        // The static's own drawing of its text, into this DC (see control_colours).
        DefSubclassProc(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        EndPaint(label, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(label, label_proc, label_subclass_id);
        break;
    default:
        break;
    }
    return DefSubclassProc(label, message, wparam, lparam);
}

// The system's status bar stays light whatever colour it is given; this one is drawn in the
// dark look. The grip is drawn as the usual dots; the window it sits on keeps its size.
LRESULT CALLBACK status_bar_proc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return DefWindowProcW(bar, message, wparam, lparam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    RECT area;
    GetClientRect(bar, &area);
    FillRect(dc, &area, brush(colours::status_bar));
    const int step = scaled(4);
    const int dot_size = scaled(2);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column <= row; ++column) {
            const int x = area.right - step - step * column;
            const int y = area.bottom - step - step * (2 - row);
            RECT dot{x - dot_size, y - dot_size, x, y};
            FillRect(dc, &dot, brush(colours::button_border));
        }
    }
    EndPaint(bar, &paint);
    return 0;
}

// The edit the eye button belongs to, and whether the button is held down.
struct EyeState {
    HWND edit = nullptr;
    bool held = false;
};

void release_eye(HWND button, EyeState& state) {
    if (!state.held) return;
    state.held = false;
    SendMessageW(state.edit, EM_SETPASSWORDCHAR, password_character, 0);
    InvalidateRect(state.edit, nullptr, TRUE);
    InvalidateRect(button, nullptr, TRUE);
}

LRESULT CALLBACK eye_button_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<EyeState*>(GetWindowLongPtrW(button, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(
            button, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(new EyeState{
                static_cast<HWND>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams),
                false}));
        break;
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(button, GWLP_USERDATA, 0);
        break;
    // The button never takes the focus: a press does not go to the default handling.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        state->held = true;
        SetCapture(button);
        SendMessageW(state->edit, EM_SETPASSWORDCHAR, 0, 0);
        InvalidateRect(state->edit, nullptr, TRUE);
        InvalidateRect(button, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == button) ReleaseCapture();  // WM_CAPTURECHANGED masks the text again
        release_eye(button, *state);
        return 0;
    case WM_CAPTURECHANGED:
        release_eye(button, *state);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(button, &paint);
        RECT area;
        GetClientRect(button, &area);
        FillRect(dc, &area, brush(state->held ? colours::button : colours::edit_back));
        // A small eye: the outline and the pupil.
        const int cx = (area.right - area.left) / 2;
        const int cy = (area.bottom - area.top) / 2;
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xd0, 0xd0, 0xd0));
        HGDIOBJ old_pen = SelectObject(dc, pen);
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, cx - scaled(8), cy - scaled(5), cx + scaled(9), cy + scaled(6));
        SelectObject(dc, brush(RGB(0xd0, 0xd0, 0xd0)));
        Ellipse(dc, cx - scaled(2), cy - scaled(2), cx + scaled(3), cy + scaled(3));
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
        EndPaint(button, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(button, message, wparam, lparam);
}

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

HWND create_child(const wchar_t* window_class, HWND parent, int id, const wchar_t* text,
                  DWORD style, RECT design, DWORD extended_style = 0, void* parameter = nullptr) {
    const RECT place = scaled(design);
    return CreateWindowExW(
        extended_style, window_class, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.right - place.left, place.bottom - place.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), parameter);
}

}  // namespace

std::u16string window_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return from_wide(text);
}

int screen_dpi() {
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int found = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return found > 0 ? found : USER_DEFAULT_SCREEN_DPI;
    }();
    return dpi;
}

int scaled(int design) { return MulDiv(design, screen_dpi(), USER_DEFAULT_SCREEN_DPI); }

// The edges are scaled, not the sizes, so that components that meet in the design still meet.
RECT scaled(RECT design) {
    return {scaled(design.left), scaled(design.top), scaled(design.right), scaled(design.bottom)};
}

std::wstring tool_font_face() {
    static const std::wstring face = [] {
        // The system's own Chinese face where it has one; under wine the free one.
        for (const wchar_t* candidate : {L"Microsoft YaHei", L"WenQuanYi Micro Hei", L"SimSun"}) {
            if (font_installed(candidate)) return std::wstring(candidate);
        }
        return std::wstring(L"MS Shell Dlg");
    }();
    return face;
}

HFONT tool_font(int pixel_height) {
    static std::map<int, HFONT> fonts;
    HFONT& font = fonts[pixel_height];
    if (font == nullptr) {
        font = CreateFontW(-scaled(pixel_height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, tool_font_face().c_str());
    }
    return font;
}

void register_tool_classes() {
    static const bool registered = [] {
        WNDCLASSEXW group{};
        group.cbSize = sizeof group;
        group.lpfnWndProc = group_box_proc;
        group.hInstance = instance();
        group.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        group.hbrBackground = brush(colours::window);
        group.lpszClassName = group_box_class;
        RegisterClassExW(&group);
        WNDCLASSEXW eye{};
        eye.cbSize = sizeof eye;
        eye.style = CS_DBLCLKS;
        eye.lpfnWndProc = eye_button_proc;
        eye.hInstance = instance();
        eye.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        eye.lpszClassName = eye_button_class;
        RegisterClassExW(&eye);
        WNDCLASSEXW status{};
        status.cbSize = sizeof status;
        status.lpfnWndProc = status_bar_proc;
        status.hInstance = instance();
        status.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        status.lpszClassName = status_bar_class;
        RegisterClassExW(&status);
        return true;
    }();
    (void)registered;
}

HWND create_group_box(HWND form, int id, const wchar_t* caption, RECT place) {
    HWND box = create_child(group_box_class, form, id, caption, WS_CLIPSIBLINGS, place,
                            WS_EX_CONTROLPARENT);
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(tool_font(12)), FALSE);
    return box;
}

HWND create_status_bar(HWND form, int id, RECT place) {
    return create_child(status_bar_class, form, id, L"", WS_CLIPSIBLINGS, place);
}

HWND create_label(HWND parent, int id, const wchar_t* text, RECT place, HFONT font) {
    HWND label =
        create_child(L"STATIC", parent, id, text, SS_LEFT | SS_NOPREFIX, place, WS_EX_TRANSPARENT);
    SetWindowSubclass(label, label_proc, label_subclass_id, 0);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return label;
}

HWND create_edit(HWND parent, int id, RECT place, DWORD extra_style, HFONT font) {
    HWND edit = create_child(L"EDIT", parent, id, L"",
                             WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL | extra_style, place);
    SetWindowSubclass(edit, dark_edit_proc, edit_subclass_id, centred_line);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(scaled(3), scaled(3)));
    // No limit of ours on the text's length: the edit's own default would stop at 30,000.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    if ((extra_style & ES_PASSWORD) != 0)
        SendMessageW(edit, EM_SETPASSWORDCHAR, password_character, 0);
    return edit;
}

HWND create_memo(HWND parent, int id, RECT place, HFONT font) {
    HWND memo = create_child(
        L"EDIT", parent, id, L"",
        WS_TABSTOP | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, place);
    SetWindowSubclass(memo, dark_edit_proc, edit_subclass_id, frame_only);
    SetWindowPos(memo, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    SendMessageW(memo, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);
    RECT text_area;
    GetClientRect(memo, &text_area);
    InflateRect(&text_area, -scaled(4), -scaled(3));
    SendMessageW(memo, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text_area));
    return memo;
}

HWND create_button(HWND parent, int id, const wchar_t* text, RECT place, HFONT font) {
    HWND button = create_child(L"BUTTON", parent, id, text, WS_TABSTOP | BS_OWNERDRAW, place);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

namespace {

void draw_button(const DRAWITEMSTRUCT& item) {
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, brush(colours::window));
    HPEN pen = CreatePen(PS_SOLID, 1, colours::button_border);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush =
        SelectObject(dc, brush(pressed ? colours::button_pressed : colours::button));
    RoundRect(dc, area.left, area.top, area.right, area.bottom, scaled(6), scaled(6));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    const std::wstring caption = to_wide(window_text(item.hwndItem));
    auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (item.itemState & ODS_DISABLED) != 0 ? colours::button_border : colours::text);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old_font);
    if ((item.itemState & ODS_FOCUS) != 0) {
        InflateRect(&area, -scaled(3), -scaled(3));
        SetTextColor(dc, colours::text);
        SetBkColor(dc, colours::button);
        DrawFocusRect(dc, &area);
    }
}

}  // namespace

HWND create_eye_button(HWND parent, int id, HWND edit, RECT place) {
    HWND button = create_child(eye_button_class, parent, id, L"", WS_CLIPSIBLINGS, place, 0, edit);
    // Above its edit, which it lies on.
    SetWindowPos(button, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return button;
}

LRESULT control_colours(HDC dc, COLORREF text_colour, bool edit_background) {
    SetTextColor(dc, text_colour);
    if (edit_background) {
        SetBkColor(dc, colours::edit_back);
        return reinterpret_cast<LRESULT>(brush(colours::edit_back));
    }
    // A label's rectangle may reach over an edit's frame or a group box's: it fills nothing,
    // and its text is written on what is there.
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

namespace {

// The forms' style, and the outer size their client area of `width` × `height` needs with it.
DWORD form_style() { return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }

SIZE outer_size(int width, int height) {
    RECT area{0, 0, scaled(width), scaled(height)};
    AdjustWindowRectEx(&area, form_style(), FALSE, 0);
    return {area.right - area.left, area.bottom - area.top};
}

// Moves `window` to the centre of the screen's work area.
void centre_on_screen(HWND window) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer;
    GetWindowRect(window, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void register_form_class(const wchar_t* class_name, WNDPROC proc) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance(), class_name, &existing)) return;
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = proc;
    form.hInstance = instance();
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    form.hbrBackground = brush(colours::window);
    form.lpszClassName = class_name;
    RegisterClassExW(&form);
}

HWND create_form(const wchar_t* class_name, const wchar_t* title, int width, int height,
                 void* object, HWND owner) {
    const SIZE outer = outer_size(width, height);
    return CreateWindowExW(0, class_name, title, form_style(), CW_USEDEFAULT, CW_USEDEFAULT,
                           outer.cx, outer.cy, owner, nullptr, instance(), object);
}

void show_form(HWND form) {
    centre_on_screen(form);
    ShowWindow(form, SW_SHOWNORMAL);
    SetForegroundWindow(form);
    UpdateWindow(form);
}

void show_message_box(HWND owner, std::u16string_view text) {
    const std::wstring shown = to_wide(text);
    MessageBoxW(owner != nullptr && IsWindowVisible(owner) ? owner : nullptr, shown.c_str(),
                message_box_caption, MB_OK);
}

void dispatch_message(MSG& message) {
    HWND form = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (form != nullptr) {
        wchar_t name[64] = {};
        GetClassNameW(form, name, 64);
        const bool ours =
            wcscmp(name, mkgroup_form_class) == 0 || wcscmp(name, success_form_class) == 0;
        if (ours && IsDialogMessageW(form, &message)) return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

namespace {

// Nothing may resize a form whose client area is fixed at `width` × `height`.
void keep_form_size(MINMAXINFO& limits, int width, int height) {
    const SIZE outer = outer_size(width, height);
    limits.ptMinTrackSize = limits.ptMaxTrackSize = {outer.cx, outer.cy};
}

// Remembers which child has the focus when a form is deactivated and gives it back when the
// form is activated again; true when it has given the focus back.
bool keep_focus_across_activation(HWND form, WPARAM activation, HWND& remembered) {
    if (LOWORD(activation) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(form, focus)) remembered = focus;
        return false;
    }
    if (remembered == nullptr || !IsWindow(remembered) || !IsChild(form, remembered)) return false;
    SetFocus(remembered);
    return true;
}

// WM_NEXTDLGCTL, as a dialog answers it: the focus goes to the control `wparam` names
// (`lparam` not zero), or to the next tab stop after the focus (`wparam` zero) or the one
// before it. An edit that takes it has its text selected, as after Tab.
void move_focus_in_form(HWND form, WPARAM wparam, LPARAM lparam) {
    HWND target = lparam != 0 ? reinterpret_cast<HWND>(wparam)
                              : GetNextDlgTabItem(form, GetFocus(), wparam != 0);
    if (target == nullptr || !IsChild(form, target)) return;
    if ((SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
        SendMessageW(target, EM_SETSEL, 0, -1);
    SetFocus(target);
}

}  // namespace

std::optional<LRESULT> answer_form_message(HWND form, UINT message, WPARAM wparam, LPARAM lparam,
                                           FormFrame& frame) {
    switch (message) {
    case WM_DRAWITEM:
        draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case DM_GETDEFID:
        return MAKELRESULT(frame.default_button, DC_HASDEFID);
    case WM_NEXTDLGCTL:
        move_focus_in_form(form, wparam, lparam);
        return 0;
    case WM_ACTIVATE:
        if (keep_focus_across_activation(form, wparam, frame.focus)) return 0;
        return std::nullopt;
    case WM_GETMINMAXINFO:
        keep_form_size(*reinterpret_cast<MINMAXINFO*>(lparam), frame.width, frame.height);
        return 0;
    default:
        return std::nullopt;
    }
}

}  // namespace zendra::platform
