// Cuts a program's output into the lines the edge runner reports. Standard C++ only, so
// every platform's runner shares the same rules.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/edge_runner.h"

namespace zendra::platform {

class LineCutter {
public:
    using Report = std::function<void(const std::u16string& line, OutputType type)>;

    // Takes the next bytes as they were read. Every line they complete is reported whole;
    // lines end at LF, at CR and at CR LF, also when the CR and the LF come in different
    // reads, and after max_line_length characters (the rest is a line of its own). When
    // the bytes stop inside a line whose text has grown, that text so far is reported as
    // its beginning. Each byte becomes the character of the same code; NUL bytes are
    // dropped. Every byte is reported in at most one whole line, and each call adds at most
    // one beginning of at most max_line_length characters.
    void feed(const char* data, std::size_t size, const Report& report);

    // The output is over: text of an unfinished line is reported as a whole line.
    void finish(const Report& report);

private:
    std::u16string pending_;
    bool grown_ = false;     // pending_ has text not yet reported
    bool after_cr_ = false;  // the last byte ended a line with CR; an LF now belongs to it
};

}  // namespace zendra::platform
