// The HTTP client of platform/http_client.h on libcurl, the same on every system: the
// request head, the relocations, the cookie jar, the inactivity time-out and the
// response's head and body are all handled here, in standard C++ and libcurl only.
//
// The one thing each system supplies is how the thread that calls `send` keeps handling
// its own events while a request is under way (timers, datagrams handed to it), as
// `HttpRequest::process_events` asks: a function of type `WaitHandlingEvents`, given to
// `make_curl_http_client` by that system's `make_http_client`.
//
// Threading contract of a `WaitHandlingEvents` function:
// - It is called on the thread that called `send`, only when the request asks for events
//   to be processed, and never twice at once for one client.
// - It runs `transfer` exactly once, on another thread, and returns only after `transfer`
//   has returned. `transfer` never throws; it touches only the client and the request,
//   never the calling thread's objects.
// - Until then it keeps dispatching the calling thread's events, so their handlers run
//   nested inside `send`. Such a handler may call `send` on the same client again; that
//   call fails at once (the client is busy) without reaching the wait.
// - Where the calling thread has no events to dispatch (no event loop or message queue
//   of its own), it may simply run `transfer` on the calling thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/http_client.h"

namespace zendra::platform {

using WaitHandlingEvents = void (*)(const std::function<void()>& transfer);

// Initializes libcurl on first use; call it on the main thread, before any other thread
// uses libcurl.
std::unique_ptr<HttpClient> make_curl_http_client(WaitHandlingEvents wait);

}  // namespace zendra::platform
