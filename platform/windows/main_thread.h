// The program's main thread on Windows: its message queue, the calls other threads hand to
// it, and the waits during which it goes on handling both.
//
// Timers are thread timers of the main thread (WM_TIMER with a timer procedure) and calls
// from other threads are queued here and announced by a thread message, so nothing creates
// a window: under wine the first window of a process without a display starts a desktop
// process that breaks every GUI program on the same wineserver for a while.
//
// A queued call runs wherever the main thread takes its messages: in `run_message_loop`,
// inside `wait_with_events`, and inside modal loops of the system (a message box), where a
// message filter hook catches the announcement that such loops would otherwise drop.
#pragma once

#include <windows.h>

#include <functional>

namespace zendra::platform::windows {

// Makes the calling thread the main thread and gives it its message queue. Called once,
// before any other thread, timer or UDP server exists (the service application does it;
// tests of main-thread pieces do it in their main).
void attach_main_thread();

bool on_main_thread();

// Queues `call` to run on the main thread and returns at once; safe from any thread. Calls
// run one at a time, in the order they were queued, unless one of them waits with events,
// in which case later calls run nested inside it.
void post_to_main_thread(std::function<void()> call);

// Takes messages and queued calls until `end_message_loop` is called (from any thread).
// Returns at once when the end was asked for before.
void run_message_loop();
void end_message_loop();

// Waits until `handle` is signalled while the calling thread goes on with its messages: on
// the main thread its timers and queued calls, on a thread with windows their messages. A
// WM_QUIT taken meanwhile is not dropped: nothing more is handled until `handle` is
// signalled, and then the quit is posted again with its exit code, so that the loop this
// wait runs inside ends too.
void wait_with_events(HANDLE handle);

}  // namespace zendra::platform::windows
