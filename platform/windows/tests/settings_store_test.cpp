// The settings files on Windows as a local user could turn them against the service, and as
// the service and the tool write them at the same moment: nothing is read or written
// through a link, no write loses another's, a write that cannot complete leaves the file as
// it was, and the access rights that the creating calls give (wine keeps no access list on
// its files, so the descriptors are checked as values).
#include <windows.h>

#include <sddl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/iniUnit.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "platform/data_folder.h"
#include "platform/profile.h"
#include "platform/windows/settings_rights.h"
#include "tests/fakes/test_files.h"

namespace zendra::platform::windows {
namespace {

namespace fs = std::filesystem;
using ::zendra::testing::read_file;
using ::zendra::testing::TempDir;
using ::zendra::testing::write_file;

// What the profile functions report as refused, while the object lives.
class RefusalLog {
public:
    RefusalLog() {
        set_profile_refusal_log([this](std::u16string_view message) {
            const std::lock_guard lock(mutex_);
            messages_.push_back(utf16_to_utf8(std::u16string(message)));
        });
    }
    ~RefusalLog() { set_profile_refusal_log(nullptr); }
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    std::string all() const {
        const std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& message : messages_) text += message + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// ---- the access rights ----

std::string sddl(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts) {
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts,
                                                              &text, nullptr))
        return "(no text: error " + std::to_string(GetLastError()) + ")";
    const std::string result = utf16_to_utf8(std::u16string(reinterpret_cast<char16_t*>(text)));
    LocalFree(text);
    return result;
}

// SY the system, BA Administrators, BU Users, OW the owner's rights. Folder, for users:
// 0x1200a9 = list, traverse, read attributes and extended attributes, read the descriptor,
// synchronize; for the owner: 0x2 = add a file. File, for users: 0x12019f = generic read and
// generic write (data, attributes and extended attributes, read the descriptor, synchronize);
// for the owner: RC, read the descriptor. "P": protected, nothing inherited.
TEST(SettingsRights, DescriptorsInTheirTextForm) {
    const SettingsDescriptor system_folder(SettingsDescriptor::Item::folder,
                                           SettingsDescriptor::Owner::system);
    const SettingsDescriptor system_file(SettingsDescriptor::Item::file,
                                         SettingsDescriptor::Owner::system);
    struct Case {
        const char* what;
        PSECURITY_DESCRIPTOR descriptor;
        std::string text;
    };
    const Case cases[] = {
        {"new folder", new_folder_descriptor().descriptor(),
         "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)(A;;DC;;;OW)"},
        {"new file", new_file_descriptor().descriptor(),
         "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;BU)(A;;RC;;;OW)"},
        {"folder brought to the system", system_folder.descriptor(),
         "O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)(A;;DC;;;OW)"},
        {"file brought to the system", system_file.descriptor(),
         "O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;BU)(A;;RC;;;OW)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sddl(c.descriptor, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                         DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION),
                  c.text)
            << c.what;
    }
}

// Every right that would let a user put something else in place of a settings file, or the
// folder, or give themselves such a right, is missing from every entry but the system's and
// Administrators', whatever the owner: the table says why each one matters.
TEST(SettingsRights, NoEntryButTheSystemsAndAdministratorsGivesAWayToReplaceAnItem) {
    struct Forbidden {
        DWORD right;
        bool on_folder;  // the same bit means something else on a file
        bool on_file;
        const char* why;
    };
    const Forbidden forbidden[] = {
        {FILE_ADD_SUBDIRECTORY, true, false, "a folder or junction under a settings file's name"},
        {FILE_DELETE_CHILD, true, true, "any item of the folder deleted or renamed"},
        {FILE_WRITE_ATTRIBUTES, true, false, "the folder's attributes set"},
        {FILE_WRITE_EA, true, false, "the folder's extended attributes written"},
        {DELETE, true, true, "the item deleted or renamed"},
        {WRITE_DAC, true, true, "the access list changed"},
        {WRITE_OWNER, true, true, "ownership taken"},
    };
    const DWORD users_may_not_add = FILE_ADD_FILE;  // only the owner's entry of the folder

    const std::vector<unsigned char> users = [] {
        std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(sid.size());
        CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid.data(), &size);
        return sid;
    }();
    for (const auto* descriptor : {&new_folder_descriptor(), &new_file_descriptor()}) {
        const bool folder = descriptor == &new_folder_descriptor();
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor->descriptor(), &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";

        BOOL present = FALSE, defaulted = FALSE;
        ACL* acl = nullptr;
        ASSERT_TRUE(
            GetSecurityDescriptorDacl(descriptor->descriptor(), &present, &acl, &defaulted));
        ASSERT_TRUE(present && acl);
        DWORD users_rights = 0;
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            void* entry = nullptr;
            ASSERT_TRUE(GetAce(acl, i, &entry));
            const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(ace->Header.AceFlags, 0) << "no entry is inherited by the folder's items";
            PSID sid = const_cast<DWORD*>(&ace->SidStart);
            if (IsWellKnownSid(sid, WinLocalSystemSid) ||
                IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
                continue;
            for (const Forbidden& f : forbidden) {
                if (folder ? !f.on_folder : !f.on_file) continue;
                EXPECT_EQ(ace->Mask & f.right, 0u) << (folder ? "folder: " : "file: ") << f.why;
            }
            if (EqualSid(sid, const_cast<unsigned char*>(users.data()))) users_rights = ace->Mask;
        }
        if (folder) {
            EXPECT_EQ(users_rights & users_may_not_add, 0u) << "users create no file";
            EXPECT_EQ(users_rights & (FILE_LIST_DIRECTORY | FILE_TRAVERSE),
                      DWORD{FILE_LIST_DIRECTORY | FILE_TRAVERSE});
        } else {
            // The system's own profile functions open a file for GENERIC_WRITE.
            EXPECT_EQ(users_rights & (FILE_GENERIC_READ | FILE_GENERIC_WRITE),
                      DWORD{FILE_GENERIC_READ | FILE_GENERIC_WRITE});
        }
    }
}

