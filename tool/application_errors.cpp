/*
 * Turns an escaped error into the text shown to the user, and wraps handlers so that text goes to
 * a message callback instead of propagating. The stored error is rethrown so it can be inspected.
 * Nested errors are followed down to the deepest one, and the tool's own Exception supplies its
 * message before what() is used.
 */
#include "tool/application_errors.h"

#include "common/errors.h"
#include "common/text.h"

namespace zendra {
namespace {

std::u16string innermost_message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
            nested != nullptr && nested->nested_ptr() != nullptr) {
            return innermost_message(nested->nested_ptr());
        }
        if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->message();
        return utf8_to_utf16(e.what());
    } catch (...) {
        // Not an error object at all: there is no message to show, but the window goes on.
        return {};
    }
}

}  // namespace

std::u16string exception_text(std::exception_ptr error) {
    std::u16string text = innermost_message(error);
    // "Disk full" becomes "Disk full." because "l" is above ".". Text ending in ".", "!" or ")"
    // stays as it is, and empty text stays empty.
    if (!text.empty() && text.back() > u'.') text += u'.';
    return text;
}

std::function<void()> guarded(std::function<void()> handler,
                              std::function<void(std::u16string_view)> show_message) {
    return [handler = std::move(handler), show_message = std::move(show_message)] {
        try {
            handler();
        } catch (...) {
            show_message(exception_text(std::current_exception()));
        }
    };
}

}  // namespace zendra
