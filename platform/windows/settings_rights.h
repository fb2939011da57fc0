// The access rights of the settings folder and its files on Windows: the security
// descriptors that the creating calls are given (platform/data_folder.h), and the
// service's bringing of an existing folder and its files to them. The rights themselves,
// each with its reason, are listed in settings_rights.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/handle.h"

namespace zendra::platform::windows {

// One of the settings' security descriptors, built from well-known identifiers (never from
// account names, which the system translates). Its access list is protected: nothing is
// inherited from the folder above. Made once and never changed: any thread may use it.
class SettingsDescriptor {
public:
    enum class Item { folder, file };
    // Without an owner, the creator's default owner applies (a user cannot name another);
    // the service names the system as the owner when it brings an existing item to these
    // rights.
    enum class Owner { creator, system };

    SettingsDescriptor(Item item, Owner owner);
    SettingsDescriptor(const SettingsDescriptor&) = delete;
    SettingsDescriptor& operator=(const SettingsDescriptor&) = delete;

    PSECURITY_DESCRIPTOR descriptor() const { return const_cast<SECURITY_DESCRIPTOR*>(&sd_); }
    // For the creating calls: the descriptor, the handle not inherited.
    SECURITY_ATTRIBUTES* attributes() const { return const_cast<SECURITY_ATTRIBUTES*>(&sa_); }

private:
    std::vector<unsigned char> acl_;
    std::vector<unsigned char> owner_;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
};

// The descriptors the creating calls give a new folder and a new file.
const SettingsDescriptor& new_folder_descriptor();
const SettingsDescriptor& new_file_descriptor();

// Brings the folder and then each of the named files to the system as owner and the
// settings' access list. The folder is held (hold_settings_folder) until the last file is
// done, each file opened by its name relative to that handle: nobody can put another folder
// in its place between the steps. A folder or file that is a reparse point (a junction, a
// symbolic link) or a file with more than one name (a hard link) is left as it is and
// reported to the profile refusal log, as is an item that cannot be opened or changed (a
// folder that somebody holds open for DELETE, a rename to come, cannot); a refused folder
// leaves its files alone too. What the files hold is never touched. Needs a caller that may
// take ownership and restore files: the system. True when the folder was brought (its files
// may still have been refused).
bool bring_to_settings_rights(const std::u16string& folder,
                              const std::vector<std::u16string>& files);

// The settings store's names as the wide-character calls take them.
inline const wchar_t* w(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// The folder part of a path, and the last name in it.
std::u16string folder_of(const std::u16string& path);
std::u16string name_in_folder(const std::u16string& path);

// How long a settings call waits for what another program holds for a moment: the file's
// lock, or a file that a virus scanner or an indexer has opened without sharing. Every user
// may hold either, so one who never lets go must not stop the service.
constexpr DWORD max_wait_ms = 5000;

// The end of such a wait: again() says whether an error is one that passes (a sharing or
// lock violation) and there is time left, and then waits a moment.
class Patience {
public:
    Patience() : give_up_(GetTickCount64() + max_wait_ms) {}
    bool again(DWORD error) const;

private:
    ULONGLONG give_up_;
};

// A settings folder opened on its name without following a link there, with `access`
// besides what reading its attributes needs, and without delete sharing: while the handle
// is open, nobody may rename or delete the folder, and an open fails while anybody holds it
// with DELETE. No handle when the folder is missing (`missing` set), cannot be opened, or is
// a reparse point (a junction, a symbolic link): then `refusal` says why, worded to follow
// "it" or "its folder" ("is a link (a reparse point)").
struct HeldFolder {
    Handle handle;
    bool missing = false;
    std::u16string refusal;
};
HeldFolder hold_settings_folder(const std::u16string& folder, DWORD access,
                                const Patience& patience);

// An item of a held folder, named relative to the folder's handle so that no name above it
// is looked up again, without following a link at the name. `disposition` and `options`
// are the native ones (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF, FILE_OPEN_FOR_BACKUP_INTENT);
// a created file gets `descriptor`. No handle on failure, with the system's error code in
// `error`.
Handle open_in_folder(HANDLE folder, const std::u16string& name, DWORD access, DWORD share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                      DWORD& error);

// "Settings folder "<folder>" refused: <reason>", to the profile refusal log.
void refuse_settings_folder(const std::u16string& folder, std::u16string_view reason);
// "<what>: <the system's text for the code>".
std::u16string error_reason(std::u16string_view what, DWORD code);

// Whether this process runs as the system (LocalSystem), as the service does.
bool runs_as_local_system();

}  // namespace zendra::platform::windows
