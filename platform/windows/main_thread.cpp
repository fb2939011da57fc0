#include "platform/windows/main_thread.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace zendra::platform::windows {
namespace {

// Announces queued calls; a thread message, so no window is needed.
constexpr UINT calls_queued = WM_APP + 0x100;

std::atomic<DWORD> main_thread_id{0};
std::atomic<bool> loop_ended{false};

std::mutex queue_mutex;
std::deque<std::function<void()>> queued_calls;

// Runs the calls queued so far, one at a time, without holding the queue's lock while a
// call runs (a call may queue further calls or wait with events).
void run_queued_calls() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(queue_mutex);
            if (queued_calls.empty()) return;
            call = std::move(queued_calls.front());
            queued_calls.pop_front();
        }
        try {
            call();
        } catch (...) {
            // Each call deals with its own failures; one that escapes ends only that call.
        }
    }
}

// The thread message that announces queued calls.
bool announces_calls(const MSG& message) {
    return message.hwnd == nullptr && message.message == calls_queued;
}

void dispatch(const MSG& message) {
    if (announces_calls(message)) {
        run_queued_calls();
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// Modal loops of the system (a message box) drop thread messages; they pass each message
// through this hook first, so queued calls still run there.
LRESULT CALLBACK message_filter(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0) {
        if (announces_calls(*reinterpret_cast<const MSG*>(lparam))) {
            run_queued_calls();
            return TRUE;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void announce() {
    const DWORD id = main_thread_id.load();
    if (id != 0) PostThreadMessageW(id, calls_queued, 0, 0);
}

}  // namespace

void attach_main_thread() {
    MSG message;
    // The first call of a message function gives the thread its queue.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    main_thread_id = GetCurrentThreadId();
    SetWindowsHookExW(WH_MSGFILTER, message_filter, nullptr, GetCurrentThreadId());
}

bool on_main_thread() { return GetCurrentThreadId() == main_thread_id.load(); }

void post_to_main_thread(std::function<void()> call) {
    {
        std::lock_guard lock(queue_mutex);
        queued_calls.push_back(std::move(call));
    }
    announce();
}

void run_message_loop() {
    // Calls queued before the main thread was attached were announced to nobody.
    run_queued_calls();
    MSG message;
    while (!loop_ended) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        dispatch(message);
    }
}

void end_message_loop() {
    loop_ended = true;
    announce();
}

void wait_with_events(HANDLE handle) {
    for (;;) {
        // MWMO_INPUTAVAILABLE: messages already seen but left in the queue still wake us.
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // Signalled, or the handle is gone and there is nothing to wait for.
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The thread's loop has been told to end: by a call or a handler that ran
                // inside this wait, or by another thread or program posting the quit. The
                // wait cannot end before its handle, so it handles nothing more meanwhile;
                // then the quit goes back into the queue, where the loops that run this
                // wait see it in turn, down to the thread's own, which would otherwise
                // never end.
                WaitForSingleObject(handle, INFINITE);
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            dispatch(message);
            if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return;
        }
    }
}

}  // namespace zendra::platform::windows
