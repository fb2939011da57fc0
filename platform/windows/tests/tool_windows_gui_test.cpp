// The tool's real Win32 windows under wine on the run's X display, driven in-process with
// window messages: layout and texts, the dark look, centring, the hold-to-show buttons,
// keyboard use (Tab, Enter, Escape), the focus handlers, the message boxes, the modal
// success window, the clipboard and the program's start and end.
//
// A window made without an X display would break every later window of the wineserver:
// without DISPLAY every test skips before it makes one. The *At144Dpi tests run only on a
// wineserver whose screen is set to 144 dpi (their own ctest).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/tool_ui.h"
#include "platform/windows/tool_widgets.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroup_program.h"
#include "tool/mkgroupsuccess.h"
#include "tool/tests/tool_fakes.h"
#include "tool/tests/uncaught_error_cases.h"

namespace zendra {
namespace {

using namespace testing_fakes;
using platform::from_wide;
using platform::window_text;
using platform::colours::edit_back;

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK match_id(HWND child, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (GetDlgCtrlID(child) != s->id) return TRUE;
    s->found = child;
    return FALSE;
}

// Any descendant of `parent` with the control identifier `id`.
HWND item(HWND parent, int id) {
    Search search{id, nullptr};
    EnumChildWindows(parent, match_id, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct FormSearch {
    const wchar_t* window_class;
    HWND found;
};

BOOL CALLBACK match_class(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<FormSearch*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (wcscmp(name, s->window_class) != 0) return TRUE;
    s->found = window;
    return FALSE;
}

// This test's form of the class: other test programs may show theirs on the same display.
HWND find_form(const wchar_t* window_class) {
    FormSearch search{window_class, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), match_class, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A child's place in its parent's client area.
RECT place(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Runs everything waiting for the thread's windows; true when a request to end the event
// loop (WM_QUIT) was among it.
bool pump() {
    bool quit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            continue;
        }
        platform::dispatch_message(message);
    }
    return quit;
}

// Pumps until `done` holds, with a generous limit.
bool pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
        pump();
        Sleep(5);
    }
    return done();
}

// A key pressed and released on the window with the focus, as the keyboard would deliver it,
// with Shift held down when `shift` says so.
void press_key(UINT key, bool shift = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    if (shift) {
        keys[VK_SHIFT] |= 0x80;
        SetKeyboardState(keys);
    }
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    pump();
    if (shift) {
        keys[VK_SHIFT] &= ~0x80;
        SetKeyboardState(keys);
    }
}

// The font a control writes in.
LOGFONTW font_of(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font;
}

// The colours a form gives a control: its text colour, its background colour.
std::pair<COLORREF, COLORREF> colours_of(HWND form, HWND control, UINT message) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(form, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const std::pair<COLORREF, COLORREF> result{GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return result;
}

// The colour on the screen at a point of a window's client area.
COLORREF pixel(HWND window, POINT point) {
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

void expect_fixed_with_close_box_only(HWND form, SIZE client) {
    RECT area;
    GetClientRect(form, &area);
    EXPECT_EQ(area.right, client.cx);
    EXPECT_EQ(area.bottom, client.cy);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE));
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    // A resize is refused.
    RECT before;
    GetWindowRect(form, &before);
    SetWindowPos(form, nullptr, 0, 0, 900, 900, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(form, &area);
    EXPECT_EQ(area.right, client.cx);
    EXPECT_EQ(area.bottom, client.cy);
}

// Centred on the work area, give or take a pixel of rounding.
void expect_centred(HWND form) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer;
    GetWindowRect(form, &outer);
    EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2)
        << describe(outer);
    EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2)
        << describe(outer);
}

struct Component {
    int id;
    int parent;  // 0: the form itself
    RECT place;  // left, top, width, height, in the design's pixels at 96 dpi
    const wchar_t* window_class;
    const char16_t* text;  // nullptr: no text to check
};

// The screen's DPI as the windows see it.
int screen_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A design length at `dpi`: the scaled length rounded to a whole pixel, either way.
bool scales_to(int design, int actual, int dpi) {
    return std::abs(actual * 96 - design * dpi) <= 48;
}

