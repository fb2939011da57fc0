// Private-profile INI files: one value read, or the values of one section written, per
// call, the file opened and closed within the call. Section and key names match regardless
// of letter case.
#pragma once

#include <string>
#include <vector>

namespace zendra::platform {

// The value of a key with its surrounding blanks and one pair of matching quotes dropped,
// at most 2,047 characters; the default when the file, the section or the key is missing.
std::u16string profile_read_string(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& default_value);

// Replaces the key's value in place, or adds the key at the end of its section, or the
// section at the end of the file. False when the system refuses the write.
bool profile_write_string(const std::u16string& file, const std::u16string& section,
                          const std::u16string& key, const std::u16string& value);

struct ProfileEntry {
    std::u16string key;
    std::u16string value;
};

// Writes several keys of one section, in the given order, each as profile_write_string
// would: the file ends up as after those writes one by one. On Linux the file is replaced
// once for all of them and a refused write leaves it as it was; on Windows the system
// writes key by key, and the keys before a refused one stay written. False when the system
// refuses the write.
bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries);

// The key names of the first section of that name, in file order.
std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section);

// The section names, in file order.
std::vector<std::u16string> profile_section_names(const std::u16string& file);

}  // namespace zendra::platform
