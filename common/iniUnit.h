// The settings that the service and the tool share: three INI files in one per-machine data
// directory, "zendra" inside the all-users application-data folder. Every routine finds the
// directory and its files first (creating whatever is missing with the settings' access
// rights), then opens the one file it needs, reads or writes and closes it again: nothing
// is cached, so each call sees the files as the other program left them. A record's reads,
// and a read-change-write that a caller spans with platform::ProfileLock, see no other
// writer's change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time_text.h"
#include "platform/profile.h"

namespace zendra {

// A point in time as a count of days since 30 December 1899 00:00, the time of day being
// the fraction. 0 stands for no time at all.
using TDateTime = double;

// One saved virtual network: one section of "nets.ini", named after the network. The
// fields, in this order, are also the section's keys.
struct netset {
    bool autoconnect = false;
    TDateTime jointime = 0;
    TDateTime connecttime = 0;
    std::uint32_t netip = 0;
    std::uint32_t mask = 0;
    std::uint32_t staticip = 0;  // 0: no fixed virtual address
    std::uint32_t staticmask = 0;
    std::u16string mac;
    bool isnew = false;
    std::u16string passwd;  // the network password digest

    bool operator==(const netset&) const = default;
};

// Makes sure the data directory ("zendra" in the all-users application-data folder) and its
// three files exist and returns the directory's path, without a trailing separator. Each
// item is created with the settings' access rights, and the service brings an existing
// directory to them (platform/data_folder.h). A directory the system refuses to create
// raises OSError "I/O error <code>"; a file, OSError naming the file. A system that cannot
// name the all-users folder raises Exception, rather than letting the data directory land
// in some unintended place.
std::u16string get_data_dir();

// The full path of the networks file, after get_data_dir.
std::u16string nets_ini_path();

// Reads the network's section of "nets.ini" into the record and returns true; returns false,
// the record untouched, when the section has no keys. The keys are read under the file's
// lock, so that the record is never half of one write and half of another. A number key
// that is not an integer text raises ConvertError; Booleans and date-times that cannot be
// read take their defaults.
bool read_net(const std::u16string& name, netset& record);
// Writes the record's ten keys into the network's section, in field order, in one write of
// the file: the section ends up as after ten writes of one key each, and a refused write
// changes nothing.
void write_net(const std::u16string& name, const netset& record);

// "currentnet" of section "common" in "setting.ini".
void write_current_net(const std::u16string& name);
std::u16string read_current_net();
// "autostart" of section "common" in "setting.ini"; true when missing or unreadable.
bool read_autostart();

// One settings file opened by its full path, for the tool's own pass over "nets.ini". Every
// call opens the file, reads or writes, and closes it again.
class IniFile {
public:
    explicit IniFile(std::u16string path);

    const std::u16string& file_name() const { return path_; }

    // The names of all sections, in file order.
    std::vector<std::u16string> read_sections() const;
    // The key names of one section, in file order; empty when the section has none.
    std::vector<std::u16string> read_section(const std::u16string& section) const;

    std::u16string read_string(const std::u16string& section, const std::u16string& key,
                               const std::u16string& default_value) const;
    // Non-zero integer text is true, zero false; anything else gives the default.
    bool read_bool(const std::u16string& section, const std::u16string& key,
                   bool default_value) const;
    // Empty or unreadable text reads as 0.
    TDateTime read_date_time(const std::u16string& section, const std::u16string& key) const;

    // A refused write raises Exception "Unable to write to <path>".
    void write_string(const std::u16string& section, const std::u16string& key,
                      const std::u16string& value);
    void write_bool(const std::u16string& section, const std::u16string& key, bool value);
    void write_date_time(const std::u16string& section, const std::u16string& key, TDateTime value);
    // Several keys of one section in one write, in the given order; a refusal raises as
    // write_string does.
    void write_strings(const std::u16string& section,
                       const std::vector<platform::ProfileEntry>& entries);

private:
    std::u16string path_;
};

// Date-time texts with the regional formats of this program: the short date, followed by
// a blank and the long time unless the time of day is exactly midnight. Text that does not
// parse reads as 0.
std::u16string date_time_to_str(TDateTime value);
TDateTime str_to_date_time(std::u16string_view text);

// Calendar parts <-> date-time; decoding rounds to the nearest millisecond.
TDateTime encode_date_time(const platform::DateTimeParts& parts);
platform::DateTimeParts decode_date_time(TDateTime value);

}  // namespace zendra
