// Failures are exceptions carrying a message for the user or the log.
#pragma once

#include <stdexcept>
#include <string>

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

// A list was asked for an item it does not have: "List index out of bounds (%d)".
class ListIndexError : public Exception {
public:
    explicit ListIndexError(long long index);
};

}  // namespace zendra
