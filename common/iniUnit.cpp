/*
 * Keeps the settings of both programs in three files of an all-users data folder. get_data_dir
 * finds or creates that folder and its files, and the path helpers call it each time, so every
 * read or write re-checks them. IniFile forwards each read and write for one path to the
 * platform's profile functions, turning integers, flags and date-times into text. Date-times are
 * TDateTime values: days since 30 December 1899, with the time of day as the fraction, converted
 * through civil day counts. read_net and write_net map a netset record onto one nets.ini section
 * named after the network.
 */
#include "common/iniUnit.h"

#include <array>
#include <cmath>
#include <utility>

#include "common/convert.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/data_folder.h"

namespace zendra {
namespace {

constexpr std::u16string_view data_dir_name = u"zendra";
constexpr std::array<std::u16string_view, 3> settings_files = {u"adapters.ini", u"setting.ini",
                                                               u"nets.ini"};
constexpr char16_t common_section[] = u"common";

constexpr std::int64_t ms_per_day = 86'400'000;

std::u16string in_folder(const std::u16string& folder, std::u16string_view name) {
    return folder + platform::path_separator + std::u16string(name);
}

// Index 1 of settings_files, so reordering that array changes which file this and nets_ini_path
// name.
std::u16string setting_ini_path() { return in_folder(get_data_dir(), settings_files[1]); }

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Counts in 400-year eras of 146097 days, with years starting in March so a leap day falls at
    // the end of its year. For 1 January 1970: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4
    // * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil: day 0 comes back as year 1970, month 1, day 1.
void civil_from_days(std::int64_t z, platform::DateTimeParts& parts) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    parts.year = static_cast<int>(yoe + era * 400 + (parts.month <= 2));
}

// 30 December 1899 comes out as -25569 here, the day 0 of TDateTime values.
const std::int64_t day_zero = days_from_civil(1899, 12, 30);

std::u16string bool_text(bool value) { return value ? u"1" : u"0"; }

}  // namespace

std::u16string get_data_dir() {
    const std::optional<std::u16string> all_users = platform::common_app_data_folder();
    if (!all_users || all_users->empty()) {
        throw Exception(u"The system cannot name the all-users application-data folder");
    }
    const std::u16string dir = in_folder(*all_users, data_dir_name);
    if (!platform::directory_exists(dir)) {
        // The other program may have made it a moment ago.
        if (int code = platform::create_directory(dir); code && !platform::directory_exists(dir)) {
            throw OSError(code, u"I/O error " + to_u16(static_cast<std::int32_t>(code)));
        }
    }
    std::vector<std::u16string> files;
    for (std::u16string_view name : settings_files) {
        std::u16string file = in_folder(dir, name);
        // Existing files are left as they are; only missing ones are created empty.
        if (!platform::file_exists(file)) {
            if (int code = platform::create_empty_file(file)) {
                throw OSError(code, u"Cannot create file \"" + file + u"\". " +
                                        platform::system_error_text(code));
            }
        }
        files.push_back(std::move(file));
    }
    // Runs on every call, with the folder and all three file paths, whether or not anything was
    // created.
    platform::secure_data_folder(dir, files);
    return dir;
}

std::u16string nets_ini_path() { return in_folder(get_data_dir(), settings_files[2]); }

// ---- date-times ----

TDateTime encode_date_time(const platform::DateTimeParts& parts) {
    // Noon of 1 January 1970: days 0 - (-25569) = 25569 and ms 43200000, giving 25569.5.
    const std::int64_t days = days_from_civil(parts.year, parts.month, parts.day) - day_zero;
    const std::int64_t ms =
        ((parts.hour * 60LL + parts.minute) * 60 + parts.second) * 1000 + parts.millisecond;
    const double time = static_cast<double>(ms) / ms_per_day;
    // Before 30 December 1899 the day count is negative and the time of day still counts
    // away from zero: -1.25 is 29 December 1899, 06:00.
    return days < 0 ? static_cast<double>(days) - time : static_cast<double>(days) + time;
}

