// The Linux INI layer's own promises beyond what Windows shows: the exact bytes it writes,
// UTF-8 whatever the locale, access modes kept, and files left whole by a writer that dies.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "common/errors.h"
#include "common/iniUnit.h"
#include "common/tests/test_environment.h"
#include "platform/data_folder.h"
#include "tests/fakes/eventually.h"

namespace zendra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LinuxProfileTest : public ::testing::Test {
protected:
    LinuxProfileTest() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("zendra-profile-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    ~LinuxProfileTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::u16string path() const { return (dir_ / "test.ini").u16string(); }

    void put(const std::string& bytes) const {
        std::ofstream(dir_ / "test.ini", std::ios::binary) << bytes;
    }

    std::string bytes() const { return file_bytes(dir_ / "test.ini"); }

    fs::path dir_;
};

TEST_F(LinuxProfileTest, WritesKeepTheFileAndChangeOnlyWhatTheyMust) {
    struct Case {
        const char* what;
        std::string before;
        std::u16string section, key, value;
        std::string after;
    };
    const Case cases[] = {
        {"missing file", "", u"s", u"k", u"v", "[s]\r\nk=v\r\n"},
        {"value replaced in place, stored spelling and blanks kept",
         "; note\r\n[Sec]\r\n Key = old \r\nnext=1\r\n", u"sec", u"KEY", u"new",
         "; note\r\n[Sec]\r\n Key = new \r\nnext=1\r\n"},
        {"empty value filled in", "[a]\r\nx=\r\ny =\r\n", u"a", u"y", u"2",
         "[a]\r\nx=\r\ny =2\r\n"},
        {"quotes belong to the value replaced", "[a]\r\nx= \"o l d\" \r\n", u"a", u"x", u"new",
         "[a]\r\nx= new \r\n"},
        {"key added after the section's last line, before blank lines",
         "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", u"a", u"z", u"3",
         "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
        {"section added at the end", "[a]\r\nx=1\r\n", u"b", u"y", u"2",
         "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
        {"last line without line end", "[a]\r\nx=1", u"a", u"y", u"2", "[a]\r\nx=1\r\ny=2\r\n"},
        {"LF lines stay LF", "[a]\nx=1\n", u"a", u"x", u"2", "[a]\nx=2\n"},
        {"an added line ends in CR LF whatever the others", "[a]\nx=1\n[b]\n", u"a", u"y", u"2",
         "[a]\nx=1\ny=2\r\n[b]\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", u"s", u"k", u"v", "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
        {"a UTF-8 byte-order mark stays", "\xEF\xBB\xBF[a]\r\nx=1\r\n", u"A", u"x", u"2",
         "\xEF\xBB\xBF[a]\r\nx=2\r\n"},
        {"Chinese as UTF-8", "", u"网络", u"mac", u"中",
         "[\xE7\xBD\x91\xE7\xBB\x9C]\r\nmac=\xE4\xB8\xAD\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "test.ini");
        if (!c.before.empty()) put(c.before);
        ASSERT_TRUE(profile_write_string(path(), c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(bytes(), c.after) << c.what;
    }
}

// Bytes that are no UTF-8: a section that a Windows computer wrote in its code page (GBK
// here) and plain garbage. A write changes the bytes of its own value, or adds its lines,
// and leaves every other byte as it was.
const std::string gbk_section =
    "[\xCE\xD2\xB5\xC4\xCD\xF8\xC2\xE7]\r\n"  // [我的网络]
    "isnew=1\r\nmac=\xCD\xF8\xBF\xA8\r\n";    // mac=网卡
const std::string stray_bytes = "\xFF\xFE\x80garbage=\xC0\xAF\x00\x01\r\n"s;

TEST_F(LinuxProfileTest, AWriteLeavesBytesThatAreNoUtf8AsTheyWere) {
    struct Case {
        const char* what;
        std::string head, changed, tail;  // the file before: head + changed + tail
        std::u16string section, key, value;
        std::string now;  // the file after: head + now + tail
    };
    const Case cases[] = {
        {"value before a GBK section", "[a]\r\nx=", "1", "\r\n" + gbk_section + stray_bytes, u"a",
         u"x", u"2", "2"},
        {"value after a GBK section and stray bytes", gbk_section + stray_bytes + "[a]\r\nx=", "1",
         "\r\n", u"A", u"x", u"网", "\xE7\xBD\x91"},
        {"value that is no UTF-8 itself", "[a]\r\nmac=", "\xCD\xF8\xBF\xA8", "\r\n" + gbk_section,
         u"a", u"mac", u"v", "v"},
        {"key added to a section that holds stray bytes", "[a]\r\n" + stray_bytes, "", gbk_section,
         u"a", u"k", u"v", "k=v\r\n"},
        {"section added after a GBK section without a last line end", gbk_section + "x=\xCD", "",
         "", u"b", u"k", u"v", "\r\n[b]\r\nk=v\r\n"},
        {"NUL bytes stay", "\0[a]\0\r\n[a]\r\nx="s, "1", "\r\n\0\0\r\n"s, u"a", u"x", u"2", "2"},
    };
    for (const Case& c : cases) {
        put(c.head + c.changed + c.tail);
        ASSERT_TRUE(profile_write_string(path(), c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(bytes(), c.head + c.now + c.tail) << c.what;
    }
}

// The tool clears "isnew" in every section it lists, a GBK one included: the name it gets
// back (U+FFFD in place of what is no UTF-8) leads to that same section, and only the
// value changes.
TEST_F(LinuxProfileTest, ASectionNamedInAnotherEncodingIsFoundAgainByItsListedName) {
    const std::string before = "[home]\r\nisnew=1\r\n" + gbk_section + stray_bytes;
    put(before);
    const std::vector<std::u16string> names = profile_section_names(path());
    ASSERT_EQ(names.size(), 2u);
    for (const std::u16string& name : names)
        ASSERT_TRUE(profile_write_string(path(), name, u"isnew", u"0"));

    std::string after = before;
    after.replace(after.find("isnew=1"), 7, "isnew=0");
    after.replace(after.find("isnew=1"), 7, "isnew=0");
    EXPECT_EQ(bytes(), after);
    EXPECT_EQ(profile_read_string(path(), names[1], u"isnew", u""), u"0");
}

// What the connect attempt and the MAC write-back do to such a "nets.ini": their own
// section comes out as on a clean file, and the bytes around it stay.
TEST_F(LinuxProfileTest, WriteNetKeepsTheOtherSectionsOfNetsIniByteForByte) {
    testing::set_environment("ZENDRA_COMMON_APPDATA", dir_.u16string());
    const fs::path nets = fs::path(nets_ini_path());
    netset record;
    record.passwd = u"0123456789abcdef0123456789abcdef";
    write_net(u"games", record);
    const std::string clean = file_bytes(nets);
    record.mac = u"26:5F:6D:A2:70:A2";
    record.connecttime = encode_date_time({2024, 2, 29, 13, 45, 7, 0});
    write_net(u"games", record);
    const std::string clean_after = file_bytes(nets);

    std::ofstream(nets, std::ios::binary | std::ios::trunc)
        << gbk_section << clean << stray_bytes << gbk_section;
    write_net(u"games", record);
    EXPECT_EQ(file_bytes(nets), gbk_section + clean_after + stray_bytes + gbk_section);
}

TEST_F(LinuxProfileTest, ReadsUtf8WhateverTheLocaleAndDropsTheByteOrderMark) {
    put("\xEF\xBB\xBF[\xE7\xBD\x91\xE7\xBB\x9C]\r\nmac=\xE4\xB8\xAD\r\n");
    EXPECT_EQ(profile_section_names(path()), std::vector<std::u16string>{u"网络"});
    EXPECT_EQ(profile_read_string(path(), u"网络", u"MAC", u""), u"中");
}

TEST_F(LinuxProfileTest, AWriteKeepsTheAccessModeOfTheFile) {
    put("[a]\r\nx=1\r\n");
    fs::permissions(dir_ / "test.ini", fs::perms(0666));
    ASSERT_TRUE(profile_write_string(path(), u"a", u"x", u"2"));
    EXPECT_EQ(fs::status(dir_ / "test.ini").permissions(), fs::perms(0666));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no file left behind";
}

// A writer killed at any moment leaves either the old file or the new one, never a part.
TEST_F(LinuxProfileTest, AWriterKilledMidWriteLeavesTheFileWhole) {
    constexpr int sections = 4000;
    std::string content;
    for (int i = 0; i < sections; ++i)
        content +=
            "[net" + std::to_string(i) + "]\r\nisnew=1\r\npasswd=" + std::string(64, 'p') + "\r\n";
    put(content);

    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                profile_write_string(path(), u"net0", u"isnew", i % 2 ? u"1" : u"0");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const std::vector<std::u16string> names = profile_section_names(path());
        ASSERT_EQ(names.size(), static_cast<std::size_t>(sections)) << "round " << round;
        EXPECT_EQ(profile_read_string(path(), u"net" + std::u16string(u"3999"), u"passwd", u""),
                  std::u16string(64, u'p'));
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename() != "test.ini")
                fs::remove(entry.path());  // the dead writer's new file
        }
    }
}

// The service and the tool may write the same file at the same moment: each single write
// must keep what the other has just written, as a key of another section or of its own.
TEST_F(LinuxProfileTest, SimultaneousWritersFromSeveralProgramsLoseNoKey) {
    constexpr int writers = 4;
    constexpr int keys_each = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int k = 0; k < keys_each; ++k) {
                const std::string name = "w" + std::to_string(w) + "k" + std::to_string(k);
                const std::u16string key(name.begin(), name.end());
                ok = profile_write_string(path(), k % 2 ? u"odd" : u"even", key, u"1") && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write was refused";
    }
    EXPECT_EQ(
        profile_section_keys(path(), u"even").size() + profile_section_keys(path(), u"odd").size(),
        static_cast<std::size_t>(writers * keys_each));
}

// The number of times a file of that name in the folder is replaced by a rename while
// `act` runs. Creations are watched too: the system merges an event with the one queued
// just before it when the two are alike, and each replacement creates its new file first.
int replacements_during(const fs::path& folder, const std::string& name,
                        const std::function<void()>& act) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        if (watch >= 0) ::close(watch);
        return -1;
    }
    act();
    int count = 0;
    alignas(inotify_event) char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) ++count;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    return count;
}

// A connect attempt and the MAC write-back each write a whole section: one replacement of
// the file (with its flush to disk), not one per key.
TEST_F(LinuxProfileTest, ASectionIsWrittenInOneReplacementOfTheFile) {
    testing::set_environment("ZENDRA_COMMON_APPDATA", dir_.u16string());
    const fs::path data = fs::path(get_data_dir());
    std::ofstream(data / "nets.ini", std::ios::binary)
        << "[other]\r\nnetip=1\r\n[home]\r\nmac=old\r\n";
    netset record;
    record.passwd = u"0123456789abcdef0123456789abcdef";
    EXPECT_EQ(replacements_during(data, "nets.ini", [&] { write_net(u"home", record); }), 1);
    netset back;
    ASSERT_TRUE(read_net(u"home", back));
    EXPECT_EQ(back, record);

    EXPECT_EQ(
        replacements_during(dir_, "test.ini",
                            [&] {
                                ASSERT_TRUE(profile_write_strings(
                                    path(), u"s", {{u"a", u"1"}, {u"b", u"2"}, {u"A", u"3"}}));
                            }),
        1);
    EXPECT_EQ(bytes(), "[s]\r\na=3\r\nb=2\r\n");
}

// Folders and files that get_data_dir creates are open to every user, whatever the umask,
// so that the service (root) and the users' tools can all write them: the rights are given
// in the creating call, not by a later step on the name.
TEST_F(LinuxProfileTest, CreatedSettingsItemsAreOpenToEveryone) {
    testing::set_environment("ZENDRA_COMMON_APPDATA", dir_.u16string());
    const mode_t old_mask = ::umask(077);
    const std::u16string data_dir = get_data_dir();
    ::umask(old_mask);
    EXPECT_EQ(fs::status(data_dir).permissions(), fs::perms::all);
    for (const char* name : {"adapters.ini", "setting.ini", "nets.ini"}) {
        EXPECT_EQ(fs::status(dir_ / "zendra" / name).permissions(), fs::perms(0666)) << name;
    }
}

// The data folder is open to every user, so anyone may plant a link under a settings
// file's name. The service (root) must neither create a file where the link points, nor
// read or write through it, nor change the target's rights; the refusal is reported.
TEST_F(LinuxProfileTest, ALinkPlantedInPlaceOfASettingsFileIsNeverFollowed) {
    std::vector<std::u16string> refusals;
    set_profile_refusal_log([&](std::u16string_view message) { refusals.emplace_back(message); });
    testing::set_environment("ZENDRA_COMMON_APPDATA", dir_.u16string());
    get_data_dir();
    const fs::path nets = dir_ / "zendra" / "nets.ini";
    const fs::path target = dir_ / "elsewhere";
    fs::remove(nets);
    fs::create_symlink(target, nets);

    EXPECT_NO_THROW(get_data_dir()) << "the link counts as present";
    EXPECT_FALSE(fs::exists(target)) << "a file was created where the link points";

    std::ofstream(target) << "[secret]\r\nkey=1\r\n";
    fs::permissions(target, fs::perms(0600));
    EXPECT_TRUE(profile_section_names(nets.u16string()).empty());
    EXPECT_FALSE(profile_write_string(nets.u16string(), u"s", u"k", u"v"));
    set_profile_refusal_log(nullptr);

    EXPECT_EQ(file_bytes(target), "[secret]\r\nkey=1\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    EXPECT_TRUE(fs::is_symlink(nets));
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0],
              u"Settings file \"" + nets.u16string() + u"\" refused: it is a symbolic link");
}

// A file over 1 MiB is refused by every read and write, so a write that would take the file
// past that size is refused itself, before anything is saved: the networks in the file stay
// readable and the file as it was. A write that ends at exactly 1 MiB is still made.
TEST_F(LinuxProfileTest, AWriteIsRefusedWhenTheFileWouldGrowPast1MiB) {
    const std::string head = "[a]\r\nx=1\r\n[big]\r\nfill=";
    const std::string line_end = "\r\n";
    const std::string added = "[s]\r\nk=v\r\n";  // what the write adds to the file
    const std::size_t limit = 1 << 20;
    struct Case {
        const char* what;
        std::size_t size;  // of the file after the write
        bool written;
    };
    const Case cases[] = {
        {"ends at exactly 1 MiB", limit, true},
        {"one byte past 1 MiB", limit + 1, false},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> refusals;
        set_profile_refusal_log(
            [&](std::u16string_view message) { refusals.emplace_back(message); });
        const std::size_t before = c.size - added.size();
        const std::string old =
            head + std::string(before - head.size() - line_end.size(), 'f') + line_end;
        put(old);

        EXPECT_EQ(profile_write_string(path(), u"s", u"k", u"v"), c.written) << c.what;
        set_profile_refusal_log(nullptr);

        if (c.written) {
            EXPECT_TRUE(bytes() == old + added) << c.what;  // not printed: 1 MiB
            EXPECT_TRUE(refusals.empty()) << c.what;
            EXPECT_EQ(profile_read_string(path(), u"s", u"k", u""), u"v") << c.what;
        } else {
            EXPECT_TRUE(bytes() == old) << c.what << ": the file changed";
            ASSERT_EQ(refusals.size(), 1u) << c.what;
            EXPECT_EQ(refusals[0],
                      u"Settings file \"" + path() + u"\" refused: it would grow larger than 1 MiB")
                << c.what;
        }
        EXPECT_EQ(profile_read_string(path(), u"a", u"x", u""), u"1") << c.what;
    }
}

// Runs `check` in a child process: true when it returns true, false when it returns false
// or is still running after a generous time (then it is killed).
bool completes_with_success(const std::function<bool()>& check) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(check() ? 0 : 1);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "still blocked";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(LinuxProfileTest, AFifoInPlaceOfAFileNeitherBlocksNorCounts) {
    ASSERT_EQ(::mkfifo((dir_ / "test.ini").c_str(), 0666), 0);
    EXPECT_TRUE(completes_with_success([this] {
        return profile_read_string(path(), u"s", u"k", u"d") == u"d" &&
               profile_section_keys(path(), u"s").empty() &&
               !profile_write_string(path(), u"s", u"k", u"v");
    }));
}

// Writers take turns on a lock of the folder, which any user can open: one that is never
// given back must not stop the writes for good.
TEST_F(LinuxProfileTest, AFolderLockNeverGivenBackDoesNotStopTheWrite) {
    const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_TRUE(completes_with_success([this] {
        return profile_write_string(path(), u"s", u"k", u"v") &&
               profile_read_string(path(), u"s", u"k", u"") == u"v";
    }));
    ::close(held);
}

// A read-change-write spans several calls under the lock: the holding thread's own calls
// take it again without waiting, whatever spelling of the folder they use, while another
// thread of the same program waits for it like another program would. A wait that ends
// without the lock is reported, so the log shows who waited.
TEST_F(LinuxProfileTest, TheLockIsTakenAgainByItsThreadAndWaitedForByAnother) {
    std::mutex mutex;
    std::vector<std::u16string> reports;
    set_profile_refusal_log([&](std::u16string_view message) {
        std::lock_guard lock(mutex);
        reports.emplace_back(message);
    });
    auto reported = [&] {
        std::lock_guard lock(mutex);
        return !reports.empty();
    };
    bool other_wrote = false;
    {
        const ProfileLock held(path());
        EXPECT_TRUE(profile_write_string(path(), u"s", u"k", u"holder"));
        EXPECT_TRUE(profile_write_string((dir_ / "." / "test.ini").u16string(), u"s", u"j", u"1"));
        EXPECT_FALSE(reported()) << "the holder waited for itself";

        std::thread other(
            [&] { other_wrote = profile_write_string(path(), u"s", u"k", u"other"); });
        // The other thread goes on only once it has given up waiting, as it reports.
        EXPECT_TRUE(testing::eventually(reported));
        other.join();
    }
    set_profile_refusal_log(nullptr);
    EXPECT_TRUE(other_wrote);
    EXPECT_EQ(bytes(), "[s]\r\nk=other\r\nj=1\r\n");
}

TEST(LinuxDataFolder, AllUsersFolderFromTheEnvironmentOrVarLib) {
    testing::set_environment("ZENDRA_COMMON_APPDATA", u"/srv/data/");
    EXPECT_EQ(common_app_data_folder(), u"/srv/data");
    testing::set_environment("ZENDRA_COMMON_APPDATA", u"");
    EXPECT_EQ(common_app_data_folder(), u"/var/lib");
}

}  // namespace
}  // namespace zendra::platform