// Every component at its designed place, at 96 dpi exactly and at any other DPI scaled,
// edge by edge, to within the rounding.
void expect_components(HWND form, const std::vector<Component>& components, int dpi = 96) {
    for (const Component& c : components) {
        HWND control = item(form, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        HWND parent = c.parent == 0 ? form : item(form, c.parent);
        EXPECT_EQ(GetParent(control), parent) << c.id;
        const RECT design{c.place.left, c.place.top, c.place.left + c.place.right,
                          c.place.top + c.place.bottom};
        const RECT actual = place(control);
        EXPECT_TRUE(scales_to(design.left, actual.left, dpi) &&
                    scales_to(design.top, actual.top, dpi) &&
                    scales_to(design.right, actual.right, dpi) &&
                    scales_to(design.bottom, actual.bottom, dpi))
            << c.id << ": " << describe(actual) << " designed " << describe(design) << " at " << dpi
            << " dpi";
        wchar_t name[64] = {};
        GetClassNameW(control, name, 64);
        EXPECT_EQ(_wcsicmp(name, c.window_class), 0) << c.id;
        if (c.text != nullptr) {
            EXPECT_EQ(window_text(control), c.text) << c.id;
        }
    }
}

bool has_style(HWND control, DWORD style) {
    return (static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & style) == style;
}

// What a message box showed.
struct Box {
    std::u16string caption;
    std::u16string text;
    int buttons = 0;
    bool icon = false;
};

// Closes each message box of this thread that opens, with its OK button, and records what
// it showed; `after_each` runs once a box has been closed. Works inside the box's own loop,
// through a thread timer.
class BoxCloser {
public:
    explicit BoxCloser(std::function<void()> after_each = {}) : after_each_(std::move(after_each)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 20, on_timer);
    }
    ~BoxCloser() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    std::vector<Box> boxes;

private:
    static BOOL CALLBACK find_box(HWND window, LPARAM found) {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }

    // Counts the box's buttons and notes an icon.
    static BOOL CALLBACK note_box_part(HWND child, LPARAM data) {
        auto* seen = reinterpret_cast<Box*>(data);
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (_wcsicmp(name, L"Button") == 0 && IsWindowVisible(child)) ++seen->buttons;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        if (_wcsicmp(name, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0) {
            seen->icon = true;
        }
        return TRUE;
    }

    static void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ == nullptr) return;
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), find_box, reinterpret_cast<LPARAM>(&box));
        if (box == nullptr || current_->closing_ == box) return;
        current_->closing_ = box;
        Box seen;
        seen.caption = window_text(box);
        wchar_t text[1024] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 1024);
        seen.text = from_wide(text);
        EnumChildWindows(box, note_box_part, reinterpret_cast<LPARAM>(&seen));
        current_->boxes.push_back(seen);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (current_->after_each_) current_->after_each_();
    }

    static inline BoxCloser* current_ = nullptr;
    UINT_PTR timer_ = 0;
    HWND closing_ = nullptr;
    std::function<void()> after_each_;
};

// Skips without an X display: no window may be made then.
class OnDisplay : public testing::Test {
protected:
    void SetUp() override {
        if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
            GTEST_SKIP() << "needs an X display (DISPLAY)";
    }
    // Leaves nothing behind for the next test: pending messages, a request to end the loop.
    void TearDown() override { pump(); }
};

namespace mk = platform::mkgroup_ids;
namespace ok = platform::success_ids;

const std::vector<Component> creation_layout = {
    {mk::GroupBox1, 0, {0, 0, 404, 201}, L"ZendraGroupBox", u"网络基本信息   "},
    {mk::Label1, mk::GroupBox1, {16, 38, 73, 25}, L"Static", u"网络名称"},
    {mk::Edit1, mk::GroupBox1, {96, 38, 145, 32}, L"Edit", u""},
    {mk::Label3, mk::GroupBox1, {16, 75, 73, 25}, L"Static", u"网络密码"},
    {mk::Edit2, mk::GroupBox1, {96, 75, 145, 32}, L"Edit", u""},
    {mk::Label6, mk::GroupBox1, {16, 111, 73, 25}, L"Static", u"管理邮箱"},
    {mk::Edit3, mk::GroupBox1, {96, 111, 145, 32}, L"Edit", u""},
    {mk::Label8, mk::GroupBox1, {16, 149, 73, 25}, L"Static", u"管理密码"},
    {mk::Edit4, mk::GroupBox1, {96, 149, 145, 32}, L"Edit", u""},
    {mk::Label4, mk::GroupBox1, {248, 40, 193, 17}, L"Static", u"字母和数字的组合"},
    {mk::Label2,
     mk::GroupBox1,
     {248, 64, 153, 49},
     L"Static",
     u"其他计算机必须使用这个密码,才能加入您的网络"},
    {mk::GroupBox2, 0, {0, 201, 404, 104}, L"ZendraGroupBox", u"IP地址分配信息  "},
    {mk::Label9,
     mk::GroupBox2,
     {16, 32, 297, 25},
     L"Static",
     u"如果您不是专业人士,请勿修改以下配置"},
    {mk::Label5, mk::GroupBox2, {16, 56, 81, 25}, L"Static", u"IP 网段"},
    {mk::Edit5, mk::GroupBox2, {96, 56, 105, 32}, L"Edit", u""},
    {mk::Label7, mk::GroupBox2, {205, 56, 15, 25}, L"Static", u"/"},
    {mk::Edit6, mk::GroupBox2, {216, 56, 113, 32}, L"Edit", u"255.255.255.0"},
    {mk::Button1, 0, {104, 312, 161, 33}, L"Button", u"创建我的虚拟网络"},
    {mk::StatusBar1, 0, {0, 356, 404, 22}, L"ZendraStatusBar", u""},
    // Inside the right end of their edits (96 + 115, 3 below the edit's top).
    {mk::PasswordEditButton1, mk::GroupBox1, {211, 78, 28, 26}, L"ZendraEyeButton", nullptr},
    {mk::PasswordEditButton2, mk::GroupBox1, {211, 152, 28, 26}, L"ZendraEyeButton", nullptr},
};

