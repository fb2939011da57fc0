/*
 * Runs the creation handler, shows the window, then runs the event loop and returns its exit code.
 */
#include "tool/mkgroup_program.h"

#include <optional>
#include <string>

#include "tool/application_errors.h"

namespace zendra {

int run_mkgroup(platform::ToolApplication& application, platform::MkgroupWindow& window,
                Tmkgroupfrm& mkgroupfrm) {
    std::optional<std::u16string> failure;
    try {
        mkgroupfrm.FormCreate();
    } catch (...) {
        failure = exception_text(std::current_exception());
    }
    window.show();
    // Posted so that the message box opens from the running loop, after the window is up.
    if (failure) application.post([&window, text = *failure] { window.show_message(text); });
    return application.run();
}

}  // namespace zendra
