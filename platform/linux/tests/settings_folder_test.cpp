// The settings folder against a local user. The folder is open to every user (0777 without
// the sticky bit, so the kernel's protection of links in shared folders does not apply), and
// the service that reads and writes it runs as root: a user may put a link, a FIFO, a huge
// file or a hard link under a settings file's name, at any moment. Where a test needs the two
// sides, it runs as root and the user is `nobody`; a call that the old code let hang runs in
// a child process that is killed after a generous time, so that the test ends by itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/iniUnit.h"
#include "common/tests/test_environment.h"
#include "platform/data_folder.h"
#include "platform/profile.h"
#include "tests/fakes/test_files.h"

extern char** environ;

namespace zendra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zendra::testing::eventually;
using zendra::testing::read_file;
using zendra::testing::TempDir;
using zendra::testing::write_file;

constexpr uid_t nobody = 65534;

// What the refusal log receives during one test.
class RefusalLog {
public:
    RefusalLog() {
        set_profile_refusal_log([this](std::u16string_view message) {
            std::lock_guard lock(mutex_);
            messages_.emplace_back(message);
        });
    }
    ~RefusalLog() { set_profile_refusal_log(nullptr); }
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    bool has(std::u16string_view part) const {
        std::lock_guard lock(mutex_);
        for (const auto& message : messages_) {
            if (message.find(part) != std::u16string::npos) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::u16string> messages_;
};

// A Python program run as nobody, its standard output read line by line. Killed when the
// object goes.
class AsNobody {
public:
    explicit AsNobody(const std::string& program, const std::vector<std::string>& arguments = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv{"/usr/bin/setpriv",
                                      "--reuid=65534",
                                      "--regid=65534",
                                      "--clear-groups",
                                      "/usr/bin/python3",
                                      "-c",
                                      program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (auto& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
    }
    ~AsNobody() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    // The next line of its output; nothing when it ended without one.
    std::optional<std::string> line() {
        std::string text;
        char c = 0;
        while (::read(output_, &c, 1) == 1) {
            if (c == '\n') return text;
            text += c;
        }
        return std::nullopt;
    }

    // Its exit code, once it has ended by itself (killed after a generous time).
    int wait() {
        int status = 0;
        const bool ended =
            eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60s);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Runs `act` in a child process; its result is the text of what went wrong, empty when all
// went well. A child still running after a generous time is killed: `act` hung. `watch`,
// asked while the child runs, may end it early with a reason.
std::string in_child(const std::function<std::string()>& act,
                     const std::function<std::string(pid_t)>& watch = {}) {
    int result[2];
    if (::pipe(result) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(result[0]);
        const std::string failure = act();
        if (!failure.empty() && ::write(result[1], failure.data(), failure.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(result[1]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        std::string reason;
        if (std::chrono::steady_clock::now() > deadline) {
            reason = "still blocked after 60 s";
        } else if (watch) {
            reason = watch(child);
        }
        if (!reason.empty()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(result[0]);
            return reason;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::string failure;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(result[0], buffer, sizeof buffer)) > 0) {
        failure.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(result[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child died)";
    return failure;
}

struct stat status_of(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// The settings folder in a fresh all-users folder that nobody may reach (mode 0755 along
// the whole path), and a root-only file outside it.
class SettingsFolderAttack : public ::testing::Test {
protected:
    SettingsFolderAttack() {
        fs::permissions(base_.path(), fs::perms(0755));
        testing::set_environment("ZENDRA_COMMON_APPDATA", base_.path16());
        write_file(secret_, secret_content);
        fs::permissions(secret_, fs::perms(0600));
    }

    // Why a test that needs root and the user nobody cannot run here; empty when it can.
    static std::string without_root_and_nobody() {
        if (::geteuid() != 0) return "acting as root against the user nobody needs root";
        for (const char* program : {"/usr/bin/setpriv", "/usr/bin/python3"}) {
            if (!fs::exists(program)) return std::string(program) + " is missing";
        }
        return "";
    }

    // What the root-only file must still be.
    void expect_secret_untouched() const {
        EXPECT_EQ(read_file(secret_), secret_content);
        const struct stat status = status_of(secret_);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }

    // A record of its own, as read_net would find it, and a secret that no write of the
    // record changes.
    static constexpr const char* secret_content =
        "[home]\r\nnetip=1\r\n[root-only]\r\nkey=SECRET-OF-ROOT\r\n";
    TempDir base_;
    const fs::path data_ = base_.path() / "zendra";
    const fs::path nets_ = data_ / "nets.ini";
    const fs::path secret_ = base_.path() / "root-only";
};

// The user flips "nets.ini" between a file of their own and a symbolic link to a root-only
// file, as fast as they can, while the service reads and writes its record. Each time, the
// user first moves aside what is there, and keeps every file that the service wrote: none
// may hold the root-only content, and one that is the user's keeps the user's mode.
TEST_F(SettingsFolderAttack, AUserFlippingNetsIniToALinkNeverGetsRootOnlyContent) {
    if (const std::string why = without_root_and_nobody(); !why.empty()) GTEST_SKIP() << why;
    get_data_dir();
    std::string failure;
    {
        AsNobody flipper(R"(
import os, sys
os.chdir(sys.argv[1])
mine = "[home]\r\npasswd=nobody\r\n"
kept = 0
def move_aside():
    global kept
    name = ".seen%d" % kept
    try:
        os.rename("nets.ini", name)
    except FileNotFoundError:
        return
    if not os.path.islink(name):
        try:
            with open(name, newline="") as f:
                if f.read() != mine:
                    kept += 1
                    return
        except OSError:
            kept += 1
            return
    os.unlink(name)
print("ready", flush=True)
parent = os.getppid()
while os.getppid() == parent:  # ends with the test, should the test die first
    with open(".mine", "w", newline="") as f:
        f.write(mine)
    os.chmod(".mine", 0o666)
    move_aside()
    os.rename(".mine", "nets.ini")
    os.symlink(sys.argv[2], ".link")
    move_aside()
    os.rename(".link", "nets.ini")
)",
                         {data_.string(), secret_.string()});
        ASSERT_EQ(flipper.line(), "ready");
        // Both of the user's states have been in place before the service's turn begins.
        ASSERT_TRUE(eventually([&] { return fs::is_symlink(nets_); }));
        ASSERT_TRUE(eventually([&] { return status_of(nets_).st_uid == nobody; }));

        for (int i = 0; i < 400 && failure.empty(); ++i) {
            netset record;
            record.passwd = u"written-by-root";
            try {
                write_net(u"home", record);
            } catch (const Exception&) {
                // Refused while the name was a link.
            }
            if (profile_read_string(nets_.u16string(), u"root-only", u"key", u"") ==
                u"SECRET-OF-ROOT") {
                failure = "the root-only file was read through the link";
            }
        }
    }

    int written = 0, leaked = 0, other_mode = 0;
    for (const auto& entry : fs::directory_iterator(data_)) {
        // A link here is the user's own, moved aside just before the user was stopped.
        const struct stat status = status_of(entry.path());
        if (entry.path().filename().string().rfind(".seen", 0) != 0 || S_ISLNK(status.st_mode)) {
            continue;
        }
        ++written;
        if (read_file(entry.path()).find("SECRET") != std::string::npos) {
            ++leaked;
        } else if (status.st_uid == nobody && (status.st_mode & 07777) != 0666) {
            ++other_mode;
        }
    }
    EXPECT_EQ(failure, "");
    EXPECT_GT(written, 0) << "no write of the service came between the user's flips";
    EXPECT_EQ(leaked, 0) << "of " << written << " files that the service wrote at nets.ini";
    EXPECT_EQ(other_mode, 0) << "of the user's files, that the service wrote";
    expect_secret_untouched();
}

// A FIFO under the name blocks an open for writing until a reader comes, and the service
// would answer nothing again. It may be planted after get_data_dir found the file missing
// and before it creates it: create_empty_file meets it then.
TEST_F(SettingsFolderAttack, AFifoAtNetsIniNeitherHangsNorCounts) {
    get_data_dir();
    fs::remove(nets_);
    ASSERT_EQ(::mkfifo(nets_.c_str(), 0666), 0);
    RefusalLog refusals;
    EXPECT_EQ(in_child([&]() -> std::string {
                  if (create_empty_file(nets_.u16string()) != 0) return "creation failed";
                  netset record;
                  if (read_net(u"home", record)) return "read_net found a record";
                  try {
                      write_net(u"home", record);
                      return "write_net succeeded";
                  } catch (const Exception&) {
                  }
                  if (!refusals.has(u"no plain file")) return "not reported";
                  return "";
              }),
              "");
    EXPECT_TRUE(fs::is_fifo(nets_));
}

// Resident memory of a process, in bytes.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// A sparse file of 1 TiB takes no room on the disk, and reading it whole would take the
// service's memory. It is refused without being read: the reader is ended, as failed, once
// it holds 512 MiB more than when it started.
TEST_F(SettingsFolderAttack, AHugeSparseNetsIniIsRefusedUnread) {
    get_data_dir();
    {
        const int fd = ::open(nets_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
        ::close(fd);
    }
    const std::size_t before = resident_bytes(::getpid());
    RefusalLog refusals;
    EXPECT_EQ(in_child(
                  [&]() -> std::string {
                      netset record;
                      if (read_net(u"home", record)) return "read_net found a record";
                      if (!profile_section_names(nets_.u16string()).empty()) return "sections";
                      if (!refusals.has(u"larger than 1 MiB")) return "not reported";
                      return "";
                  },
                  [&](pid_t child) -> std::string {
                      return resident_bytes(child) > before + (std::size_t{512} << 20)
                                 ? "the reader took the file into memory"
                                 : "";
                  }),
              "");
}

// A hard link shares its file with a name outside the folder. Where fs.protected_hardlinks
// is 0 a user may link any file of the file system, so root puts the link here: a link
// already in place, and one planted at the moment get_data_dir creates the file. The linked
// file is never read, written or opened to everyone.
TEST_F(SettingsFolderAttack, AHardLinkToAnOutsideFileIsNeitherReadNorWrittenNorOpenedUp) {
    const std::vector<std::pair<const char*, bool>> cases = {{"in place", false},
                                                             {"planted at creation", true}};
    for (const auto& [what, at_creation] : cases) {
        SCOPED_TRACE(what);
        get_data_dir();
        fs::remove(nets_);
        ASSERT_EQ(::link(secret_.c_str(), nets_.c_str()), 0);
        if (at_creation) {
            EXPECT_EQ(create_empty_file(nets_.u16string()), 0) << "an existing file counts";
            secure_data_folder(data_.u16string(), {nets_.u16string()});
        }
        RefusalLog refusals;
        netset record;
        EXPECT_FALSE(read_net(u"home", record));
        EXPECT_THROW(write_net(u"home", record), Exception);
        EXPECT_TRUE(refusals.has(u"another name"));
        EXPECT_EQ(status_of(nets_).st_ino, status_of(secret_).st_ino) << "nets.ini was replaced";
        expect_secret_untouched();
    }
}

// The data folder itself replaced by a link: nothing is created, read or written where it
// points.
TEST_F(SettingsFolderAttack, ALinkedDataFolderIsNeverUsed) {
    const fs::path elsewhere = base_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, data_);
    RefusalLog refusals;
    EXPECT_THROW(get_data_dir(), OSError);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "a settings file was created where the link points";
    EXPECT_TRUE(refusals.has(u"folder is a symbolic link"));

    for (const char* name : {"adapters.ini", "setting.ini", "nets.ini"}) {
        write_file(elsewhere / name, "");
    }
    write_file(elsewhere / "nets.ini", secret_content);
    netset record;
    EXPECT_FALSE(read_net(u"home", record));
    EXPECT_THROW(write_net(u"home", record), Exception);
    EXPECT_EQ(read_file(elsewhere / "nets.ini"), secret_content);
}

// A folder that a user made before the service, or that an earlier version left, is given
// to root with every user's rights before it is used; its networks are kept. A user's own
// files in it stay the user's.
TEST_F(SettingsFolderAttack, AnExistingFolderIsBroughtToRootAndKeepsItsNetworks) {
    if (const std::string why = without_root_and_nobody(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::string make;  // run as nobody in the all-users folder
    };
    const Case cases[] = {
        {"made by a user, closed to the others", "os.mkdir('zendra', 0o700)"},
        {"made by a user, with the sticky and setgid bits",
         "os.mkdir('zendra'); os.chmod('zendra', 0o3777)"},
    };
    // Here the all-users folder lets users make folders in it, as /var/lib does not.
    fs::permissions(base_.path(), fs::perms(0777));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data_);
        AsNobody maker("import os, sys; os.chdir(sys.argv[1]); " + c.make + R"(
with open("zendra/nets.ini", "w") as f:
    f.write("[home]\r\nnetip=167772160\r\npasswd=kept\r\n")
)",
                       {base_.path().string()});
        ASSERT_EQ(maker.wait(), 0);

        netset record;
        ASSERT_TRUE(read_net(u"home", record));
        EXPECT_EQ(record.passwd, u"kept");
        EXPECT_EQ(record.netip, 167772160u);
        const struct stat folder = status_of(data_);
        EXPECT_EQ(folder.st_uid, 0u);
        EXPECT_EQ(folder.st_gid, 0u);
        EXPECT_EQ(folder.st_mode & 07777, 0777u);
        EXPECT_EQ(status_of(nets_).st_uid, nobody);
    }

    // As an earlier version left it: root's, open to everyone, files 0666.
    fs::remove_all(data_);
    fs::create_directory(data_);
    fs::permissions(data_, fs::perms(0777));
    const std::string networks = "[home]\r\nnetip=167772160\r\npasswd=kept\r\n";
    for (const char* name : {"adapters.ini", "setting.ini", "nets.ini"}) {
        write_file(data_ / name, name == std::string("nets.ini") ? networks : "");
        fs::permissions(data_ / name, fs::perms(0666));
    }
    netset record;
    ASSERT_TRUE(read_net(u"home", record));
    EXPECT_EQ(record.passwd, u"kept");
    EXPECT_EQ(read_file(nets_), networks);
    EXPECT_EQ(status_of(data_).st_mode & 07777, 0777u);
    EXPECT_EQ(status_of(nets_).st_mode & 07777, 0666u);
}

}  // namespace
}  // namespace zendra::platform