const std::vector<Component> success_layout = {
    {ok::groupbox1, 0, {16, 8, 433, 105}, L"ZendraGroupBox", u"请牢记以下信息  "},
    {ok::Label1, ok::groupbox1, {24, 24, 89, 25}, L"Static", u"网络名称:"},
    {ok::Label2, ok::groupbox1, {24, 64, 89, 25}, L"Static", u"加入密码:"},
    {ok::Edit1, ok::groupbox1, {112, 24, 273, 25}, L"Edit", u""},
    {ok::Edit2, ok::groupbox1, {112, 64, 273, 25}, L"Edit", u""},
    {ok::GroupBox2,
     0,
     {16, 120, 433, 169},
     L"ZendraGroupBox",
     u"如果您想邀请好友加入，请把下面这段话通过QQ发给他们吧"},
    {ok::Memo1, ok::GroupBox2, {16, 32, 385, 121}, L"Edit", nullptr},
    {ok::Button1, 0, {144, 296, 145, 25}, L"Button", u"复制邀请语"},
};

// The creation window with stand-ins for the adapters, the random numbers and the rest.
class CreationWindow : public OnDisplay {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        view = platform::make_mkgroup_window();
        addokfrm = std::make_unique<Taddokfrm>(success_window, clipboard);
        mkgroupfrm =
            std::make_unique<Tmkgroupfrm>(*view, *addokfrm, application, nullptr, adapters, random);
        form = find_form(platform::mkgroup_form_class);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        mkgroupfrm.reset();
        addokfrm.reset();
        view.reset();
        OnDisplay::TearDown();
    }

    HWND edit(int id) { return item(form, id); }

    std::unique_ptr<platform::MkgroupWindow> view;
    FakeSuccessWindow success_window;
    FakeClipboard clipboard;
    FakeApplication application;
    FakeAdapterQuery adapters;
    ScriptedRandom random;
    std::unique_ptr<Taddokfrm> addokfrm;
    std::unique_ptr<Tmkgroupfrm> mkgroupfrm;
    HWND form = nullptr;
};

TEST_F(CreationWindow, LayoutTextsAndFixedBorder) {
    EXPECT_EQ(window_text(form), u"创建一个虚拟网络");
    expect_fixed_with_close_box_only(form, {404, 378});
    expect_components(form, creation_layout);
    for (int id : {mk::Edit2, mk::Edit4}) EXPECT_TRUE(has_style(edit(id), ES_PASSWORD)) << id;
    for (int id : {mk::Edit1, mk::Edit3, mk::Edit5, mk::Edit6})
        EXPECT_FALSE(has_style(edit(id), ES_PASSWORD)) << id;
    for (int id : {mk::Edit1, mk::Edit2, mk::Edit3, mk::Edit4, mk::Edit5, mk::Edit6}) {
        EXPECT_FALSE(has_style(edit(id), ES_READONLY)) << id;
        EXPECT_GT(SendMessageW(edit(id), EM_GETLIMITTEXT, 0, 0), 0x7FFF0000)
            << id;  // no limit of ours
        EXPECT_EQ(font_of(edit(id)).lfHeight, -12) << id;
        EXPECT_EQ(std::wstring(font_of(edit(id)).lfFaceName), platform::tool_font_face()) << id;
    }
    // A face that has Chinese characters.
    const std::wstring face = platform::tool_font_face();
    EXPECT_TRUE(face == L"Microsoft YaHei" || face == L"WenQuanYi Micro Hei" || face == L"SimSun")
        << std::string(face.begin(), face.end());
    EXPECT_TRUE(has_style(item(form, mk::Button1), BS_OWNERDRAW));
}

TEST_F(CreationWindow, DarkLookWithWhiteTextInBlackEdits) {
    view->show();
    pump();
    for (int id : {mk::Edit1, mk::Edit5}) {
        const auto [text, back] = colours_of(form, edit(id), WM_CTLCOLOREDIT);
        EXPECT_EQ(text, RGB(255, 255, 255)) << id;
        EXPECT_EQ(back, edit_back) << id;
    }
    for (int id : {mk::Label4, mk::Label2, mk::Label9}) {
        EXPECT_EQ(colours_of(form, item(form, id), WM_CTLCOLORSTATIC).first, RGB(255, 255, 255))
            << id;
    }
    for (int id : {mk::Label1, mk::Label5, mk::Label7}) {
        EXPECT_EQ(colours_of(form, item(form, id), WM_CTLCOLORSTATIC).first,
                  platform::colours::text)
            << id;
    }
    // As drawn: the grey of the window, the black of an edit, the button's own grey.
    EXPECT_TRUE(pump_until([&] { return pixel(form, {380, 330}) == platform::colours::window; }));
    EXPECT_EQ(pixel(form, {96 + 140, 38 + 16}), edit_back);
    EXPECT_EQ(pixel(form, {104 + 8, 312 + 16}), platform::colours::button);
    EXPECT_EQ(pixel(form, {200, 370}), platform::colours::status_bar);
}

