// The tool's application object and clipboard on Win32: the one thread's message loop,
// tasks queued to it through a message-only window, and CF_UNICODETEXT on the clipboard.
#include <windows.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "common/errors.h"
#include "platform/tool_ui.h"
#include "platform/windows/system_message.h"
#include "platform/windows/tool_widgets.h"

namespace zendra::platform {
namespace {

// The run-time error for a failed system call.
OSError os_error(DWORD code) { return system_call_error(code, system_message(code)); }

constexpr wchar_t task_window_class[] = L"ZendraToolTasks";
constexpr UINT run_task = WM_APP + 1;

// Tasks go through a window of their own rather than the thread's queue: the nested loops
// of message boxes and of the modal success window dispatch window messages, but would drop
// a message posted to the thread alone.
class Win32ToolApplication final : public ToolApplication {
public:
    Win32ToolApplication() {
        register_tool_classes();
        register_form_class(task_window_class,
                            form_proc<Win32ToolApplication, &Win32ToolApplication::handle>);
        tasks_window_ = CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, GetModuleHandleW(nullptr), this);
        if (tasks_window_ == nullptr)
            throw std::runtime_error("the tool's task window cannot be created");
    }

    ~Win32ToolApplication() override { DestroyWindow(tasks_window_); }

    int run() override {
        MSG message;
        for (;;) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) return static_cast<int>(message.wParam);
            if (got < 0) return 1;
            dispatch_message(message);
        }
    }

    void terminate() override { PostQuitMessage(0); }

    void post(std::function<void()> task) override {
        tasks_.push_back(std::move(task));
        PostMessageW(tasks_window_, run_task, 0, 0);
    }

private:
    // The task window's messages (see form_proc).
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == run_task && !tasks_.empty()) {
            // One message per task, so tasks run in the order they were posted.
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND tasks_window_ = nullptr;
    std::deque<std::function<void()>> tasks_;
};

class Win32Clipboard final : public Clipboard {
public:
    // What is copied belongs to `owner`: a clipboard emptied while opened without a window
    // has no owner, and the system then refuses the text.
    explicit Win32Clipboard(HWND owner) : owner_(owner) {}

    // A clipboard that cannot be had fails as the system call did, so that the user is not
    // told the text was copied.
    void set_text(std::u16string_view text) override {
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (memory == nullptr) throw os_error(GetLastError());
        auto* target = static_cast<wchar_t*>(GlobalLock(memory));
        std::copy(text.begin(), text.end(), target);
        target[text.size()] = L'\0';
        GlobalUnlock(memory);
        // Another program may hold the clipboard for a moment.
        bool open = false;
        for (int attempt = 0; attempt < 50 && !(open = OpenClipboard(owner_)); ++attempt) Sleep(10);
        if (!open) {
            const DWORD error = GetLastError();
            GlobalFree(memory);
            throw os_error(error);
        }
        EmptyClipboard();
        // The clipboard owns the memory once it has taken it.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
            const DWORD error = GetLastError();
            GlobalFree(memory);
            CloseClipboard();
            throw os_error(error);
        }
        CloseClipboard();
    }

private:
    HWND owner_;
};

}  // namespace

std::unique_ptr<ToolApplication> make_tool_application(int&, char**) {
    return std::make_unique<Win32ToolApplication>();
}

std::unique_ptr<Clipboard> make_clipboard(const SuccessWindow& owner) {
    return std::make_unique<Win32Clipboard>(form_of(owner));
}

}  // namespace zendra::platform
