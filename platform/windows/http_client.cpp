// The HTTP client on Windows: the shared libcurl client, with the waiting thread going on
// with its messages while the transfer runs on a worker thread. On the main thread that is
// its timers and the calls other threads queue there (datagrams, switches), which then run
// nested inside the request as the service's connect attempt expects; on any other thread
// with a message queue (a window's thread) its window messages.
#include "platform/http_client.h"

#include <windows.h>

#include <thread>

#include "platform/curl/curl_http_client.h"
#include "platform/windows/main_thread.h"

namespace zendra::platform {
namespace {

// Any other thread: its own messages, so a window on it goes on drawing and answering.
void pump_messages_until(HANDLE done) {
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void wait_handling_messages(const std::function<void()>& transfer) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
        transfer();
        return;
    }
    std::thread worker([&] {
        transfer();
        SetEvent(done);
    });
    if (windows::on_main_thread())
        windows::wait_with_events(done);
    else
        pump_messages_until(done);
    worker.join();
    CloseHandle(done);
}

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return make_curl_http_client(&wait_handling_messages);
}

}  // namespace zendra::platform
