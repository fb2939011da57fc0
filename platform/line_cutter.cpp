#include "platform/line_cutter.h"

namespace zendra::platform {

void LineCutter::feed(const char* data, std::size_t size, const Report& report) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const bool lf_of_cr_lf = byte == '\n' && after_cr_;
        after_cr_ = byte == '\r';
        if (lf_of_cr_lf) continue;
        if (byte == '\n' || byte == '\r') {
            const std::u16string line = std::move(pending_);
            pending_.clear();
            grown_ = false;
            report(line, OutputType::otEntireLine);
        } else if (byte != 0) {
            if (pending_.size() == max_line_length) {
                // Cut here: holding more of one line, and searching it again after every
                // read, would make a program that never ends its line cost ever more.
                report(pending_, OutputType::otEntireLine);
                pending_.clear();
            }
            pending_ += static_cast<char16_t>(byte);
            grown_ = true;
        }
    }
    if (grown_) {
        grown_ = false;
        report(pending_, OutputType::otBeginningOfLine);
    }
}

void LineCutter::finish(const Report& report) {
    after_cr_ = false;
    grown_ = false;
    if (pending_.empty()) return;
    const std::u16string line = std::move(pending_);
    pending_.clear();
    report(line, OutputType::otEntireLine);
}

}  // namespace zendra::platform
