// The network creation tool's windows as its logic sees them: the creation window, the
// success window, the clipboard and the application object with its event loop.
//
// The windows only display and report: every decision (what to propose, what to check,
// what to write) is taken by the tool's handlers, which the windows call on the program's
// one thread. A handler may throw; the caller of `bind` wraps handlers so that nothing
// escapes into the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// The creation window's six edit fields.
enum class MkgroupField { Edit1, Edit2, Edit3, Edit4, Edit5, Edit6 };

// The creation window ("创建一个虚拟网络"), fixed size, with its components laid out and
// texted as designed: the network name, network password, e-mail and management
// password fields, the address and mask fields ("255.255.255.0" as designed), the create
// button and the status bar.
class MkgroupWindow {
public:
    struct Handlers {
        std::function<void()> Edit2Enter;    // Edit2 receives the focus
        std::function<void()> Edit2Exit;     // Edit2 loses the focus
        std::function<void()> Button1Click;  // the create button is clicked
    };

    virtual ~MkgroupWindow() = default;

    virtual void bind(Handlers handlers) = 0;

    virtual std::u16string text(MkgroupField field) const = 0;
    virtual void set_text(MkgroupField field, std::u16string_view text) = 0;
    // Moves the keyboard focus to the field.
    virtual void set_focus(MkgroupField field) = 0;

    // The modal message box: the text, one OK button, no icon; returns when it is closed.
    virtual void show_message(std::u16string_view text) = 0;

    // Shows the window centred on the screen.
    virtual void show() = 0;

    // The create action's request is under way, until `end_request`: the window takes no
    // keyboard, mouse, input-method or drag-and-drop input (what the user types, clicks or
    // drops meanwhile is dropped, not kept for later, also when it is still queued as the
    // request ends) and shows the wait cursor, but it still paints and may still be closed;
    // the system's own handling of its frame (moving it, its close box) goes on. A
    // close meanwhile hides the window at once and does not end the program: `end_request`
    // reports it, and the action ends the program itself once it has dealt with the reply.
    virtual void begin_request() = 0;
    // Takes input again; true when the window was closed since `begin_request`.
    [[nodiscard]] virtual bool end_request() = 0;
};

// The success window's two edit fields.
enum class SuccessField { Edit1, Edit2 };

// The success window ("恭喜您,网络创建成功"): the network name, the read-only network
// password, the invitation memo and the copy button.
class SuccessWindow {
public:
    struct Handlers {
        std::function<void()> Button1Click;  // the copy button is clicked
    };

    virtual ~SuccessWindow() = default;

    virtual void bind(Handlers handlers) = 0;

    virtual std::u16string text(SuccessField field) const = 0;
    virtual void set_text(SuccessField field, std::u16string_view text) = 0;

    // The memo's text as lines, without line-break characters.
    virtual std::vector<std::u16string> memo_lines() const = 0;
    virtual void set_memo_lines(const std::vector<std::u16string>& lines) = 0;
    // Selects the memo's whole text.
    virtual void select_all_memo() = 0;

    virtual void show_message(std::u16string_view text) = 0;

    // Shows the window modally over the creation window it was made for, centred on the
    // screen; returns when it has been closed.
    virtual void show_modal() = 0;
};

// The system clipboard, as the success window's copy button uses it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(std::u16string_view text) = 0;
};

// The application object: runs the event loop of the program's one thread.
class ToolApplication {
public:
    virtual ~ToolApplication() = default;

    // Runs the event loop until `terminate` is called or the main window is closed (outside
    // a request, see MkgroupWindow::begin_request), and returns the program's exit code.
    virtual int run() = 0;
    // Tells the event loop to end once the current handler has returned.
    virtual void terminate() = 0;
    // Queues `task` to run once in the event loop, after what is already waiting there.
    virtual void post(std::function<void()> task) = 0;
};

// The application comes first: the windows need it. `argc` and `argv` must outlive it.
std::unique_ptr<ToolApplication> make_tool_application(int& argc, char** argv);
std::unique_ptr<MkgroupWindow> make_mkgroup_window();
// The success window, modal over `creation` (which must outlive it): whatever window is
// active when it opens, `creation` takes no input until it is closed.
std::unique_ptr<SuccessWindow> make_success_window(const MkgroupWindow& creation);
// The clipboard of `owner`'s copies (which must outlive it): where the system gives what is
// on the clipboard an owning window, that window is `owner`.
std::unique_ptr<Clipboard> make_clipboard(const SuccessWindow& owner);

}  // namespace zendra::platform