// ---- links ----

class SettingsFileTest : public ::testing::Test {
protected:
    SettingsFileTest() { fs::create_directory(folder()); }

    fs::path folder() const { return dir_ / "zendra"; }
    fs::path nets() const { return folder() / "nets.ini"; }
    std::u16string nets16() const { return nets().u16string(); }

    TempDir dir_;
    RefusalLog refusals_;
};

// Every call on the file, and what it must give for a file it may not use.
void expect_refused_by_every_call(const std::u16string& file, const std::string& what) {
    EXPECT_EQ(profile_read_string(file, u"s", u"k", u"default"), u"default") << what;
    EXPECT_TRUE(profile_section_keys(file, u"s").empty()) << what;
    EXPECT_TRUE(profile_section_names(file).empty()) << what;
    EXPECT_FALSE(profile_write_string(file, u"s", u"k", u"written")) << what;
    EXPECT_FALSE(profile_write_strings(file, u"s", {{u"k", u"written"}, {u"m", u"1"}})) << what;
    { const ProfileLock lock(file); }
}

const std::string outside_content = "[s]\r\nk=secret\r\n";

TEST_F(SettingsFileTest, AFileWithASecondNameIsNeitherReadNorWrittenThrough) {
    write_file(dir_ / "outside.ini", outside_content);
    ASSERT_TRUE(CreateHardLinkW(w(nets16()), w((dir_ / "outside.ini").u16string()), nullptr))
        << GetLastError();

    expect_refused_by_every_call(nets16(), "hard link");
    EXPECT_EQ(read_file(dir_ / "outside.ini"), outside_content);
    EXPECT_NE(refusals_.all().find("nets.ini\" refused: it has more than one name"),
              std::string::npos)
        << refusals_.all();

    // The same through the settings store, as the service's connect attempt writes.
    ::zendra::testing::set_environment("ZENDRA_COMMON_APPDATA", dir_.path16());
    EXPECT_THROW(write_net(u"home", netset{}), Exception);
    EXPECT_EQ(read_file(dir_ / "outside.ini"), outside_content);
}

