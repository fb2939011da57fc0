// The settings folder is shared by the service, which runs as the system, and the programs
// of every user. What each may do there is decided here, right by right (the names are the
// Win32 file access rights):
//
// The system and Administrators: full control (FILE_ALL_ACCESS) of the folder and each file.
//
// Users (BUILTIN\Users, S-1-5-32-545), on the folder:
//   granted FILE_LIST_DIRECTORY, FILE_TRAVERSE      to list the folder and reach the files in it;
//   granted FILE_READ_ATTRIBUTES, FILE_READ_EA,      reading what the folder is (the profile
//           READ_CONTROL, SYNCHRONIZE                functions check by handle that it is no
//                                                    reparse point); the rest of FILE_GENERIC_READ
//   denied  FILE_ADD_FILE                            creating a file (CreateHardLinkW needs it on
//                                                    the folder of the new name): a user could put
//                                                    a link, or a file of their own, under the name
//                                                    of a settings file that is missing;
//   denied  FILE_ADD_SUBDIRECTORY                    creating a folder, or a junction, under such a
//                                                    name;
//   denied  FILE_DELETE_CHILD                        deleting or renaming any item in the folder,
//                                                    whatever the item's own access list says: a
//                                                    settings file taken away and a link put in its
//                                                    place;
//   denied  DELETE                                   deleting or renaming the folder itself: a
//                                                    junction of the same name in the all-users
//                                                    folder, where every user may create folders,
//                                                    would lead the service's writes elsewhere;
//   denied  FILE_WRITE_ATTRIBUTES, FILE_WRITE_EA     setting the folder's attributes and times;
//   denied  WRITE_DAC, WRITE_OWNER                   changing the access list, which gives all of
//                                                    the above, or taking ownership, which gives
//                                                    WRITE_DAC.
// Users, on each file:
//   granted FILE_GENERIC_READ, FILE_GENERIC_WRITE    reading and writing the settings, the size
//                                                    included (writes are made in place). The
//                                                    whole of both, attributes and extended
//                                                    attributes included: a program that writes
//                                                    the settings through the system's own
//                                                    profile functions (the client program, an
//                                                    earlier version of the tool) opens the file
//                                                    for GENERIC_WRITE, and would be refused
//                                                    anything less. What a user gains by it
//                                                    (the read-only attribute, or a second name
//                                                    for the file elsewhere, which makes the
//                                                    profile functions refuse it) stops the
//                                                    settings from working, as any content they
//                                                    write may; it leads no write elsewhere;
//   denied  DELETE                                   deleting or renaming the file (a link in its
//                                                    place);
//   denied  FILE_EXECUTE                             nothing needs it;
//   denied  WRITE_DAC, WRITE_OWNER                   as for the folder.
//
// OWNER RIGHTS (S-1-3-4): the owner of an object has READ_CONTROL and WRITE_DAC without any
// entry for them, unless an entry for OWNER RIGHTS says what the owner gets instead. The
// owner of an item that a user's program created (the tool run before the service ever ran)
// is that user, and WRITE_DAC would give them everything. So the owner gets READ_CONTROL on a
// file, and FILE_ADD_FILE on the folder: the user whose program made the folder must be able
// to create the three files in it, each with its access list in the creating call. That
// user could have made the folder with any access list of their own anyway, which the
// service mends (bring_to_settings_rights); once the service has made the system the owner,
// that entry means the system, and no user may create anything there.
//
// Users rather than Everyone: every account that a person logs on with, and every service,
// is a member of Users (through Authenticated Users and INTERACTIVE); Everyone adds the
// Guest account and, where a policy says so, anonymous logons, which have no business
// choosing the computer's virtual network. Both are well-known identifiers, so no name is
// looked up and a translated Windows changes nothing.
//
// The access lists are protected: nothing is inherited from the folder above, where every
// user may create folders and the creator of one gets full control of it (CREATOR OWNER).
// No entry is inheritable either: an item that somebody else puts in the folder is none of
// ours, and changing the folder's list never walks through the items in it.
#include "platform/windows/settings_rights.h"

#include <array>
#include <cstddef>

#include "platform/data_folder.h"
#include "platform/ini_text.h"

namespace zendra::platform::windows {
namespace {

constexpr DWORD users_folder_rights = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                      FILE_READ_EA | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD owner_folder_rights = FILE_ADD_FILE;
constexpr DWORD users_file_rights = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
constexpr DWORD owner_file_rights = READ_CONTROL;

// A well-known identifier: its authority and its sub-authorities.
struct KnownSid {
    SID_IDENTIFIER_AUTHORITY authority;
    std::array<DWORD, 2> rids;
    BYTE count;
};

constexpr KnownSid local_system{SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}, 1};
constexpr KnownSid administrators{
    SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}, 2};
constexpr KnownSid users{
    SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, 2};
constexpr KnownSid owner_rights{
    SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_OWNER_RIGHTS_RID}, 1};

std::vector<unsigned char> make_sid(const KnownSid& known) {
    std::vector<unsigned char> sid(GetSidLengthRequired(known.count));
    SID_IDENTIFIER_AUTHORITY authority = known.authority;
    InitializeSid(sid.data(), &authority, known.count);
    for (BYTE i = 0; i < known.count; ++i) *GetSidSubAuthority(sid.data(), i) = known.rids[i];
    return sid;
}

