// The console session pieces on Linux, with real processes: the client's mutex as an fcntl
// lock on a file, the login manager's records presented from a folder of the test's own,
// and programs started detached as the service or as the session's user.
#include "platform/console_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/text.h"
#include "tests/fakes/adopted_programs.h"
#include "tests/fakes/scoped_env.h"
#include "tests/fakes/stand_in_client.h"
#include "tests/fakes/test_files.h"

// Passed to every posix_spawn below, so each helper process inherits the test's environment as it
// is at that moment, including variables set by ScopedEnv.
extern char** environ;

namespace zendra::platform {
namespace {

namespace fs = std::filesystem;
using testing::AdoptedPrograms;
using testing::OpenTempDir;
using testing::ScopedEnv;
using testing::StandInClient;
using testing::write_file;

// Makes `folder` the process's working directory for the object's lifetime and restores the
// earlier one on destruction, so a test's change of directory cannot leak into later tests.
class ScopedCurrentDirectory {
public:
    // old_ is captured in the initializer list before current_path is changed, so the destructor
    // returns to the directory that was current at construction.
    explicit ScopedCurrentDirectory(const fs::path& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedCurrentDirectory() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A process of the test's own that holds a lock on `file` until it is killed.
class LockHolder {
public:
    // Spawns python3 to open or create `file`, take an exclusive lockf lock, print "held" and
    // sleep 600 seconds. The constructor blocks until that line arrives, so the lock is already
    // held once it returns.
    explicit LockHolder(const fs::path& file, bool own_network_namespace = false) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, so the flushed "held" line is the
        // readiness signal.
        posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
        std::string script =
            "import fcntl,os,sys,time\n"
            "fd=os.open(sys.argv[1],os.O_RDWR|os.O_CREAT,0o666)\n"
            "fcntl.lockf(fd,fcntl.LOCK_EX)\n"
            "print('held',flush=True)\n"
            "time.sleep(600)\n";
        std::vector<std::string> words{"/usr/bin/python3", "-c", script, file.string()};
        // Prepending three words makes unshare argv[0], running python3 as its command inside a
        // new network namespace.
        if (own_network_namespace) words.insert(words.begin(), {"/usr/bin/unshare", "--net", "--"});
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's copy of the write end lets read return 0 instead of blocking if the
        // child dies before printing.
        close(ready[1]);
        char text[8] = {};
        // Exactly the four bytes of "held" are expected; a child that exits early gives a short
        // read and a failed expectation rather than a hang.
        EXPECT_EQ(read(ready[0], text, 4), 4) << "the lock holder did not start";
        close(ready[0]);
    }
    ~LockHolder() { end(); }

    // pid_ is reset to 0 after the kill and reap, so the destructor's second call to end() does
    // nothing.
    void end() {
        if (pid_ <= 0) return;
        // SIGKILL gives the child no chance to unlock, so the lock can only be released by the
        // kernel dropping fcntl locks when the process ends.
        kill(pid_, SIGKILL);
        // Reaping here ensures the holder has fully exited before the caller probes the lock
        // again.
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// Whether another process could take the lock now (it gives it back at once).
bool lock_free_for_others(const fs::path& file) {
    // The probe runs in a separate process because fcntl locks belong to a process. LOCK_NB makes
    // lockf raise instead of wait, giving a nonzero exit, and a successful probe drops its lock
    // when it exits. Without O_CREAT, a missing file also counts as not free.
    std::vector<std::string> words{"/usr/bin/python3", "-c",
                                   "import fcntl,os,sys\n"
                                   "fd=os.open(sys.argv[1],os.O_RDWR)\n"
                                   "fcntl.lockf(fd,fcntl.LOCK_EX|fcntl.LOCK_NB)\n",
                                   file.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Python's traceback from the expected lock failure goes to stderr, which is sent to /dev/null
    // to keep the test output quiet.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Free only if the spawn worked, the child was reaped and it exited normally with status 0;
    // death by signal or a failed spawn counts as not free.
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// waitpid(-1, WNOHANG) fails with ECHILD only when there is no child at all, running or unreaped.
// A running child returns 0, and a finished one returns its pid and is reaped, so both give false.
bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Members initialize in declaration order: the temp folder first, then ZENDRA_LOCK_DIR, and only
// then make_console_sessions, so the sessions object is made after the variable is set.
class ClientMutex : public ::testing::Test {
protected:
    OpenTempDir locks{"zendra-locks"};
    ScopedEnv lock_dir{"ZENDRA_LOCK_DIR", locks.path().string()};
    std::unique_ptr<ConsoleSessions> sessions = make_console_sessions();
    fs::path file = locks.path() / "ZENDRA.lock";
};

TEST_F(ClientMutex, ExistsExactlyWhileAProcessHoldsTheLock) {
    EXPECT_FALSE(sessions->mutex_exists(u"Global\\ZENDRA")) << "no file";
    write_file(file, "");
    EXPECT_FALSE(sessions->mutex_exists(u"Global\\ZENDRA")) << "a file nobody holds";

    LockHolder holder(file);
    EXPECT_TRUE(sessions->mutex_exists(u"Global\\ZENDRA"));
    EXPECT_TRUE(sessions->mutex_exists(u"Global\\ZENDRA"));
    EXPECT_FALSE(lock_free_for_others(file)) << "the test disturbed the holder";

    holder.end();  // killed: a crash releases it as well
    EXPECT_FALSE(sessions->mutex_exists(u"Global\\ZENDRA"));
    EXPECT_TRUE(lock_free_for_others(file));
}

TEST_F(ClientMutex, HeldInAnotherNetworkNamespaceStillCounts) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    LockHolder holder(file, true);
    EXPECT_TRUE(sessions->mutex_exists(u"Global\\ZENDRA"));
}

TEST_F(ClientMutex, OtherNamesAndOtherFilesAreNotTheMutex) {
    LockHolder holder(file);
    // Names with another prefix, another letter case, nothing after the prefix, or path pieces
    // must not reach the held file.
    for (std::u16string name : {u"ZENDRA", u"Local\\ZENDRA", u"Global\\", u"Global\\zendra",
                                u"Global\\../ZENDRA", u"Global\\.ZENDRA", u"Global\\a\\ZENDRA"})
        EXPECT_FALSE(sessions->mutex_exists(name)) << utf16_to_utf8(name);
}

TEST_F(ClientMutex, AFifoUnderTheNameNeitherBlocksNorCounts) {
    // A FIFO at the lock path can make a plain open block while no peer is present, so the query
    // must return false without waiting.
    ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
    EXPECT_FALSE(sessions->mutex_exists(u"Global\\ZENDRA"));
}

// The login manager's records, written by the test.
class ConsoleSessionLookup : public ::testing::Test {
protected:
    // ZENDRA_LOGIND_DIR points to an empty folder; the seats and sessions records exist only once
    // a test writes them.
    OpenTempDir logind{"zendra-logind"};
    ScopedEnv logind_dir{"ZENDRA_LOGIND_DIR", logind.path().string()};
    std::unique_ptr<ConsoleSessions> sessions = make_console_sessions();

    void seat0(const std::string& record) { write_file(logind.path() / "seats" / "seat0", record); }
    void session(const std::string& id, const std::string& record) {
        write_file(logind.path() / "sessions" / id, record);
    }
};

TEST_F(ConsoleSessionLookup, WithoutLoginManagerTheServiceOwnSessionAndOwnAccountPath) {
    // With the folder empty, the tests expect session "0" and a start as the service.
    EXPECT_EQ(sessions->active_console_session(), "0");
    EXPECT_EQ(sessions->console_start(), ConsoleStart::as_service);
}

// Early in a boot by systemd the login manager has not written its seats yet: the client
// must not start under the service's account (root) then, but wait for the sessions.
TEST_F(ConsoleSessionLookup, BootedBySystemdBeforeTheLoginManagerRunsNoSessionYet) {
    fs::create_directories(logind.path() / "system");
    EXPECT_EQ(sessions->active_console_session(), std::nullopt);
    EXPECT_EQ(sessions->console_start(), std::nullopt);

    seat0("IS_SEAT0=1\nACTIVE=4\n");
    EXPECT_EQ(sessions->active_console_session(), "4");
    EXPECT_EQ(sessions->console_start(), ConsoleStart::as_session_user);
}

TEST_F(ConsoleSessionLookup, ActiveSessionOfTheFirstSeat) {
    // Unlike the case with only a system folder, a seats folder without seat0 gives no session but
    // still selects a start as the session user.
    fs::create_directories(logind.path() / "seats");
    EXPECT_EQ(sessions->active_console_session(), std::nullopt) << "no seat0";
    EXPECT_EQ(sessions->console_start(), ConsoleStart::as_session_user);

    struct Case {
        std::string record;
        std::optional<std::string> expected;
    };
    // An empty ACTIVE and a path-like value give no session, extra keys are ignored, and a comment
    // line and quotes around the value are accepted.
    for (const Case& c : std::vector<Case>{
             {"IS_SEAT0=1\nACTIVE=\n", std::nullopt},
             {"IS_SEAT0=1\nACTIVE=../../etc/passwd\n", std::nullopt},
             {"IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=1000\n", "c2"},
             {"# comment\nACTIVE=\"7\"\n", "7"},
         }) {
        seat0(c.record);
        EXPECT_EQ(sessions->active_console_session(), c.expected) << c.record;
    }
}

TEST_F(ConsoleSessionLookup, OnlyAUserSessionHasALoggedOnUser) {
    // Only session 2 has both a UID and CLASS=user. c1 is a greeter, 4 lacks a UID, 5 is a lock
    // screen, 9 has no record, and the relative path must not escape the sessions folder.
    session("2", "UID=0\nUSER=root\nCLASS=user\nTYPE=x11\n");
    session("c1", "UID=110\nUSER=Debian-gdm\nCLASS=greeter\nTYPE=wayland\n");
    session("4", "USER=nobody\nCLASS=user\n");
    session("5", "UID=0\nCLASS=lock-screen\n");
    EXPECT_NE(sessions->query_user("2"), nullptr);
    for (std::string id : {"c1", "4", "5", "9", "../seats/seat0"})
        EXPECT_EQ(sessions->query_user(id), nullptr) << id;
}

// Starting the stand-in client with a login manager's records that present `uid`'s session.
class SessionStart : public ::testing::Test {
protected:
    OpenTempDir logind{"zendra-logind"};
    OpenTempDir program_folder{"zendra-program"};
    ScopedEnv logind_dir{"ZENDRA_LOGIND_DIR", logind.path().string()};
    // The working directory becomes the program folder, which the tests expect as the child's cwd
    // and as the only place zendra.exe is looked up.
    ScopedCurrentDirectory in_program_folder{program_folder.path()};
    StandInClient client{program_folder.path()};
    std::unique_ptr<ConsoleSessions> sessions = make_console_sessions();

    // Makes seat0's active session 3, owned by `uid` with class user, and gives that user a
    // RUNTIME folder that the tests expect back as XDG_RUNTIME_DIR. `extra` adds lines such as
    // TYPE or DISPLAY.
    void present_session(uid_t uid, const std::string& extra = {}) {
        write_file(logind.path() / "seats" / "seat0", "ACTIVE=3\n");
        write_file(logind.path() / "sessions" / "3",
                   "UID=" + std::to_string(uid) + "\nCLASS=user\nSEAT=seat0\n" + extra);
        write_file(logind.path() / "users" / std::to_string(uid),
                   "RUNTIME=" + (logind.path() / "user-runtime").string() + "\n");
        fs::create_directories(logind.path() / "user-runtime");
    }

    // The calls run in this order: active session, its user, that user's environment, then the
    // start. A failed ASSERT returns only from this helper, not from the test.
    void start_as_session_user() {
        auto session = sessions->active_console_session();
        ASSERT_TRUE(session);
        auto user = sessions->query_user(*session);
        ASSERT_NE(user, nullptr);
        ASSERT_TRUE(user->create_environment());
        user->start(u"zendra.exe", {u"hide"});
    }
};

TEST_F(SessionStart, AsTheSessionUserWithTheUsersEnvironmentDetached) {
    client.install();
    present_session(getuid(), "TYPE=x11\nDISPLAY=:7\n");
    // A bus entry in the runtime folder is what the test expects to turn into
    // DBUS_SESSION_BUS_ADDRESS.
    fs::create_directories(logind.path() / "user-runtime" / "bus");
    ScopedEnv service_only("ZENDRA_SERVICE_ONLY", "1");

    // Nothing of the service may reach the program: a descriptor without close-on-exec
    // and a blocked signal.
    int leaked = dup2(open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // SIGUSR1 is blocked only around the start, and the child must report no blocked signals. The
    // old mask is restored at once so later tests are unaffected.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    start_as_session_user();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(leaked);

    ASSERT_TRUE(client.wait_for_starts(1));
    // The started program must not remain a child of the test process, running or unreaped.
    EXPECT_TRUE(no_child_left()) << "the service has a child to reap";
    auto start = client.starts().at(0);
    passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(start["args"], "hide");
    EXPECT_EQ(start["cwd"], program_folder.path().string());
    EXPECT_EQ(start["uid"], std::to_string(getuid()));
    EXPECT_NE(start["sid"], std::to_string(getsid(0))) << "not in a process session of its own";
    EXPECT_NE(start["ppid"], std::to_string(getpid()));
    EXPECT_EQ(start["blocked"], "");
    EXPECT_EQ(start["fds"], "0 1 2 3") << "descriptor 57 or another of the service's leaked";
    EXPECT_EQ(start["env.HOME"], account->pw_dir);
    EXPECT_EQ(start["env.USER"], account->pw_name);
    EXPECT_EQ(start["env.LOGNAME"], account->pw_name);
    EXPECT_FALSE(start["env.SHELL"].empty());
    EXPECT_FALSE(start["env.PATH"].empty());
    EXPECT_EQ(start["env.XDG_RUNTIME_DIR"], (logind.path() / "user-runtime").string());
    EXPECT_EQ(start["env.DISPLAY"], ":7");
    EXPECT_EQ(start["env.XDG_SESSION_ID"], "3");
    EXPECT_EQ(start["env.XDG_SESSION_TYPE"], "x11");
    EXPECT_EQ(start["env.DBUS_SESSION_BUS_ADDRESS"],
              "unix:path=" + (logind.path() / "user-runtime" / "bus").string());
    EXPECT_EQ(start.count("env.ZENDRA_SERVICE_ONLY"), 0u) << "the service's environment leaked";
    EXPECT_EQ(start.count("env.ZENDRA_LOGIND_DIR"), 0u);
}

TEST_F(SessionStart, AsAnotherUserWithThatUsersGroups) {
    if (geteuid() != 0) GTEST_SKIP() << "taking on another user's identity needs root";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const std::string home = nobody->pw_dir;
    int count = 64;
    std::vector<gid_t> groups(64);
    // getgrouplist returns -1 when the user has more than 64 groups, which fails here. Otherwise
    // count becomes the real number, and the sorted, space-joined list is the expected report.
    ASSERT_GE(getgrouplist("nobody", gid, groups.data(), &count), 0);
    groups.resize(static_cast<std::size_t>(count));
    std::sort(groups.begin(), groups.end());
    std::string expected_groups;
    for (gid_t group : groups)
        expected_groups += (expected_groups.empty() ? "" : " ") + std::to_string(group);

    client.install();
    // TYPE=tty with no DISPLAY line, so the child's environment must have no DISPLAY.
    present_session(uid, "TYPE=tty\n");
    start_as_session_user();

    ASSERT_TRUE(client.wait_for_starts(1));
    auto start = client.starts().at(0);
    EXPECT_EQ(start["uid"], std::to_string(uid));
    EXPECT_EQ(start["gid"], std::to_string(gid));
    EXPECT_EQ(start["groups"], expected_groups);
    EXPECT_EQ(start["env.USER"], "nobody");
    EXPECT_EQ(start["env.HOME"], home);
    EXPECT_EQ(start.count("env.DISPLAY"), 0u);
}

TEST_F(SessionStart, TheProgramIsTakenFromTheCurrentDirectoryNeverFromThePath) {
    OpenTempDir elsewhere{"zendra-elsewhere"};
    StandInClient on_path{elsewhere.path()};
    on_path.install({{}, 0, 0});  // were it started, it would report and end at once
    // The other folder comes first on PATH, so a start that searched PATH would find on_path's
    // program.
    ScopedEnv path("PATH", elsewhere.path().string() + ":/usr/bin:/bin");
    present_session(getuid());

    AdoptedPrograms adopted;
    start_as_session_user();  // no "zendra.exe" in the current directory
    sessions->start_as_service(u"zendra.exe", {u"hide"});
    // Both starts have ended, each failing to find its program (127): a program found on
    // the search path would have reported before its end.
    EXPECT_EQ(adopted.wait_until_all_ended(), (std::vector<int>{127, 127}));
    // on_path reporting no start confirms that neither start found its program through PATH.
    EXPECT_TRUE(on_path.starts().empty());
}

TEST_F(SessionStart, AsTheServiceWithTheServicesEnvironment) {
    client.install();
    // Unlike the start as the session user, the service's own variables must reach the child.
    ScopedEnv service_only("ZENDRA_SERVICE_ONLY", "kept");
    sessions->start_as_service(u"zendra.exe", {u"hide"});

    ASSERT_TRUE(client.wait_for_starts(1));
    // A start as the service is detached as well, leaving no child behind.
    EXPECT_TRUE(no_child_left());
    auto start = client.starts().at(0);
    EXPECT_EQ(start["args"], "hide");
    EXPECT_EQ(start["uid"], std::to_string(getuid()));
    EXPECT_EQ(start["cwd"], program_folder.path().string());
    EXPECT_NE(start["sid"], std::to_string(getsid(0)));
    EXPECT_EQ(start["env.ZENDRA_SERVICE_ONLY"], "kept");
}

}  // namespace
}  // namespace zendra::platform
