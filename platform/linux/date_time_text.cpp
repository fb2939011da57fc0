// Regional date and time texts from the C library's locale data: the short date is the
// LC_TIME locale's date format (nl_langinfo D_FMT, as "%x" prints it), the long time its
// time format (T_FMT, as "%X"). The locale is the one the environment names (LC_ALL,
// LC_TIME, LANG) when the program first needs it; one that is not installed means "C".
// A two-digit year is widened to four digits: with "%y" the zero date (30 December 1899)
// would be written "12/30/99" and read back as 1999.
#include "platform/date_time_text.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <ctime>

namespace zendra::platform {
namespace {

std::string widen_years(std::string format) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (format[i + 1] == 'y') {
            format[i + 1] = 'Y';
        } else if (format[i + 1] == 'D') {
            format.replace(i, 2, "%m/%d/%Y");
        }
        ++i;  // skip the conversion letter (and so a literal "%%")
    }
    return format;
}

struct RegionalFormats {
    locale_t locale = nullptr;
    std::string date;
    std::string time;

    RegionalFormats() {
        locale = ::newlocale(LC_TIME_MASK, "", nullptr);
        if (locale == nullptr) locale = ::newlocale(LC_TIME_MASK, "C", nullptr);
        date = widen_years(::nl_langinfo_l(D_FMT, locale));
        time = ::nl_langinfo_l(T_FMT, locale);
    }
    ~RegionalFormats() { ::freelocale(locale); }
    RegionalFormats(const RegionalFormats&) = delete;
    RegionalFormats& operator=(const RegionalFormats&) = delete;
};

const RegionalFormats& formats() {
    static const RegionalFormats instance;
    return instance;
}

// The parts as a broken-down time, with the week day and year day filled in for formats
// that print them.
std::tm to_tm(const DateTimeParts& parts) {
    std::tm tm{};
    tm.tm_year = parts.year - 1900;
    tm.tm_mon = parts.month - 1;
    tm.tm_mday = parts.day;
    tm.tm_hour = parts.hour;
    tm.tm_min = parts.minute;
    tm.tm_sec = parts.second;
    std::tm normalised = tm;
    ::timegm(&normalised);
    tm.tm_wday = normalised.tm_wday;
    tm.tm_yday = normalised.tm_yday;
    return tm;
}

std::u16string format(const DateTimeParts& parts, const std::string& pattern) {
    const std::tm tm = to_tm(parts);
    char buffer[256];
    std::size_t n = ::strftime_l(buffer, sizeof buffer, pattern.c_str(), &tm, formats().locale);
    return QString::fromUtf8(buffer, static_cast<qsizetype>(n)).toStdU16String();
}

bool only_blanks(const char* rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    return *rest == '\0';
}

// The text read whole by the pattern, as a real calendar date and time of day.
std::optional<DateTimeParts> parse_with(const std::string& text, const std::string& pattern) {
    std::tm tm{};
    tm.tm_mday = 1;
    const char* rest = ::strptime_l(text.c_str(), pattern.c_str(), &tm, formats().locale);
    if (rest == nullptr || !only_blanks(rest)) return std::nullopt;
    std::tm check = tm;
    ::timegm(&check);  // moves 31 February on to March: then the date was not real
    if (check.tm_mday != tm.tm_mday || check.tm_mon != tm.tm_mon || check.tm_year != tm.tm_year ||
        check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec) {
        return std::nullopt;
    }
    return DateTimeParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                         tm.tm_min,         tm.tm_sec,     0};
}

}  // namespace

std::u16string format_short_date(const DateTimeParts& parts) {
    return format(parts, formats().date);
}

std::u16string format_long_time(const DateTimeParts& parts) {
    return format(parts, formats().time);
}

std::optional<DateTimeParts> parse_date_time(std::u16string_view text) {
    const std::string bytes = QStringView(text).toUtf8().toStdString();
    if (auto parts = parse_with(bytes, formats().date + " " + formats().time)) return parts;
    return parse_with(bytes, formats().date);
}

}  // namespace zendra::platform
