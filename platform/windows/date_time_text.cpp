// Date and time texts in the user's regional formats: the short-date and long-time
// patterns of LOCALE_USER_DEFAULT ("M/d/yyyy", "h:mm:ss tt", ...), read once. Texts are
// written with GetDateFormatW/GetTimeFormatW and read back by the same patterns. Dates the
// system will not format (before 1601, such as the zero date 30 December 1899) are written
// by the pattern here.
#include "platform/date_time_text.h"

#include <windows.h>

#include "platform/windows/date_pattern.h"

#include <cwctype>
#include <vector>

namespace zendra::platform {
namespace {

// GetLocaleInfoW counts the terminating null in its result, so n - 1 characters are kept; a
// failure (0), including a value longer than the buffer, gives an empty string.
std::u16string locale_text(LCTYPE type) {
    wchar_t buffer[256] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 256);
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buffer),
                                  static_cast<std::size_t>(n - 1))
                 : std::u16string();
}

// One element of a pattern: a run of one pattern letter, or literal text.
struct Token {
    char16_t letter = 0;  // 0 for literal text
    // Length of the run of the letter, e.g. 4 for "yyyy"; 0 for literal text.
    int count = 0;
    std::u16string literal;
};

// "g" is a letter so that an era run becomes its own token and is skipped, not copied as literal
// text.
bool pattern_letter(char16_t c) {
    return c == u'd' || c == u'M' || c == u'y' || c == u'g' || c == u'h' || c == u'H' ||
           c == u'm' || c == u's' || c == u't';
}

// "dd.MM.yyyy" gives d×2, ".", M×2, ".", y×4. "'o''clock'" gives the one literal "o'clock". A
// quote that is never closed takes the rest of the pattern as literal text.
std::vector<Token> tokens_of(const std::u16string& pattern) {
    std::vector<Token> tokens;
    auto literal = [&](char16_t c) {
        // Consecutive literal characters, quoted or not, join one token; a letter token in between
        // starts a new one.
        if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({});
        tokens.back().literal += c;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        char16_t c = pattern[i];
        if (pattern_letter(c)) {
            std::size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            tokens.push_back({c, static_cast<int>(j - i), {}});
            i = j;
        } else if (c == u'\'') {  // quoted literal; '' inside stands for one quote
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] == u'\'' && i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                    literal(u'\'');
                    ++i;
                } else if (pattern[i] == u'\'') {
                    ++i;
                    break;
                } else {
                    literal(pattern[i]);
                }
            }
        } else {
            literal(c);
            ++i;
        }
    }
    return tokens;
}

struct Formats {
    // Members are filled in declaration order before the constructor body runs.
    std::vector<Token> date = tokens_of(locale_text(LOCALE_SSHORTDATE));
    std::vector<Token> time = tokens_of(locale_text(LOCALE_STIMEFORMAT));
    std::u16string am = locale_text(LOCALE_S1159);
    std::u16string pm = locale_text(LOCALE_S2359);
    // Windows numbers LOCALE_SDAYNAME1 as Monday, so index 0 is Monday here, as weekday() returns
    // it.
    std::vector<std::u16string> months, short_months, days, short_days;  // days: Monday first

    Formats() {
        for (int i = 0; i < 12; ++i) {
            months.push_back(locale_text(LOCALE_SMONTHNAME1 + i));
            short_months.push_back(locale_text(LOCALE_SABBREVMONTHNAME1 + i));
        }
        for (int i = 0; i < 7; ++i) {
            days.push_back(locale_text(LOCALE_SDAYNAME1 + i));
            short_days.push_back(locale_text(LOCALE_SABBREVDAYNAME1 + i));
        }
    }
};

const Formats& formats() {
    // Built once, on first use; settings the user changes later in the run are not read again.
    static const Formats instance;
    return instance;
}

// Digits of n, zero-padded to width but never cut: number(5, 2) is "05", number(2024, 2) is
// "2024", number(0, 1) is "0" thanks to the do-while.
std::u16string number(int n, int width) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n > 0);
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
    return digits;
}