TEST_F(CreationWindow, OpensCentredWithTheProposalTheDesignedMaskAndTheFocusOnTheName) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}}),
                        adapter_with({{"0.0.0.0", "0.0.0.0"}})};
    random.draws = {23, 42};
    mkgroupfrm->FormCreate();
    view->show();
    pump();
    EXPECT_TRUE(IsWindowVisible(form));
    expect_centred(form);
    EXPECT_EQ(window_text(edit(mk::Edit5)), u"10.173.42.0");
    EXPECT_EQ(window_text(edit(mk::Edit6)), u"255.255.255.0");
    for (int id : {mk::Edit1, mk::Edit2, mk::Edit3, mk::Edit4})
        EXPECT_EQ(window_text(edit(id)), u"") << id;
    EXPECT_EQ(GetFocus(), edit(mk::Edit1));
}

TEST_F(CreationWindow, HoldingTheEyeButtonShowsThePasswordUntilReleased) {
    view->show();
    pump();
    for (auto [edit_id, button_id] : {std::pair{mk::Edit2, mk::PasswordEditButton1},
                                      std::pair{mk::Edit4, mk::PasswordEditButton2}}) {
        HWND password = edit(edit_id);
        HWND eye = item(form, button_id);
        SetWindowTextW(password, L"s3cret");
        SetFocus(edit(mk::Edit3));
        const LRESULT mask = SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0);
        EXPECT_NE(mask, 0) << edit_id;
        SendMessageW(eye, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), 0) << edit_id;
        EXPECT_EQ(GetCapture(), eye);
        SendMessageW(eye, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), mask) << edit_id;
        EXPECT_EQ(window_text(password), u"s3cret");
        // The button never took the focus.
        EXPECT_EQ(GetFocus(), edit(mk::Edit3)) << edit_id;
    }
}

// Tab walks `order` from its first control round to it again, Shift+Tab back the other way.
void expect_tab_order(const std::vector<int>& order) {
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), order.front());
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press_key(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), order[i % order.size()]) << "Tab, step " << i;
    }
    for (std::size_t i = order.size(); i-- > 0;) {
        press_key(VK_TAB, true);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), order[i]) << "Shift+Tab, to place " << i;
    }
}

TEST_F(CreationWindow, TabAndShiftTabWalkTheFieldsAndTheButtonInOrderAndEdit2ReportsFocus) {
    std::vector<std::string> events;
    view->bind({.Edit2Enter = [&] { events.push_back("enter"); },
                .Edit2Exit = [&] { events.push_back("exit"); },
                .Button1Click = {}});
    view->show();
    pump();
    expect_tab_order(
        {mk::Edit1, mk::Edit2, mk::Edit3, mk::Edit4, mk::Edit5, mk::Edit6, mk::Button1});
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "exit", "enter", "exit"}));
    view->set_focus(platform::MkgroupField::Edit2);
    pump();
    view->set_focus(platform::MkgroupField::Edit3);
    pump();
    EXPECT_EQ(events,
              (std::vector<std::string>{"enter", "exit", "enter", "exit", "enter", "exit"}));
    EXPECT_EQ(GetFocus(), edit(mk::Edit3));
}

// The colours of a window's client area, column by column.
std::vector<COLORREF> client_pixels(HWND window) {
    RECT area;
    GetClientRect(window, &area);
    std::vector<COLORREF> pixels;
    for (LONG x = 0; x < area.right; ++x) {
        for (LONG y = 0; y < area.bottom; ++y) pixels.push_back(pixel(window, {x, y}));
    }
    return pixels;
}