// A mount point (a junction) or a symbolic link, where wine can make one.
bool make_junction(const fs::path& at, const fs::path& target) {
    if (!CreateDirectoryW(w(at.u16string()), nullptr)) return false;
    HANDLE dir = CreateFileW(w(at.u16string()), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return false;
    const std::u16string substitute = u"\\??\\" + target.u16string();
    const auto bytes = static_cast<WORD>(substitute.size() * 2);
    // Tag, data length, reserved; the names' offsets and lengths; the substitute name and an
    // empty printed name, each with its terminating NUL.
    std::vector<unsigned char> buffer(8 + 8 + bytes + 2 + 2, 0);
    auto put16 = [&](std::size_t at, WORD value) { memcpy(&buffer[at], &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, 4);
    put16(4, static_cast<WORD>(buffer.size() - 8));
    put16(8, 0);
    put16(10, bytes);
    put16(12, static_cast<WORD>(bytes + 2));
    put16(14, 0);
    memcpy(&buffer[16], substitute.data(), bytes);
    DWORD returned = 0;
    const bool made =
        DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(dir);
    return made;
}

bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(w(path.u16string()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(SettingsFileTest, AReparsePointFolderOrFileIsRefused) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    write_file(elsewhere / "nets.ini", outside_content);
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"junction as the folder",
         [&] {
             fs::remove(folder());
             return make_junction(folder(), elsewhere) && is_reparse_point(folder());
         },
         "its folder is a link"},
        {"symbolic link as the file",
         [&] {
             return CreateSymbolicLinkW(w(nets16()), w((elsewhere / "nets.ini").u16string()), 0) &&
                    is_reparse_point(nets());
         },
         "it is a link"},
    };
    int made = 0;
    for (const Case& c : cases) {
        fs::remove(folder());
        fs::create_directory(folder());
        if (!c.make()) continue;
        ++made;
        expect_refused_by_every_call(nets16(), c.what);
        EXPECT_NE(refusals_.all().find(c.reason), std::string::npos) << refusals_.all();
        EXPECT_EQ(read_file(elsewhere / "nets.ini"), outside_content) << c.what;
        // The settings store's first use makes the missing files by name: none may land
        // where a folder that is a link leads.
        if (is_reparse_point(folder())) {
            EXPECT_NE(create_empty_file((folder() / "setting.ini").u16string()), 0) << c.what;
            EXPECT_FALSE(fs::exists(elsewhere / "setting.ini")) << c.what;
        }
    }
    if (made == 0) GTEST_SKIP() << "wine made neither a junction nor a symbolic link";
}

// The service's repair of a folder that a user made first: a file with a second name is
// reported and left as it is; the others keep what they hold. (Whether the owner and the
// access list were set, wine does not keep.)
TEST_F(SettingsFileTest, TheRepairLeavesAFileWithASecondNameAsItIsAndKeepsContents) {
    write_file(dir_ / "outside.ini", outside_content);
    ASSERT_TRUE(CreateHardLinkW(w(nets16()), w((dir_ / "outside.ini").u16string()), nullptr));
    write_file(folder() / "setting.ini", "[common]\r\ncurrentnet=home\r\n");

    bring_to_settings_rights(folder().u16string(),
                             {(folder() / "setting.ini").u16string(), nets16()});
    EXPECT_NE(refusals_.all().find("nets.ini\" refused: it has more than one name"),
              std::string::npos)
        << refusals_.all();
    EXPECT_EQ(refusals_.all().find("setting.ini"), std::string::npos) << refusals_.all();
    EXPECT_EQ(read_file(folder() / "setting.ini"), "[common]\r\ncurrentnet=home\r\n");
    EXPECT_EQ(read_file(dir_ / "outside.ini"), outside_content);
}

// The repair holds the folder so that nobody can rename it between its steps: while a user
// holds it open for DELETE (a rename to come), the repair leaves it alone and says so.
TEST_F(SettingsFileTest, TheRepairLeavesAFolderOpenForDeleteAndSaysSo) {
    write_file(nets(), "[s]\r\nk=v\r\n");
    HANDLE renamer = CreateFileW(w(folder().u16string()), DELETE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(renamer, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_FALSE(bring_to_settings_rights(folder().u16string(), {nets16()}));
    CloseHandle(renamer);
    EXPECT_TRUE(bring_to_settings_rights(folder().u16string(), {nets16()})) << refusals_.all();
    EXPECT_NE(refusals_.all().find("Settings folder \"" + folder().string() +
                                   "\" refused: it cannot be opened"),
              std::string::npos)
        << refusals_.all();
    EXPECT_EQ(read_file(nets()), "[s]\r\nk=v\r\n");
}

// ---- what is read and written ----

// Size and encoding: a file grown on purpose must not take the program's memory; a UTF-16
// file, which no version wrote, is not garbled by a write.
TEST_F(SettingsFileTest, FilesOfNoSettingsSizeOrEncodingAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::string large = "[s]\r\nk=v\r\n";
    large.resize((1 << 20) + 1, ';');
    const Case cases[] = {
        {"1 MiB and a byte", large, "larger than 1 MiB"},
        {"UTF-16 little-endian", std::string("\xFF\xFE[\0s\0]\0", 8), "UTF-16"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0[\0s\0]", 8), "UTF-16"},
    };
    for (const Case& c : cases) {
        write_file(nets(), c.bytes);
        expect_refused_by_every_call(nets16(), c.what);
        EXPECT_EQ(read_file(nets()), c.bytes) << c.what;
        EXPECT_NE(refusals_.all().find(c.reason), std::string::npos) << refusals_.all();
    }
    large.resize(1 << 20);
    write_file(nets(), large);
    EXPECT_EQ(profile_read_string(nets16(), u"s", u"k", u""), u"v") << "1 MiB";
}

// The bytes a write leaves, in place: a file grown, one cut shorter, and the encoding each
// file already has (the ANSI code page, 1252 here, unless a UTF-8 byte-order mark says
// otherwise).
TEST_F(SettingsFileTest, WritesInPlaceLeaveExactlyTheNewBytes) {
    struct Case {
        const char* what;
        std::string before;
        std::u16string key, value;
        std::string after;
    };
    const Case cases[] = {
        {"missing file", "", u"k", u"v", "[s]\r\nk=v\r\n"},
        {"grown", "[s]\r\nk=1\r\n[t]\r\nx=2\r\n", u"k", u"longer",
         "[s]\r\nk=longer\r\n[t]\r\nx=2\r\n"},
        {"cut shorter", "[s]\r\nk=a long value\r\n[t]\r\nx=2\r\n", u"k", u"v",
         "[s]\r\nk=v\r\n[t]\r\nx=2\r\n"},
        {"ANSI code page", "", u"k", u"\u00e9", "[s]\r\nk=\xE9\r\n"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\r\nk=1\r\n", u"k", u"\u00e9\u7f51",
         "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\xE7\xBD\x91\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(nets());
        if (!c.before.empty()) write_file(nets(), c.before);
        ASSERT_TRUE(profile_write_string(nets16(), u"s", c.key, c.value)) << c.what << "\n"
                                                                          << refusals_.all();
        EXPECT_EQ(read_file(nets()), c.after) << c.what;
        EXPECT_EQ(profile_read_string(nets16(), u"s", c.key, u""), c.value) << c.what;
    }
    EXPECT_EQ(refusals_.all(), "");
}

// A program that has the file mapped into its memory keeps the system from cutting it: a
// write that makes it shorter still succeeds, and what the file holds beyond the new content
// reads as nothing, here and at the next write.
TEST_F(SettingsFileTest, AShorterWriteToAMappedFileLeavesNoOldTailToRead) {
    const std::string before = "[s]\r\nk=a long value\r\nx=y\r\n[t]\r\nz=1\r\n";
    write_file(nets(), before);
    HANDLE file = CreateFileW(w(nets16()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);

    EXPECT_TRUE(profile_write_string(nets16(), u"s", u"k", u"v")) << refusals_.all();
    EXPECT_TRUE(profile_write_string(nets16(), u"t", u"z", u"2")) << refusals_.all();
    EXPECT_EQ(profile_section_names(nets16()), (std::vector<std::u16string>{u"s", u"t"}));
    EXPECT_EQ(profile_section_keys(nets16(), u"s"), (std::vector<std::u16string>{u"k", u"x"}));
    EXPECT_EQ(profile_section_keys(nets16(), u"t"), (std::vector<std::u16string>{u"z"}));
    EXPECT_EQ(profile_read_string(nets16(), u"s", u"k", u""), u"v");
    EXPECT_EQ(profile_read_string(nets16(), u"t", u"z", u""), u"2");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    const std::string expected = "[s]\r\nk=v\r\nx=y\r\n[t]\r\nz=2\r\n";
    const std::string after = read_file(nets());
    EXPECT_EQ(after.substr(0, expected.size()), expected);
    EXPECT_EQ(after.find_first_not_of('\n', expected.size()), std::string::npos) << after;
}

TEST_F(SettingsFileTest, AReadCreatesNothingAndAWriteToAMissingFolderFails) {
    EXPECT_EQ(profile_read_string(nets16(), u"s", u"k", u"d"), u"d");
    EXPECT_FALSE(fs::exists(nets()));
    const std::u16string lost = (dir_ / "no-folder" / "nets.ini").u16string();
    EXPECT_EQ(profile_read_string(lost, u"s", u"k", u"d"), u"d");
    EXPECT_FALSE(profile_write_string(lost, u"s", u"k", u"v"));
    EXPECT_EQ(refusals_.all(), "") << "nothing refused: only missing";
}

// ---- two writers at once ----

fs::path writer_program() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path() / "settings_writer.exe";
}

// A manual-reset event of a name of its own, which the writers wait for.
class StartSignal {
public:
    explicit StartSignal(const std::string& role)
        : name_(u"zendra-settings-" + utf8_to_utf16(role) + u"-" +
                utf8_to_utf16(std::to_string(GetCurrentProcessId()))),
          event_(CreateEventW(nullptr, TRUE, FALSE, w(name_))) {}
    ~StartSignal() { CloseHandle(event_); }
    StartSignal(const StartSignal&) = delete;
    StartSignal& operator=(const StartSignal&) = delete;
    const std::u16string& name() const { return name_; }
    void set() const { SetEvent(event_); }
    bool wait(DWORD ms) const { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }

private:
    std::u16string name_;
    HANDLE event_;
};

class Writer {
public:
    explicit Writer(const std::u16string& arguments) {
        std::u16string line = u"\"" + writer_program().u16string() + u"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                           FALSE, 0, nullptr, nullptr, &startup, &info_))
            CloseHandle(info_.hThread);
    }
    ~Writer() {
        if (!info_.hProcess) return;
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(info_.hProcess, 3);
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hProcess);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    bool ended() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }
    // The exit code, once it has ended (within a generous limit), or -1.
    int exit_code() const {
        if (WaitForSingleObject(info_.hProcess, 120'000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION info_{};
};

std::u16string arguments(std::initializer_list<std::u16string> parts) {
    std::u16string line;
    for (const std::u16string& part : parts) line += u"\"" + part + u"\" ";
    return line;
}

// The tool records networks while the service writes others: every record arrives whole,
// none is lost, and a reader meanwhile never sees a record in part.
TEST_F(SettingsFileTest, TwoProgramsWritingRecordsAtOnceLoseNothingAndShowNoHalfRecord) {
    constexpr int records = 40;
    const StartSignal go("records");
    Writer first(arguments({u"records", nets16(), go.name(), u"a", to_u16(records)}));
    Writer second(arguments({u"records", nets16(), go.name(), u"b", to_u16(records)}));
    ASSERT_TRUE(first.started() && second.started());
    go.set();

    int looks = 0;
    while (!first.ended() || !second.ended()) {
        for (const std::u16string& name : profile_section_names(nets16())) {
            const std::size_t keys = profile_section_keys(nets16(), name).size();
            ASSERT_EQ(keys, 10u) << "record " << utf16_to_utf8(name) << " seen in part";
        }
        ++looks;
    }
    EXPECT_EQ(first.exit_code(), 0) << "a write failed";
    EXPECT_EQ(second.exit_code(), 0) << "a write failed";

    const std::vector<std::u16string> names = profile_section_names(nets16());
    EXPECT_EQ(names.size(), 2u * records) << "looked " << looks << " times meanwhile";
    for (const char16_t* prefix : {u"a", u"b"}) {
        for (int i = 0; i < records; ++i) {
            const std::u16string section = prefix + to_u16(static_cast<std::int32_t>(i));
            EXPECT_EQ(profile_section_keys(nets16(), section).size(), 10u)
                << utf16_to_utf8(section);
            EXPECT_EQ(profile_read_string(nets16(), section, u"k9", u""), section);
        }
    }
    EXPECT_EQ(refusals_.all(), "");
}

// A read-change-write under the file's lock, as the connect attempt and the MAC write-back
// make theirs: with two programs, or two threads of one, no change undoes another's.
TEST_F(SettingsFileTest, ReadChangeWritesUnderTheLockLoseNoChange) {
    constexpr int each = 150;
    const StartSignal go("count");
    Writer other(arguments({u"count", nets16(), go.name(), to_u16(each)}));
    ASSERT_TRUE(other.started());
    auto count = [this] {
        for (int i = 0; i < each; ++i) {
            const ProfileLock lock(nets16());
            const std::u16string n = profile_read_string(nets16(), u"counter", u"n", u"0");
            ASSERT_TRUE(profile_write_string(nets16(), u"counter", u"n",
                                             to_u16(std::stoi(utf16_to_utf8(n)) + 1)))
                << refusals_.all();
        }
    };
    go.set();
    std::thread second_thread(count);
    count();
    second_thread.join();
    EXPECT_EQ(other.exit_code(), 0);
    EXPECT_EQ(profile_read_string(nets16(), u"counter", u"n", u""), to_u16(3 * each))
        << refusals_.all();
}

// Every user may take the lock: one who never lets go delays a write, but does not stop it.
TEST_F(SettingsFileTest, ALockNeverGivenBackDoesNotStopTheWrite) {
    const StartSignal go("hold-go");
    const StartSignal held("hold-held");
    Writer holder(arguments({u"hold", nets16(), go.name(), held.name()}));
    ASSERT_TRUE(holder.started());
    go.set();
    ASSERT_TRUE(held.wait(60'000));

    auto write = std::async(std::launch::async,
                            [this] { return profile_write_string(nets16(), u"s", u"k", u"v"); });
    ASSERT_EQ(write.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "still waiting for the lock";
    EXPECT_TRUE(write.get());
    EXPECT_EQ(read_file(nets()), "[s]\r\nk=v\r\n");
    EXPECT_NE(refusals_.all().find("lock was not given back"), std::string::npos)
        << refusals_.all();

    // The file is not waited for again a moment later: the next calls go on at once (a
    // wait would report the lock again).
    EXPECT_TRUE(profile_write_string(nets16(), u"s", u"k", u"w"));
    EXPECT_EQ(profile_read_string(nets16(), u"s", u"k", u""), u"w");
    const std::string log = refusals_.all();
    EXPECT_EQ(log.find("lock was not given back"), log.rfind("lock was not given back")) << log;
}

// A virus scanner or an indexer may open a settings file for a moment without sharing it, or
// lock its content: a call made meanwhile waits for it rather than read no settings or fail.
TEST_F(SettingsFileTest, AFileHeldAMomentByAnotherProgramIsWaitedFor) {
    struct Case {
        const char* what;
        std::function<HANDLE()> hold;
        bool write;
    };
    auto open_unshared = [this] {
        return CreateFileW(w(nets16()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    auto lock_content = [this] {
        HANDLE file = CreateFileW(w(nets16()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED at{};
        if (file != INVALID_HANDLE_VALUE &&
            !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1000, 0, &at)) {
            CloseHandle(file);
            return INVALID_HANDLE_VALUE;
        }
        return file;
    };
    const Case cases[] = {
        {"opened without sharing, read", open_unshared, false},
        {"opened without sharing, written", open_unshared, true},
        {"content locked, read", lock_content, false},
    };
    for (const Case& c : cases) {
        write_file(nets(), "[s]\r\nk=v\r\n");
        HANDLE held = c.hold();
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what << ": " << GetLastError();
        auto call = std::async(std::launch::async, [&] {
            return c.write ? (profile_write_string(nets16(), u"s", u"k", u"w") ? u"w" : u"failed")
                           : profile_read_string(nets16(), u"s", u"k", u"default");
        });
        // A moment for the call to meet the holder (no wait at all passes too: the call then
        // finds the file free).
        Sleep(200);
        CloseHandle(held);
        EXPECT_EQ(utf16_to_utf8(call.get()), c.write ? "w" : "v") << c.what << "\n"
                                                                  << refusals_.all();
    }
    EXPECT_EQ(refusals_.all(), "");
}

// ---- a full disk ----

// Runs where with-full-disk.sh has mounted a small file system of the test's own and named
// it: a write that would grow the file past the space left fails and leaves the file as it
// was.
TEST(SettingsFullDisk, AWriteThatCannotCompleteLeavesTheFileAsItWas) {
    const char* mounted = std::getenv("ZENDRA_TEST_FULL_DISK");
    if (!mounted) GTEST_SKIP() << "no small file system (with-full-disk.sh)";
    const fs::path folder = fs::path(utf8_to_utf16(mounted));
    const fs::path nets = folder / "nets.ini";
    std::string before;
    for (int i = 0; i < 20; ++i) {
        before += "[net" + std::to_string(i) + "]\r\nnetip=" + std::to_string(i) +
                  "\r\npasswd=0123456789abcdef0123456789abcdef\r\n";
    }
    write_file(nets, before);
    // The rest of the space taken.
    {
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    RefusalLog refusals;
    EXPECT_FALSE(
        profile_write_string(nets.u16string(), u"net0", u"mac", std::u16string(16384, u'm')));
    EXPECT_EQ(read_file(nets), before);
    EXPECT_EQ(profile_read_string(nets.u16string(), u"net19", u"passwd", u""),
              u"0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace zendra::platform::windows
