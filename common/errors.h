// Failures are exceptions carrying a message for the user or the log.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zendra {

class Exception : public std::runtime_error {
public:
    explicit Exception(std::u16string message);
    const std::u16string& message() const noexcept { return message_; }

private:
    std::u16string message_;
};

// A text that must be an integer is not one: "'%s' is not a valid integer value".
class ConvertError : public Exception {
public:
    explicit ConvertError(std::u16string_view rejected);
};

// The system refused an operation; carries the system's error code.
class OSError : public Exception {
public:
    OSError(int code, std::u16string message);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The error of a system call that failed with `code`, as the programs show the system's
// failures: "System Error.  Code: N." with the code as a signed number (the system's codes
// are unsigned; those with the top bit set show negative), a line break, and
// `system_text` (the system's text for the code) without its trailing blanks, line
// breaks and periods.
OSError system_call_error(std::uint32_t code, std::u16string_view system_text);

// A list was asked for an item it does not have: "List index out of bounds (%d)".
class ListIndexError : public Exception {
public:
    explicit ListIndexError(long long index);
};

}  // namespace zendra