// The labels write their text on what lies beneath them: where their rectangles reach over
// an edit ("/" over the mask's left edge, the hint over the tops of address and mask) or
// over the frame of their group box (the letters-and-digits hint), the edge shows; and a
// label repainted alone looks as before, its text not written over itself.
TEST_F(CreationWindow, LabelsLeaveTheEdgesTheyReachOverVisible) {
    view->show();
    pump();
    ASSERT_TRUE(pump_until([&] { return pixel(form, {380, 330}) == platform::colours::window; }));
    std::vector<std::vector<COLORREF>> labels_before;
    for (int id : {mk::Label7, mk::Label9, mk::Label4})
        labels_before.push_back(client_pixels(item(form, id)));
    for (int id : {mk::Label7, mk::Label9, mk::Label4})
        RedrawWindow(item(form, id), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    struct Edge {
        const char* what;
        POINT at;  // in the form's client area
        COLORREF colour;
    };
    const Edge edges[] = {
        {"Edit6's left edge under Label7", {216, 201 + 56 + 12}, platform::colours::edit_border},
        {"Edit6's inside under Label7", {218, 201 + 56 + 12}, edit_back},
        {"Edit5's top edge under Label9", {150, 201 + 56}, platform::colours::edit_border},
        {"Edit6's top edge under Label9", {270, 201 + 56}, platform::colours::edit_border},
        {"GroupBox1's right edge under Label4", {403, 48}, platform::colours::frame},
    };
    for (const Edge& e : edges) EXPECT_EQ(pixel(form, e.at), e.colour) << e.what;
    // The labels' texts are written, once.
    std::size_t i = 0;
    for (int id : {mk::Label7, mk::Label9, mk::Label4}) {
        const std::vector<COLORREF> now = client_pixels(item(form, id));
        const std::vector<COLORREF>& before = labels_before[i++];
        ASSERT_EQ(now.size(), before.size());
        std::size_t changed = 0;
        for (std::size_t p = 0; p < now.size(); ++p) changed += now[p] != before[p] ? 1 : 0;
        EXPECT_EQ(changed, 0u) << id << ": pixels changed by a repaint of the label alone";
        EXPECT_NE(std::count(now.begin(), now.end(), platform::colours::window),
                  static_cast<std::ptrdiff_t>(now.size()))
            << id;
    }
}

TEST_F(CreationWindow, EnterInAFieldPressesTheCreateButtonAndEscapeClosesTheWindow) {
    int presses = 0;
    view->bind({.Edit2Enter = {}, .Edit2Exit = {}, .Button1Click = [&] { ++presses; }});
    view->show();
    pump();
    view->set_focus(platform::MkgroupField::Edit4);
    press_key(VK_RETURN);
    EXPECT_EQ(presses, 1);
    SendMessageW(item(form, mk::Button1), BM_CLICK, 0, 0);
    EXPECT_EQ(presses, 2);
    view->set_focus(platform::MkgroupField::Edit1);
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
    // Closing the main window ends the event loop.
    EXPECT_TRUE(pump());
    EXPECT_FALSE(IsWindowVisible(form));
}

TEST_F(CreationWindow, FieldsReadAndWrittenThroughTheInterface) {
    view->set_text(platform::MkgroupField::Edit1, u"我的网络 ");
    EXPECT_EQ(window_text(edit(mk::Edit1)), u"我的网络 ");
    SetWindowTextW(edit(mk::Edit4), L"typed");
    EXPECT_EQ(view->text(platform::MkgroupField::Edit4), u"typed");
    const std::u16string long_text(40000, u'x');  // longer than an edit takes by default
    view->set_text(platform::MkgroupField::Edit3, long_text);
    EXPECT_EQ(view->text(platform::MkgroupField::Edit3), long_text);
}

TEST_F(CreationWindow, AnUncaughtHandlerErrorIsShownWithTheFullStopRuleAndTheWindowGoesOn) {
    const UncaughtErrorCase* current = nullptr;
    bind_create_button_to_raise(*view, current);
    view->show();
    pump();
    BoxCloser closer;
    for (const UncaughtErrorCase& c : uncaught_error_cases) {
        current = &c;
        SendMessageW(item(form, mk::Button1), BM_CLICK, 0, 0);
        ASSERT_FALSE(closer.boxes.empty());
        EXPECT_EQ(closer.boxes.back().text, c.shown);
        EXPECT_EQ(closer.boxes.back().caption, u"mkgroup");
        EXPECT_EQ(closer.boxes.back().buttons, 1);
        EXPECT_FALSE(closer.boxes.back().icon);
        EXPECT_TRUE(IsWindowVisible(form));
        EXPECT_TRUE(IsWindowEnabled(form));
    }
    EXPECT_EQ(closer.boxes.size(), std::size(uncaught_error_cases));
    SetFocus(edit(mk::Edit1));
    for (wchar_t c : std::wstring(L"still usable")) PostMessageW(edit(mk::Edit1), WM_CHAR, c, 1);
    pump();
    EXPECT_EQ(window_text(edit(mk::Edit1)), u"still usable");
}

// The success window over a creation window, with the real clipboard.
class SuccessWindow : public OnDisplay {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        creation = platform::make_mkgroup_window();
        view = platform::make_success_window(*creation);
        clipboard = platform::make_clipboard(*view);
        addokfrm = std::make_unique<Taddokfrm>(*view, *clipboard);
        creation_form = find_form(platform::mkgroup_form_class);
        form = find_form(platform::success_form_class);
        ASSERT_NE(creation_form, nullptr);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        addokfrm.reset();
        clipboard.reset();
        view.reset();
        creation.reset();
        OnDisplay::TearDown();
    }

    // Shows the window modally and runs `inside` once it is up; then closes it, unless
    // `inside` has closed it.
    void while_shown(const std::function<void()>& inside) {
        bool ran = false;
        inside_ = [&] {
            inside();
            ran = true;
            if (IsWindowVisible(form)) PostMessageW(form, WM_CLOSE, 0, 0);
        };
        current_ = this;
        SetTimer(nullptr, 0, 10, run_inside);
        addokfrm->ShowModal();
        EXPECT_TRUE(ran);
    }

    static void CALLBACK run_inside(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        current_->inside_();
    }

    static std::u16string clipboard_text() {
        std::u16string text;
        if (!OpenClipboard(nullptr)) return u"(clipboard busy)";
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            text = from_wide(static_cast<const wchar_t*>(GlobalLock(data)));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return text;
    }

    static void clear_clipboard() {
        if (!OpenClipboard(nullptr)) return;
        EmptyClipboard();
        CloseClipboard();
    }

    std::unique_ptr<platform::MkgroupWindow> creation;
    std::unique_ptr<platform::SuccessWindow> view;
    std::unique_ptr<platform::Clipboard> clipboard;
    std::unique_ptr<Taddokfrm> addokfrm;
    HWND creation_form = nullptr;
    HWND form = nullptr;
    std::function<void()> inside_;
    static inline SuccessWindow* current_ = nullptr;
};