struct Grant {
    const KnownSid& who;
    DWORD rights;
};

}  // namespace

SettingsDescriptor::SettingsDescriptor(Item item, Owner owner) {
    const bool folder = item == Item::folder;
    const Grant grants[] = {
        {local_system, FILE_ALL_ACCESS},
        {administrators, FILE_ALL_ACCESS},
        {users, folder ? users_folder_rights : users_file_rights},
        {owner_rights, folder ? owner_folder_rights : owner_file_rights},
    };
    std::vector<std::vector<unsigned char>> sids;
    DWORD size = sizeof(ACL);
    for (const Grant& grant : grants) {
        sids.push_back(make_sid(grant.who));
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sids.back().size();
    }
    acl_.resize(size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    InitializeAcl(acl, size, ACL_REVISION);
    for (std::size_t i = 0; i < sids.size(); ++i)
        AddAccessAllowedAce(acl, ACL_REVISION, grants[i].rights, sids[i].data());

    InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE);
    SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (owner == Owner::system) {
        owner_ = make_sid(local_system);
        SetSecurityDescriptorOwner(&sd_, owner_.data(), FALSE);
    }
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
}

const SettingsDescriptor& new_folder_descriptor() {
    static const SettingsDescriptor descriptor(SettingsDescriptor::Item::folder,
                                               SettingsDescriptor::Owner::creator);
    return descriptor;
}

const SettingsDescriptor& new_file_descriptor() {
    static const SettingsDescriptor descriptor(SettingsDescriptor::Item::file,
                                               SettingsDescriptor::Owner::creator);
    return descriptor;
}

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The privileges that let the system open any item for a new owner and access list, however
// little the item's present list grants it (SeBackupPrivilege and SeRestorePrivilege with
// FILE_FLAG_BACKUP_SEMANTICS, SeTakeOwnershipPrivilege), enabled on this thread alone for as
// long as the object lives: other threads of the service go on with the process's own
// token.
class ThreadPrivileges {
public:
    ThreadPrivileges() {
        if (!ImpersonateSelf(SecurityImpersonation)) return;
        impersonating_ = true;
        HANDLE token = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE,
                             &token))
            return;
        for (const wchar_t* name :
             {L"SeBackupPrivilege", L"SeRestorePrivilege", L"SeTakeOwnershipPrivilege"}) {
            TOKEN_PRIVILEGES privilege{};
            privilege.PrivilegeCount = 1;
            privilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            if (LookupPrivilegeValueW(nullptr, name, &privilege.Privileges[0].Luid))
                AdjustTokenPrivileges(token, FALSE, &privilege, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    ~ThreadPrivileges() {
        if (impersonating_) RevertToSelf();
    }
    ThreadPrivileges(const ThreadPrivileges&) = delete;
    ThreadPrivileges& operator=(const ThreadPrivileges&) = delete;

private:
    bool impersonating_ = false;
};

void refuse(bool folder, const std::u16string& path, std::u16string_view reason) {
    report_profile_refusal((folder ? u"Settings folder \"" : u"Settings file \"") + path +
                           u"\" refused: " + std::u16string(reason));
}

std::u16string error_reason(std::u16string_view what, DWORD code) {
    return std::u16string(what) + u": " + system_error_text(static_cast<int>(code));
}

// Brings one item to the system as owner and the settings' access list, through a handle
// opened on the name itself; false when the item is left as it was.
bool bring_item(const std::u16string& path, SettingsDescriptor::Item item) {
    const bool folder = item == SettingsDescriptor::Item::folder;
    // Neither READ_CONTROL nor data access: only what the change needs. The item may be
    // open elsewhere in any way.
    const Handle handle(
        CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                    FILE_READ_ATTRIBUTES | WRITE_DAC | WRITE_OWNER,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        // A missing file is made with these rights at its next use.
        if (code != ERROR_FILE_NOT_FOUND) refuse(folder, path, error_reason(u"cannot open", code));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        refuse(folder, path, error_reason(u"cannot read its attributes", GetLastError()));
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refuse(folder, path, u"it is a link (a reparse point)");
        return false;
    }
    if (folder != ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        refuse(folder, path, folder ? u"it is no folder" : u"it is a folder");
        return false;
    }
    // A second name shares the file's access list; where the other name lies, the file may
    // be anything of the system's.
    if (!folder && info.nNumberOfLinks != 1) {
        refuse(folder, path, u"it has more than one name (a hard link)");
        return false;
    }
    const SettingsDescriptor descriptor(item, SettingsDescriptor::Owner::system);
    // SetKernelObjectSecurity, not SetSecurityInfo: the latter would also walk through the
    // folder's items by name to pass inherited entries on.
    if (!SetKernelObjectSecurity(handle.get(),
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 descriptor.descriptor())) {
        refuse(folder, path, error_reason(u"cannot set its owner and access list", GetLastError()));
        return false;
    }
    return true;
}

}  // namespace

void bring_to_settings_rights(const std::u16string& folder,
                              const std::vector<std::u16string>& files) {
    const ThreadPrivileges privileges;
    // The folder first: once it is the system's, no user may put anything in place of a file.
    if (!bring_item(folder, SettingsDescriptor::Item::folder)) return;
    for (const std::u16string& file : files) bring_item(file, SettingsDescriptor::Item::file);
}

bool runs_as_local_system() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return ok && IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid);
}

}  // namespace zendra::platform::windows
