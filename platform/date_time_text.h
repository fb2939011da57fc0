// Date and time texts in the regional formats of the user (or service account) that runs
// the program, taken when the program starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendra::platform {

// Month and day count from 1; hour runs 0 to 23.
struct DateTimeParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const DateTimeParts&) const = default;
};

// The regional short-date text of the parts' date.
std::u16string format_short_date(const DateTimeParts& parts);
// The regional long-time text of the parts' time of day.
std::u16string format_long_time(const DateTimeParts& parts);

// A short date, optionally followed by blanks and a long time, read with the same regional
// formats; nothing when the text does not fit them or names no real date or time.
std::optional<DateTimeParts> parse_date_time(std::u16string_view text);

}  // namespace zendra::platform