TEST_F(SuccessWindow, LayoutTextsColoursAndFixedBorder) {
    EXPECT_EQ(window_text(form), u"恭喜您,网络创建成功");
    EXPECT_FALSE(IsWindowVisible(form));  // made hidden, shown only modally
    expect_fixed_with_close_box_only(form, {465, 336});
    expect_components(form, success_layout);
    HWND name = item(form, ok::Edit1);
    HWND password = item(form, ok::Edit2);
    HWND memo = item(form, ok::Memo1);
    EXPECT_FALSE(has_style(name, ES_READONLY));
    EXPECT_TRUE(has_style(password, ES_READONLY));
    EXPECT_FALSE(has_style(password, ES_PASSWORD));
    EXPECT_TRUE(has_style(memo, ES_MULTILINE));
    EXPECT_FALSE(has_style(memo, ES_AUTOHSCROLL));  // words wrap at the memo's width
    EXPECT_FALSE(has_style(memo, ES_READONLY));
    for (HWND e : {name, password}) {
        EXPECT_TRUE(has_style(e, ES_CENTER));
        EXPECT_EQ(font_of(e).lfHeight, -16);
    }
    // The read-only edit asks for its colours as a static text does.
    EXPECT_EQ(colours_of(form, name, WM_CTLCOLOREDIT), std::make_pair(RGB(255, 255, 0), edit_back));
    EXPECT_EQ(colours_of(form, password, WM_CTLCOLORSTATIC),
              std::make_pair(RGB(255, 255, 0), edit_back));
    EXPECT_EQ(colours_of(form, memo, WM_CTLCOLOREDIT),
              std::make_pair(RGB(255, 255, 255), edit_back));
}

TEST_F(SuccessWindow, ShowsWhatTheCreateActionFilledInModallyAndCentredOverTheCreationWindow) {
    creation->show();
    pump();
    // The user went on in another window while the request ran: that one is active when the
    // success window opens.
    const std::unique_ptr<std::remove_pointer_t<HWND>, decltype(&DestroyWindow)> other(
        CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                        100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr),
        &DestroyWindow);
    HWND elsewhere = other.get();
    ASSERT_NE(elsewhere, nullptr);
    SetActiveWindow(elsewhere);
    pump();
    ASSERT_EQ(GetActiveWindow(), elsewhere);
    addokfrm->set_Edit1(u" My Net ");
    addokfrm->set_Edit2(u"Pass word");
    addokfrm->set_Memo1(invitation_text(u" My Net ", u"Pass word", u"http://dl.example/dl.php"));
    while_shown([&] {
        EXPECT_TRUE(IsWindowVisible(form));
        EXPECT_FALSE(IsWindowEnabled(creation_form));
        EXPECT_EQ(GetWindow(form, GW_OWNER), creation_form);
        expect_centred(form);
        EXPECT_EQ(window_text(item(form, ok::Edit1)), u" My Net ");
        EXPECT_EQ(window_text(item(form, ok::Edit2)), u"Pass word");
        // The lone CR splits the invitation into two paragraphs.
        EXPECT_EQ(view->memo_lines().size(), 2u);
        EXPECT_GT(SendMessageW(item(form, ok::Memo1), EM_GETLINECOUNT, 0, 0), 2);  // and words wrap
    });
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_TRUE(IsWindowEnabled(creation_form));
    EXPECT_TRUE(IsWindowEnabled(elsewhere));
}

TEST_F(SuccessWindow, CopyButtonPutsTheInvitationWithCrLfOnTheClipboardEachTime) {
    const std::u16string invitation = invitation_text(u"net", u"pw", u"http://dl.example/dl.php");
    addokfrm->set_Memo1(invitation);
    std::u16string expected = invitation;
    expected.replace(expected.find(u'\r'), 1, u"\r\n");

    BoxCloser closer;
    while_shown([&] {
        for (int press = 1; press <= 2; ++press) {
            clear_clipboard();
            SendMessageW(item(form, ok::Button1), BM_CLICK, 0, 0);
            EXPECT_EQ(clipboard_text(), expected) << press;
            // What is on the clipboard has an owner, as the system requires for it to be set.
            EXPECT_EQ(GetClipboardOwner(), form) << press;
            DWORD start = 0;
            DWORD end = 0;
            SendMessageW(item(form, ok::Memo1), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, expected.size());  // the whole text, its line break as CR LF
        }
    });
    ASSERT_EQ(closer.boxes.size(), 2u);
    for (const Box& box : closer.boxes) {
        EXPECT_EQ(box.text, u"邀请语已经复制到系统剪贴板!");
        EXPECT_EQ(box.buttons, 1);
    }
}

