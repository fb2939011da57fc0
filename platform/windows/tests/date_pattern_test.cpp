// Reading back the dates and times that the user's regional patterns produce.
#include "platform/windows/date_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace zendra::platform {
namespace {

// Turns a UTF-16 pattern or text into UTF-8, so that a failing check can print which case it was.
std::string show(const std::u16string& s) { return utf16_to_utf8(s); }

TEST(DatePattern, FormatsNumbersAndLiterals) {
    struct Case {
        std::u16string pattern;
        DateTimeParts parts;
        std::u16string text;
    };
    // Midnight under "hh" reads "12" and 13:07 under "h" reads "1", as a 12-hour clock shows them;
    // quoted runs are copied as they stand, and a doubled quote inside one gives a single quote.
    const Case cases[] = {
        {u"M/d/yyyy", {1899, 12, 30, 0, 0, 0, 0}, u"12/30/1899"},
        {u"M/d/yyyy", {2024, 3, 5, 0, 0, 0, 0}, u"3/5/2024"},
        {u"dd.MM.yyyy", {2024, 3, 5, 0, 0, 0, 0}, u"05.03.2024"},
        {u"dd-MM-yy", {2024, 3, 5, 0, 0, 0, 0}, u"05-03-24"},
        {u"yyyy'年'M'月'd'日'", {2024, 3, 5, 0, 0, 0, 0}, u"2024年3月5日"},
        {u"HH:mm:ss", {2024, 3, 5, 0, 0, 0, 0}, u"00:00:00"},
        {u"H'h'mm", {2024, 3, 5, 9, 5, 0, 0}, u"9h05"},
        {u"'o''clock' H", {2024, 3, 5, 9, 5, 0, 0}, u"o'clock 9"},
        {u"hh:mm", {2024, 3, 5, 0, 7, 0, 0}, u"12:07"},
        {u"h:mm", {2024, 3, 5, 13, 7, 0, 0}, u"1:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_by_pattern(c.pattern, c.parts), c.text) << show(c.pattern);
}

TEST(DatePattern, ReadsWhatThePatternsWrite) {
    struct Case {
        std::u16string date, time;
        DateTimeParts parts;
    };
    const Case cases[] = {
        {u"M/d/yyyy", u"h:mm:ss tt", {2024, 3, 5, 13, 5, 7, 0}},
        {u"M/d/yyyy", u"h:mm:ss tt", {2024, 3, 5, 0, 5, 7, 0}},
        {u"M/d/yyyy", u"h:mm:ss tt", {2024, 3, 5, 12, 0, 1, 0}},
        {u"M/d/yyyy", u"h:mm:ss t", {2024, 3, 5, 23, 59, 59, 0}},
        {u"dd-MMM-yyyy", u"HH:mm:ss", {2024, 9, 30, 8, 0, 0, 0}},
        {u"dddd, MMMM d, yyyy", u"HH:mm", {2024, 2, 29, 8, 30, 0, 0}},
        {u"yyyy'年'M'月'd'日'", u"H:mm:ss", {1999, 12, 31, 9, 5, 0, 0}},
        {u"dd.MM.yyyy", u"HH:mm:ss", {1899, 12, 30, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The date and the time are joined by one space, the way a full date-and-time text is
        // parsed back.
        const std::u16string text =
            format_by_pattern(c.date, c.parts) + u" " + format_by_pattern(c.time, c.parts);
        EXPECT_EQ(parse_by_patterns(text, c.date, c.time), c.parts) << show(text);
        // A text with only the date part reads back as that day at midnight, so the expected parts
        // have hour, minute and second set to zero.
        DateTimeParts day = c.parts;
        day.hour = day.minute = day.second = 0;
        EXPECT_EQ(parse_by_patterns(format_by_pattern(c.date, c.parts), c.date, c.time), day)
            << show(text);
    }
}

// The cases show that the two-digit year 24 reads as 2024 and 99 as 1999, and that spaces around
// and between the parts are accepted.
TEST(DatePattern, TwoDigitYearsAndTextsThatDoNotFit) {
    struct Case {
        std::u16string text;
        std::optional<DateTimeParts> parts;
    };
    // Days that do not exist (29 February 2023, 31 April), month 13, hour 24, minute 60, trailing
    // text, a missing year and other separators give no result at all.
    const Case cases[] = {
        {u"5.3.24", DateTimeParts{2024, 3, 5, 0, 0, 0, 0}},
        {u"5.3.99", DateTimeParts{1999, 3, 5, 0, 0, 0, 0}},
        {u"  05.03.2024   13:05:07  ", DateTimeParts{2024, 3, 5, 13, 5, 7, 0}},
        {u"29.02.2024", DateTimeParts{2024, 2, 29, 0, 0, 0, 0}},
        {u"29.02.2023", std::nullopt},
        {u"31.04.2024", std::nullopt},
        {u"05.13.2024", std::nullopt},
        {u"05.03.2024 24:00:00", std::nullopt},
        {u"05.03.2024 13:60:00", std::nullopt},
        {u"05.03.2024x", std::nullopt},
        {u"05.03.2024 13:05:07 x", std::nullopt},
        {u"05.03", std::nullopt},
        {u"05/03/2024", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_by_patterns(c.text, u"d.M.yy", u"H:mm:ss"), c.parts) << show(c.text);
    }
}

}  // namespace
}  // namespace zendra::platform
