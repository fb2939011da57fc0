// The refusal log of the settings files, shared by both systems' profile functions.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ini_text.h"
#include "platform/profile.h"

namespace zendra::platform {
namespace {

// Set once at start, before any settings call, and only read afterwards: the threads that
// report need no lock.
std::function<void(std::u16string_view)>& refusal_log() {
    static std::function<void(std::u16string_view)> log;
    return log;
}

}  // namespace

void set_profile_refusal_log(std::function<void(std::u16string_view message)> log) {
    refusal_log() = std::move(log);
}

void report_profile_refusal(std::u16string_view message) {
    if (const auto& log = refusal_log()) log(message);
}

void refuse_settings_file(std::u16string_view file, std::u16string_view reason) {
    report_profile_refusal(u"Settings file \"" + std::u16string(file) + u"\" refused: " +
                           std::u16string(reason));
}

}  // namespace zendra::platform