TEST_F(SuccessWindow, AnEditedMemoIsWhatTheButtonCopiesAndEnterInTheMemoBreaksTheLine) {
    addokfrm->set_Memo1(u"first\rsecond");
    BoxCloser closer;
    while_shown([&] {
        HWND memo = item(form, ok::Memo1);
        SetFocus(memo);
        SendMessageW(memo, EM_SETSEL, 0, -1);
        for (wchar_t c : std::wstring(L"changed")) PostMessageW(memo, WM_CHAR, c, 1);
        pump();
        press_key(VK_RETURN);  // the dialog manager leaves it to the memo
        for (wchar_t c : std::wstring(L"by hand")) PostMessageW(memo, WM_CHAR, c, 1);
        pump();
        SendMessageW(item(form, ok::Button1), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(clipboard_text(), u"changed\r\nby hand");
    EXPECT_EQ(closer.boxes.size(), 1u);
}

TEST_F(SuccessWindow, EscapeClosesTheWindowAndEndsTheModalLoop) {
    while_shown([&] {
        SetFocus(item(form, ok::Edit1));
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        pump_until([&] { return !IsWindowVisible(form); });
        EXPECT_FALSE(IsWindowVisible(form));
    });
}

// The multi-line invitation text inside its group box takes Tab and Escape as the form's
// other fields do.
TEST_F(SuccessWindow, TabAndShiftTabWalkTheFieldsAlsoOutOfTheInvitation) {
    const std::u16string invitation = invitation_text(u"net", u"pw", u"http://dl.example/dl.php");
    addokfrm->set_Memo1(invitation);
    while_shown([&] {
        SetFocus(item(form, ok::Edit1));
        expect_tab_order({ok::Edit1, ok::Edit2, ok::Memo1, ok::Button1});
        SetFocus(item(form, ok::Memo1));
        press_key(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), ok::Button1);
        SetFocus(item(form, ok::Memo1));
        press_key(VK_TAB, true);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), ok::Edit2);
    });
    // No Tab went into the text.
    EXPECT_EQ(view->memo_lines(), memo_lines(invitation));
}

TEST_F(SuccessWindow, EscapeInTheInvitationClosesTheWindowAndKeepsTheTextForTheCopy) {
    const std::u16string invitation = invitation_text(u"net", u"pw", u"http://dl.example/dl.php");
    addokfrm->set_Memo1(invitation);
    std::u16string expected = invitation;
    expected.replace(expected.find(u'\r'), 1, u"\r\n");
    HWND memo = item(form, ok::Memo1);
    HWND frame = item(form, ok::GroupBox2);
    while_shown([&] {
        SetFocus(memo);
        press_key(VK_ESCAPE);
        EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(form); }));
    });
    EXPECT_TRUE(IsWindowEnabled(creation_form));
    ASSERT_TRUE(IsWindow(frame));
    ASSERT_TRUE(IsWindow(memo));
    EXPECT_EQ(GetParent(memo), frame);
    // Shown again, the window still has its invitation, and the copy button copies it.
    BoxCloser closer;
    while_shown([&] {
        EXPECT_TRUE(IsWindowVisible(frame));
        EXPECT_TRUE(IsWindowVisible(memo));
        clear_clipboard();
        SendMessageW(item(form, ok::Button1), BM_CLICK, 0, 0);
        EXPECT_EQ(clipboard_text(), expected);
    });
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].text, u"邀请语已经复制到系统剪贴板!");
}

TEST_F(SuccessWindow, ACopyWithoutTheInvitationTextFailsInsteadOfReportingItCopied) {
    addokfrm->set_Memo1(invitation_text(u"net", u"pw", u"http://dl.example/dl.php"));
    BoxCloser closer;
    while_shown([&] {
        clipboard->set_text(u"before");
        DestroyWindow(item(form, ok::Memo1));
        SendMessageW(item(form, ok::Button1), BM_CLICK, 0, 0);
    });
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].text.substr(0, 28), u"System Error.  Code: 1400.\r\n");
    EXPECT_EQ(clipboard_text(), u"before");
}

// The windows on a screen of 144 dpi: every place, size and font one and a half times the
// design's, drawn in the same look.
constexpr int high_dpi = 144;

// The fixture `Window` that insists on such a screen: the run's own wineserver is set to it.
template <class Window>
class At144Dpi : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        if (Window::IsSkipped()) return;
        ASSERT_EQ(screen_dpi(), high_dpi) << "needs a wineserver whose LogPixels is 144";
    }
};

using CreationWindowAt144Dpi = At144Dpi<CreationWindow>;

TEST_F(CreationWindowAt144Dpi, EverythingOneAndAHalfTimesTheDesignInTheSameLook) {
    expect_fixed_with_close_box_only(form, {606, 567});
    expect_components(form, creation_layout, high_dpi);
    for (int id : {mk::Edit1, mk::Edit2, mk::Edit6})
        EXPECT_EQ(font_of(edit(id)).lfHeight, -18) << id;
    for (int id : {mk::Label1, mk::Label9, mk::Button1})
        EXPECT_EQ(font_of(item(form, id)).lfHeight, -18) << id;
    // The password's text stops short of the eye button, which is 28 + 2 design pixels wide.
    EXPECT_EQ(HIWORD(SendMessageW(edit(mk::Edit2), EM_GETMARGINS, 0, 0)), 45);
    view->show();
    pump();
    expect_centred(form);
    // As drawn, at the design's points scaled: the window's grey, an edit's black, the
    // button's grey, the status bar.
    EXPECT_TRUE(pump_until([&] { return pixel(form, {570, 495}) == platform::colours::window; }));
    EXPECT_EQ(pixel(form, {(96 + 140) * 3 / 2, (38 + 16) * 3 / 2}), edit_back);
    EXPECT_EQ(pixel(form, {(104 + 8) * 3 / 2, (312 + 16) * 3 / 2}), platform::colours::button);
    EXPECT_EQ(pixel(form, {300, 370 * 3 / 2}), platform::colours::status_bar);
}