platform::DateTimeParts decode_date_time(TDateTime value) {
    double whole = std::trunc(value);
    std::int64_t days = static_cast<std::int64_t>(whole);
    // The fraction is taken as a magnitude, and llround can carry it to a full day: 0.9999999999
    // rounds to 86400000 ms, which the next step turns into the following midnight.
    std::int64_t ms = std::llround(std::fabs(value - whole) * ms_per_day);
    if (ms >= ms_per_day) {  // rounded up to the next midnight, away from day zero
        ms = 0;
        days += value < 0 ? -1 : 1;
    }
    platform::DateTimeParts parts;
    civil_from_days(days + day_zero, parts);
    parts.millisecond = static_cast<int>(ms % 1000);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.minute = static_cast<int>(ms / 60'000 % 60);
    parts.hour = static_cast<int>(ms / 3'600'000);
    return parts;
}

std::u16string date_time_to_str(TDateTime value) {
    const platform::DateTimeParts parts = decode_date_time(value);
    std::u16string text = platform::format_short_date(parts);
    // An exact midnight is written as the short date alone.
    if (parts.hour != 0 || parts.minute != 0 || parts.second != 0 || parts.millisecond != 0) {
        text += u' ';
        text += platform::format_long_time(parts);
    }
    return text;
}

TDateTime str_to_date_time(std::u16string_view text) {
    // Empty and unparsable texts both give 0, which is 30 December 1899 00:00, not an error.
    if (text.empty()) return 0;
    std::optional<platform::DateTimeParts> parts = platform::parse_date_time(text);
    return parts ? encode_date_time(*parts) : 0;
}

// ---- one settings file ----

IniFile::IniFile(std::u16string path) : path_(std::move(path)) {}

std::vector<std::u16string> IniFile::read_sections() const {
    return platform::profile_section_names(path_);
}

std::vector<std::u16string> IniFile::read_section(const std::u16string& section) const {
    return platform::profile_section_keys(path_, section);
}

std::u16string IniFile::read_string(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& default_value) const {
    return platform::profile_read_string(path_, section, key, default_value);
}

bool IniFile::read_bool(const std::u16string& section, const std::u16string& key,
                        bool default_value) const {
    // A missing key reads as "" and falls back to the default, as does a non-integer such as
    // "true"; any non-zero integer, "-1" or "$FF" included, is true.
    std::optional<std::int32_t> n = try_str_to_int(read_string(section, key, u""));
    return n ? *n != 0 : default_value;
}

TDateTime IniFile::read_date_time(const std::u16string& section, const std::u16string& key) const {
    return str_to_date_time(read_string(section, key, u""));
}

void IniFile::write_string(const std::u16string& section, const std::u16string& key,
                           const std::u16string& value) {
    // Failure throws naming the file's path, not the key.
    if (!platform::profile_write_string(path_, section, key, value)) {
        throw Exception(u"Unable to write to " + path_);
    }
}

void IniFile::write_strings(const std::u16string& section,
                            const std::vector<platform::ProfileEntry>& entries) {
    // All of a section's entries go through one platform call.
    if (!platform::profile_write_strings(path_, section, entries)) {
        throw Exception(u"Unable to write to " + path_);
    }
}

void IniFile::write_bool(const std::u16string& section, const std::u16string& key, bool value) {
    write_string(section, key, bool_text(value));
}

void IniFile::write_date_time(const std::u16string& section, const std::u16string& key,
                              TDateTime value) {
    write_string(section, key, date_time_to_str(value));
}

// ---- the routines of both programs ----

namespace {

// Addresses and masks: any 64-bit integer text, of which the low 32 bits count (-1 reads as
// 4294967295). An empty value is no integer and fails like any other.
std::uint32_t read_uint32(const IniFile& ini, const std::u16string& section,
                          const std::u16string& key) {
    // A missing key reads as "0"; a value past 32 bits keeps only its low bits, so "4294967296"
    // reads as 0.
    return static_cast<std::uint32_t>(str_to_int64(ini.read_string(section, key, u"0")));
}

}  // namespace

bool read_net(const std::u16string& name, netset& record) {
    IniFile ini(nets_ini_path());
    // No writer changes the file between the reads of the record's keys.
    const platform::ProfileLock whole_record(ini.file_name());
    // A section without keys counts as absent, and record is then left untouched.
    if (ini.read_section(name).empty()) return false;
    record.autoconnect = ini.read_bool(name, u"autoconnect", false);
    record.jointime = ini.read_date_time(name, u"jointime");
    record.connecttime = ini.read_date_time(name, u"connecttime");
    // A malformed address throws ConvertError after the earlier fields of record have already been
    // overwritten.
    record.netip = read_uint32(ini, name, u"netip");
    record.mask = read_uint32(ini, name, u"mask");
    record.staticip = read_uint32(ini, name, u"staticip");
    record.staticmask = read_uint32(ini, name, u"staticmask");
    record.mac = ini.read_string(name, u"mac", u"");
    record.isnew = ini.read_bool(name, u"isnew", false);
    record.passwd = ini.read_string(name, u"passwd", u"");
    return true;
}

void write_net(const std::u16string& name, const netset& record) {
    // Writes all ten keys in one write_strings call; dates go through date_time_to_str, and
    // read_net reads them back through str_to_date_time.
    IniFile(nets_ini_path())
        .write_strings(name, {
                                 {u"autoconnect", bool_text(record.autoconnect)},
                                 {u"jointime", date_time_to_str(record.jointime)},
                                 {u"connecttime", date_time_to_str(record.connecttime)},
                                 {u"netip", to_u16(record.netip)},
                                 {u"mask", to_u16(record.mask)},
                                 {u"staticip", to_u16(record.staticip)},
                                 {u"staticmask", to_u16(record.staticmask)},
                                 {u"mac", record.mac},
                                 {u"isnew", bool_text(record.isnew)},
                                 {u"passwd", record.passwd},
                             });
}

void write_current_net(const std::u16string& name) {
    // The current net's name lives in the common section of setting.ini, not in nets.ini.
    IniFile(setting_ini_path()).write_string(common_section, u"currentnet", name);
}

std::u16string read_current_net() {
    return IniFile(setting_ini_path()).read_string(common_section, u"currentnet", u"");
}

bool read_autostart() {
    // A missing or non-integer autostart value counts as on.
    return IniFile(setting_ini_path()).read_bool(common_section, u"autostart", true);
}

}  // namespace zendra
