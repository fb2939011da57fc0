// Private-profile INI files: one value read, or the values of one section written, per
// call, the file opened and closed within the call. Section and key names match regardless
// of letter case.
//
// The settings folder is shared by the service, which runs as the system, and every user's
// programs. A settings file is therefore only read or written through one handle opened on
// the name itself: a name that is a link (symbolic, hard or a reparse point), lies in a
// folder that is one, or is no plain file of a sane size is refused. A refused file reads
// as one that cannot be opened (the defaults) and a write to it fails; the reason goes to
// the refusal log. A write that fails leaves no file half written: it completes, or the
// file stays as it was and the call returns false. Only a writer that is killed part-way
// (or a computer that loses power) differs between the systems: on Linux the new content
// replaces the file by a rename, so the file is old or new; on Windows, where users may not
// replace the file and it is written in place, it may be left with old and new bytes mixed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
// would, in one write of the file under the file's lock: the file ends up as after those
// writes one by one, and a refused write leaves it as it was. False when the write is
// refused or cannot complete.
bool profile_write_strings(const std::u16string& file, const std::u16string& section,
                           const std::vector<ProfileEntry>& entries);

// The key names of the first section of that name, in file order.
std::vector<std::u16string> profile_section_keys(const std::u16string& file,
                                                 const std::u16string& section);

// The section names, in file order.
std::vector<std::u16string> profile_section_names(const std::u16string& file);

// The lock that every writer of a settings file takes, in both programs, held for a
// read-change-write made of several calls (a record read, changed and written back).
// Reads made under it see no other writer's change; the calls that the holding thread makes
// meanwhile on the same file take it again without waiting. Every user may take it too, so
// a holder that does not let go is waited for at most a few seconds: the holder then goes
// on without it rather than hang its program.
class ProfileLock {
public:
    explicit ProfileLock(const std::u16string& file);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

private:
    struct Held;
    Held* held_;
};

// Where a refused settings file is reported, with the reason (the name is a link, no plain
// file, too large, ...), and a lock that its holder did not give back in time. The service
// passes its event log; by default nothing is reported.
// Set once at start, before any settings call.
void set_profile_refusal_log(std::function<void(std::u16string_view message)> log);

}  // namespace zendra::platform