using SuccessWindowAt144Dpi = At144Dpi<SuccessWindow>;

TEST_F(SuccessWindowAt144Dpi, EverythingOneAndAHalfTimesTheDesignInTheSameLook) {
    // 465 × 336 at one and a half, the half pixel rounded up.
    expect_fixed_with_close_box_only(form, {698, 504});
    expect_components(form, success_layout, high_dpi);
    for (int id : {ok::Edit1, ok::Edit2}) EXPECT_EQ(font_of(item(form, id)).lfHeight, -24) << id;
    for (int id : {ok::Label1, ok::Memo1, ok::Button1})
        EXPECT_EQ(font_of(item(form, id)).lfHeight, -18) << id;
    addokfrm->set_Memo1(invitation_text(u"net", u"pw", u"http://dl.example/dl.php"));
    creation->show();
    pump();
    while_shown([&] {
        expect_centred(form);
        // The window's grey beside the button, the memo's black inside its margin, the button.
        EXPECT_TRUE(pump_until([&] {
            return pixel(form, {8 * 3 / 2, 300 * 3 / 2}) == platform::colours::window;
        }));
        EXPECT_EQ(pixel(form, {(32 + 2) * 3 / 2, (152 + 60) * 3 / 2}), edit_back);
        EXPECT_EQ(pixel(form, {(144 + 8) * 3 / 2, (296 + 12) * 3 / 2}), platform::colours::button);
        EXPECT_GT(SendMessageW(item(form, ok::Memo1), EM_GETLINECOUNT, 0, 0),
                  2);  // words wrap as before
    });
}

// The program's start on the real application object and windows.
class ProgramStart : public OnDisplay {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        application = platform::make_tool_application(argc, argv);
        view = platform::make_mkgroup_window();
        addokfrm = std::make_unique<Taddokfrm>(success_window, clipboard);
        mkgroupfrm = std::make_unique<Tmkgroupfrm>(*view, *addokfrm, *application, nullptr,
                                                   adapters, random);
        form = find_form(platform::mkgroup_form_class);
    }
    void TearDown() override {
        mkgroupfrm.reset();
        addokfrm.reset();
        view.reset();
        application.reset();
        OnDisplay::TearDown();
    }

    int argc = 1;
    char name[8] = "mkgroup";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<platform::ToolApplication> application;
    std::unique_ptr<platform::MkgroupWindow> view;
    FakeSuccessWindow success_window;
    FakeClipboard clipboard;
    FakeAdapterQuery adapters;
    ScriptedRandom random;
    std::unique_ptr<Taddokfrm> addokfrm;
    std::unique_ptr<Tmkgroupfrm> mkgroupfrm;
    HWND form = nullptr;
};

TEST_F(ProgramStart, ClosingTheWindowEndsTheProgramWithCode0) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}})};
    bool visible = false;
    application->post([&] {
        visible = IsWindowVisible(form) != FALSE;
        EXPECT_FALSE(window_text(item(form, mk::Edit5)).empty());
        PostMessageW(form, WM_CLOSE, 0, 0);  // the close box
    });
    EXPECT_EQ(run_mkgroup(*application, *view, *mkgroupfrm), 0);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(IsWindowVisible(form));
}

TEST_F(ProgramStart, WithoutASnapshotTheWindowOpensEmptyAndTheFailureIsShownOnce) {
    adapters.result = platform::error_buffer_overflow;
    bool visible_at_box = false;
    BoxCloser closer([&] { PostMessageW(form, WM_CLOSE, 0, 0); });
    application->post([&] { visible_at_box = IsWindowVisible(form) != FALSE; });
    EXPECT_EQ(run_mkgroup(*application, *view, *mkgroupfrm), 0);
    EXPECT_TRUE(visible_at_box);
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].text, u"System Error.  Code: 111.\r\nText of 111.");
    EXPECT_TRUE(window_text(item(form, mk::Edit5)).empty());
}

TEST_F(ProgramStart, TerminateEndsTheEventLoopWithCode0) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}})};
    application->post([&] { application->terminate(); });
    EXPECT_EQ(run_mkgroup(*application, *view, *mkgroupfrm), 0);
}

TEST_F(ProgramStart, PostedTasksRunInOrderAlsoWhileAMessageBoxIsOpen) {
    std::vector<std::string> ran;
    BoxCloser closer;
    application->post([&] {
        ran.push_back("first");
        application->post(
            [&] { ran.push_back(closer.boxes.empty() ? "inside the box" : "after the box"); });
        // The box's own loop runs the tasks that wait, in their order, before it is closed.
        view->show_message(u"wait");
        ran.push_back("box closed");
        application->post([&] { application->terminate(); });
    });
    application->post([&] { ran.push_back("second"); });
    EXPECT_EQ(application->run(), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "inside the box", "box closed"}));
}

}  // namespace
}  // namespace zendra
