// The HTTP client on Windows: the shared libcurl client, with the waiting thread going on
// with its messages while the transfer runs on a worker thread. On the main thread that is
// its timers and the calls other threads queue there (datagrams, switches), which then run
// nested inside the request as the service's connect attempt expects; on any other thread
// with a message queue (a window's thread) its window messages. A quit that arrives
// meanwhile ends the program once the request is over (the tool's window, closed during
// its request, posts none: the create action ends the program itself).
#include "platform/http_client.h"

#include <windows.h>

#include <thread>

#include "platform/curl/curl_http_client.h"
#include "platform/windows/main_thread.h"

namespace zendra::platform {
namespace {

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
    windows::wait_with_events(done);
    worker.join();
    CloseHandle(done);
}

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return make_curl_http_client(&wait_handling_messages);
}

}  // namespace zendra::platform
