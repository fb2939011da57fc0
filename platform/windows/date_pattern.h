// Windows date and time patterns ("M/d/yyyy", "dd.MM.yyyy", "h:mm:ss tt", quoted literals)
// applied by our own code: the system formats dates but has no function to read them back.
// Month and day names and the AM/PM designators are the user's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time_text.h"

namespace zendra::platform {

std::u16string format_by_pattern(const std::u16string& pattern, const DateTimeParts& parts);

// A date by the date pattern, optionally followed by blanks and a time by the time
// pattern; nothing unless the whole text fits and names a real date and time.
std::optional<DateTimeParts> parse_by_patterns(std::u16string_view text,
                                               const std::u16string& date_pattern,
                                               const std::u16string& time_pattern);

}  // namespace zendra::platform