// 0 = Monday, as the locale's day names run.
int weekday(const DateTimeParts& p) {
    // Zeller's congruence, with January and February counted as months 13 and 14 of the year
    // before.
    int y = p.year, m = p.month;
    if (m < 3) {
        m += 12;
        --y;
    }
    // For 30 December 1899: 30 + 33 + 1899 + 474 - 18 + 4 = 2422, and 2422 % 7 = 0, a Saturday.
    int h = (p.day + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 = Saturday
    // Shifts Saturday-first to Monday-first: Saturday 0 becomes 5, Monday 2 becomes 0.
    return (h + 5) % 7;
}

std::u16string by_tokens(const std::vector<Token>& tokens, const DateTimeParts& p) {
    const Formats& f = formats();
    std::u16string text;
    for (const Token& t : tokens) {
        // One letter writes numbers unpadded, two or more pad them to two digits.
        const int two = t.count >= 2 ? 2 : 1;
        switch (t.letter) {
        case 0:
            text += t.literal;
            break;
        case u'd':
            // "d"/"dd" write the day number, "ddd" the abbreviated weekday name, "dddd" and longer
            // the full name.
            text += t.count <= 2 ? number(p.day, two)
                                 : (t.count == 3 ? f.short_days : f.days)[weekday(p)];
            break;
        case u'M':
            text += t.count <= 2 ? number(p.month, two)
                                 : (t.count == 3 ? f.short_months : f.months)[p.month - 1];
            break;
        case u'y':
            // "yy" writes 1899 as "99"; "yyy" and longer write the whole year padded to four, so
            // 999 becomes "0999".
            text += t.count <= 2 ? number(p.year % 100, two) : number(p.year, 4);
            break;
        case u'h':
            // Hours 0 and 12 both write 12; 13 writes 1.
            text += number(p.hour % 12 == 0 ? 12 : p.hour % 12, two);
            break;
        case u'H':
            text += number(p.hour, two);
            break;
        case u'm':
            text += number(p.minute, two);
            break;
        case u's':
            text += number(p.second, two);
            break;
        case u't':
            // "t" writes only the first character of the designator, "tt" all of it.
            text += (p.hour < 12 ? f.am : f.pm).substr(0, t.count == 1 ? 1 : std::u16string::npos);
            break;
        default:
            break;  // the era ("g") is not written
        }
    }
    return text;
}

SYSTEMTIME system_time(const DateTimeParts& p) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(p.year);
    st.wMonth = static_cast<WORD>(p.month);
    st.wDay = static_cast<WORD>(p.day);
    // Turns Monday-first into SYSTEMTIME's Sunday-first: Monday 0 becomes 1, Sunday 6 becomes 0.
    st.wDayOfWeek = static_cast<WORD>((weekday(p) + 1) % 7);  // 0 = Sunday
    st.wHour = static_cast<WORD>(p.hour);
    st.wMinute = static_cast<WORD>(p.minute);
    st.wSecond = static_cast<WORD>(p.second);
    return st;
}

template <typename Format>
std::u16string system_text(Format format) {
    wchar_t buffer[256];
    // The format functions return the length including the null, or 0 on failure, which becomes an
    // empty string that callers treat as failure.
    int n = format(buffer, 256);
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buffer),
                                  static_cast<std::size_t>(n - 1))
                 : std::u16string();
}

// Reading texts by a pattern.
class Reader {
public:
    explicit Reader(std::u16string_view text) : text_(text) {}

    // Consumes the tokens in order from the current position, writing fields as they are read; it
    // does not require the text to end, which parse_by_tokens checks.
    bool read(const std::vector<Token>& tokens, DateTimeParts& p) {
        int pm = -1;  // -1: no AM/PM designator in the text
        bool twelve_hour = false;
        for (const Token& t : tokens) {
            bool ok = true;
            switch (t.letter) {
            case 0:
                ok = literal(t.literal);
                break;
            case u'd':
                ok = t.count <= 2 ? digits(2, p.day)
                                  : name(t.count == 3 ? formats().short_days : formats().days) >= 0;
                break;
            case u'M':
                if (t.count <= 2) {
                    ok = digits(2, p.month);
                } else {
                    int m = name(t.count == 3 ? formats().short_months : formats().months);
                    ok = m >= 0;
                    p.month = m + 1;
                }
                break;
            case u'y': {
                const std::size_t start = pos_;
                // "29" becomes 2029 and "30" becomes 1930; one digit counts too ("5" is 2005).
                // Three or four digits stand as written.
                ok = digits(4, p.year);  // a full year is taken whatever the pattern's width
                if (ok && pos_ - start <= 2) p.year += p.year < 30 ? 2000 : 1900;
                break;
            }
            case u'h':
                ok = digits(2, p.hour);
                twelve_hour = true;
                break;
            case u'H':
                ok = digits(2, p.hour);
                break;
            case u'm':
                ok = digits(2, p.minute);
                break;
            case u's':
                ok = digits(2, p.second);
                break;
            case u't':
                pm = designator(t.count == 1);
                ok = pm >= 0;
                break;
            default:
                break;
            }
            if (!ok) return false;
        }
        if (twelve_hour) {
            // A 12-hour value must be 1 to 12 whatever the designator.
            if (p.hour < 1 || p.hour > 12) return false;
            // 12 AM becomes 0, 12 PM stays 12, 3 PM becomes 15. Without a designator the hour
            // stays as written.
            if (pm >= 0) p.hour = p.hour % 12 + (pm == 1 ? 12 : 0);
        }
        return true;
    }

    // Only U+0020 counts as a blank, not tabs or other spaces.
    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
    }
    bool at_end() const { return pos_ == text_.size(); }

