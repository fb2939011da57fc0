// The access rights of the settings folder and its files on Windows: the security
// descriptors that the creating calls are given (platform/data_folder.h), and the
// service's bringing of an existing folder and its files to them. The rights themselves,
// each with its reason, are listed in settings_rights.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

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
// settings' access list, through one handle per item opened on the name itself. A folder or
// file that is a reparse point (a junction, a symbolic link) or a file with more than one
// name (a hard link) is left as it is and reported to the profile refusal log, as is an
// item that cannot be opened or changed; a refused folder leaves its files alone too. What
// the files hold is never touched. Needs a caller that may take ownership and restore
// files: the system.
void bring_to_settings_rights(const std::u16string& folder,
                              const std::vector<std::u16string>& files);

// Whether this process runs as the system (LocalSystem), as the service does.
bool runs_as_local_system();

}  // namespace zendra::platform::windows
