// The errors the creation window's GUI tests raise from its create button, the same on
// every system, with the text the message box shows for each: "." appended only where
// the last character's code is above that of ".".
#pragma once

#include <string>
#include <string_view>

#include "common/errors.h"
#include "platform/tool_ui.h"
#include "tool/application_errors.h"

namespace zendra::testing_fakes {

struct UncaughtErrorCase {
    std::u16string message;
    std::u16string shown;
};

inline const UncaughtErrorCase uncaught_error_cases[] = {{u"网络名称", u"网络名称."},
                                                         {u"value x", u"value x."},
                                                         {u"code 7", u"code 7."},
                                                         {u"bounds (2)", u"bounds (2)"},
                                                         {u"ended.", u"ended."}};

// Binds `view`'s create button, guarded as the tool's own handlers are, to raise the
// message of the case `current` points to when pressed.
inline void bind_create_button_to_raise(platform::MkgroupWindow& view,
                                        const UncaughtErrorCase*& current) {
    view.bind(
        {.Edit2Enter = {},
         .Edit2Exit = {},
         .Button1Click = guarded([&current] { throw Exception(current->message); },
                                 [&view](std::u16string_view text) { view.show_message(text); })});
}

}  // namespace zendra::testing_fakes