private:
    // Leading blanks are skipped, then at most max_digits digits are taken, so "2024" read for two
    // digits yields 20 and leaves "24" for the next token.
    bool digits(int max_digits, int& value) {
        skip_blanks();
        int count = 0;
        value = 0;
        while (count < max_digits && pos_ < text_.size() && text_[pos_] >= u'0' &&
               text_[pos_] <= u'9') {
            value = value * 10 + (text_[pos_++] - u'0');
            ++count;
        }
        return count > 0;
    }

    // Blanks in the pattern match any run of blanks, also none.
    bool literal(const std::u16string& expected) {
        // Characters other than blanks must match exactly, with case.
        for (char16_t c : expected) {
            if (c == u' ') {
                skip_blanks();
            } else if (pos_ < text_.size() && text_[pos_] == c) {
                ++pos_;
            } else {
                return false;
            }
        }
        return true;
    }

    static bool same_letters(std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Compares each UTF-16 unit after towlower, so "JAN" matches "Jan".
            if (std::towlower(a[i]) != std::towlower(b[i])) return false;
        }
        return true;
    }

    // Index of the longest name that the text continues with, or -1.
    int name(const std::vector<std::u16string>& names) {
        int found = -1;
        std::size_t length = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::u16string& n = names[i];
            // substr stops at the end of the text, so a name longer than what remains differs in
            // size and does not match. Only a longer match replaces an earlier one, so among equal
            // lengths the lower index wins.
            if (!n.empty() && n.size() > length && same_letters(text_.substr(pos_, n.size()), n)) {
                found = static_cast<int>(i);
                length = n.size();
            }
        }
        // Advances by the matched name's length, or by nothing when none matched.
        pos_ += length;
        return found;
    }

    // 0 for the AM designator, 1 for PM, -1 for neither; "t" writes only their first letter.
    int designator(bool first_letter) {
        skip_blanks();
        // Index 0 is AM and 1 is PM. If both start with the same letter, a single-letter read
        // always gives AM, because ties keep the lower index.
        std::vector<std::u16string> both = {formats().am, formats().pm};
        if (first_letter) {
            for (std::u16string& d : both) d = d.substr(0, 1);
        }
        return name(both);
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
};

bool real(const DateTimeParts& p) {
    // February allows 29 here; the leap-year test below decides that case.
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > month_days[p.month - 1]) return false;
    // 2000 is a leap year; 1900 is not, so 29 February 1900 is refused.
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    if (p.month == 2 && p.day == 29 && !leap) return false;
    return p.hour >= 0 && p.hour < 24 && p.minute >= 0 && p.minute < 60 && p.second >= 0 &&
           p.second < 60;
}

// A date by the date tokens, optionally followed by blanks and a time by the time tokens.
std::optional<DateTimeParts> parse_by_tokens(std::u16string_view text,
                                             const std::vector<Token>& date,
                                             const std::vector<Token>& time) {
    // A text with only a date leaves the time fields as DateTimeParts sets them by default.
    DateTimeParts parts;
    Reader reader(text);
    reader.skip_blanks();
    if (!reader.read(date, parts)) return std::nullopt;
    reader.skip_blanks();
    // After the date and its blanks, the text must either end or hold a complete time up to its
    // end.
    if (!reader.at_end()) {
        if (!reader.read(time, parts)) return std::nullopt;
        reader.skip_blanks();
        if (!reader.at_end()) return std::nullopt;
    }
    if (!real(parts)) return std::nullopt;
    return parts;
}

}  // namespace

std::u16string format_short_date(const DateTimeParts& parts) {
    const SYSTEMTIME st = system_time(parts);
    std::u16string text = system_text([&](wchar_t* buffer, int size) {
        return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, size);
    });
    // An empty system result means the call failed, so the cached short-date pattern is applied
    // instead.
    return text.empty() ? by_tokens(formats().date, parts) : text;
}

std::u16string format_long_time(const DateTimeParts& parts) {
    const SYSTEMTIME st = system_time(parts);
    std::u16string text = system_text([&](wchar_t* buffer, int size) {
        return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, size);
    });
    return text.empty() ? by_tokens(formats().time, parts) : text;
}

std::optional<DateTimeParts> parse_date_time(std::u16string_view text) {
    // Reading uses the same cached patterns as the fallback writer, so a text from either path can
    // be read back.
    return parse_by_tokens(text, formats().date, formats().time);
}

std::u16string format_by_pattern(const std::u16string& pattern, const DateTimeParts& parts) {
    // The pattern is tokenized at every call; only the user's own patterns are cached.
    return by_tokens(tokens_of(pattern), parts);
}

std::optional<DateTimeParts> parse_by_patterns(std::u16string_view text,
                                               const std::u16string& date_pattern,
                                               const std::u16string& time_pattern) {
    return parse_by_tokens(text, tokens_of(date_pattern), tokens_of(time_pattern));
}

}  // namespace zendra::platform
