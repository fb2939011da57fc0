// The HTTP client on Linux: the shared libcurl client, with the waiting thread handling
// its Qt events in a nested event loop while the transfer runs on a worker thread.
#include "platform/http_client.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

#include "platform/curl/curl_http_client.h"

namespace zendra::platform {
namespace {

// The worker's end is handed back to the loop through a queued call, the only way it
// touches the calling thread's objects. A quit while the loop runs (not the tool's window
// closed during its request: the create action ends the program itself) ends this loop at
// once, as it ends every loop of the thread; the join then holds
// the thread until the transfer is over, and loops started afterwards (message boxes, the
// success window) return at once, so the program ends once the request has.
void wait_in_nested_event_loop(const std::function<void()>& transfer) {
    if (!QCoreApplication::instance()) {
        transfer();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        transfer();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return make_curl_http_client(&wait_in_nested_event_loop);
}

}  // namespace zendra::platform
