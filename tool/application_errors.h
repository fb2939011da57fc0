// How an error that escapes one of the tool's handlers reaches the user: its message in
// the modal message box, and the window goes on.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zendra {

// The message of the innermost error (an error nested in another shows the nested one's
// message), with "." appended when its last character's code is above that of ".".
std::u16string exception_text(std::exception_ptr error);

// `handler` wrapped so that an error it raises is shown with `show_message` instead of
// leaving the event loop.
std::function<void()> guarded(std::function<void()> handler,
                              std::function<void(std::u16string_view)> show_message);

}  // namespace zendra
