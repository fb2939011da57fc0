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

#include <winternl.h>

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

// Gives one item the system as owner and the settings' access list through its handle.
// SetKernelObjectSecurity, not SetSecurityInfo: the latter would also walk through the
// folder's items by name to pass inherited entries on. PROTECTED_DACL_SECURITY_INFORMATION
// says that nothing is inherited from above: the system takes that from this flag, not from
// the descriptor's control bits.
bool set_settings_security(HANDLE handle, SettingsDescriptor::Item item, DWORD& error) {
    const SettingsDescriptor descriptor(item, SettingsDescriptor::Owner::system);
    if (SetKernelObjectSecurity(handle,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                    PROTECTED_DACL_SECURITY_INFORMATION,
                                descriptor.descriptor()))
        return true;
    error = GetLastError();
    return false;
}

// Brings one file of the held folder to the system as owner and the settings' access list,
// through a handle opened on its name in that folder; a missing file is made with these
// rights at its next use.
void bring_file(HANDLE folder, const std::u16string& path) {
    DWORD error = 0;
    // Neither READ_CONTROL nor data access: only what the change needs. The file may be open
    // elsewhere in any way.
    const Handle handle =
        open_in_folder(folder, name_in_folder(path), FILE_READ_ATTRIBUTES | WRITE_DAC | WRITE_OWNER,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                       FILE_OPEN_FOR_BACKUP_INTENT, nullptr, error);
    if (!handle.valid()) {
        if (error != ERROR_FILE_NOT_FOUND)
            refuse_settings_file(path, error_reason(u"cannot open", error));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        refuse_settings_file(path, error_reason(u"cannot read its attributes", GetLastError()));
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refuse_settings_file(path, u"it is a link (a reparse point)");
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        refuse_settings_file(path, u"it is a folder");
        return;
    }
    // A second name shares the file's access list; where the other name lies, the file may
    // be anything of the system's.
    if (info.nNumberOfLinks != 1) {
        refuse_settings_file(path, u"it has more than one name (a hard link)");
        return;
    }
    if (!set_settings_security(handle.get(), SettingsDescriptor::Item::file, error))
        refuse_settings_file(path, error_reason(u"cannot set its owner and access list", error));
}

}  // namespace

std::u16string folder_of(const std::u16string& path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    if (separator == std::u16string::npos) return u".";
    // "C:\x.ini": the root itself, with its separator.
    if (separator == 0 || (separator == 2 && path[1] == u':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

std::u16string name_in_folder(const std::u16string& path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

bool Patience::again(DWORD error) const {
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return false;
    if (GetTickCount64() >= give_up_) return false;
    Sleep(2);
    return true;
}

HeldFolder hold_settings_folder(const std::u16string& folder, DWORD access,
                                const Patience& patience) {
    HeldFolder held;
    for (;;) {
        // FILE_LIST_DIRECTORY makes the share mode count against an open for DELETE, which a
        // rename needs; without it the system checks no sharing at all.
        held.handle = Handle(CreateFileW(
            w(folder),
            FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | access,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (held.handle.valid()) break;
        const DWORD code = GetLastError();
        if (patience.again(code)) continue;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            held.missing = true;
        else
            held.refusal = error_reason(u"cannot be opened", code);
        return held;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(held.handle.get(), &info))
        held.refusal = error_reason(u"cannot be examined", GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        held.refusal = u"is a link (a reparse point)";
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        held.refusal = u"is a file, not a folder";
    if (!held.refusal.empty()) held.handle.reset();
    return held;
}

Handle open_in_folder(HANDLE folder, const std::u16string& name, DWORD access, DWORD share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                      DWORD& error) {
    UNICODE_STRING object_name{};
    object_name.Buffer = const_cast<wchar_t*>(w(name));
    object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr,
                     FILE_ATTRIBUTE_NORMAL, share, disposition,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        error = RtlNtStatusToDosError(status);
        return Handle();
    }
    return Handle(handle);
}

void refuse_settings_folder(const std::u16string& folder, std::u16string_view reason) {
    report_profile_refusal(u"Settings folder \"" + folder + u"\" refused: " +
                           std::u16string(reason));
}

std::u16string error_reason(std::u16string_view what, DWORD code) {
    return std::u16string(what) + u": " + system_error_text(static_cast<int>(code));
}

// The folder is held, without delete sharing, until every file is done: nobody can put
// another folder in its place between the steps. A user who holds it open for DELETE makes
// the open fail, and the folder is left as it is (reported), its files too.
bool bring_to_settings_rights(const std::u16string& folder,
                              const std::vector<std::u16string>& files) {
    const ThreadPrivileges privileges;
    HeldFolder held = hold_settings_folder(folder, WRITE_DAC | WRITE_OWNER, Patience());
    if (!held.handle.valid()) {
        // A missing folder is made with these rights at its next use.
        if (!held.missing) refuse_settings_folder(folder, u"it " + held.refusal);
        return false;
    }
    // The folder first: once it is the system's, no user may put anything in place of a file.
    DWORD error = 0;
    if (!set_settings_security(held.handle.get(), SettingsDescriptor::Item::folder, error)) {
        refuse_settings_folder(folder,
                               error_reason(u"cannot set its owner and access list", error));
        return false;
    }
    for (const std::u16string& file : files) bring_file(held.handle.get(), file);
    return true;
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
