// The connect attempt and the settings folder's lock (Linux, where the writers' lock is an
// flock of that folder).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "common/digest.h"
#include "common/iniUnit.h"
#include "common/text.h"
#include "service/tests/connect_fixture.h"

namespace zendra {
namespace {

// Whether someone holds the settings folder's lock now; it is let go again at once.
bool settings_folder_locked() {
    const auto folder = std::filesystem::path(utf16_to_utf8(nets_ini_path())).parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Another program, such as the tool re-creating the network with a new password, writes the
// network's record while the attempt is between its read of that record and its write:
// here when the attempt asks for the time it stamps the record with. The attempt holds the
// writers' lock from its read to its write, so the other writer's change comes after the
// attempt's and is kept, and so is the attempt's connect time.
TEST_F(ConnectTest, AWriterBetweenTheAttemptsReadAndWriteIsNotUndone) {
    const std::u16string recreated = network_password_digest(u"games", u"new secret");
    std::thread writer;
    bool locked_in_between = false;
    bool asked = false;
    system.on_local_time = [&] {
        if (asked) return;
        asked = true;
        locked_in_between = settings_folder_locked();
        writer = std::thread(
            [&] { IniFile(nets_ini_path()).write_string(u"games", u"passwd", recreated); });
        // Nothing in its way: the other write lands right now, before the attempt's.
        if (!locked_in_between) writer.join();
    };
    service().connect_to(u"");
    if (writer.joinable()) writer.join();

    ASSERT_TRUE(asked);
    EXPECT_TRUE(locked_in_between);
    netset record;
    ASSERT_TRUE(read_net(u"games", record));
    EXPECT_EQ(record.passwd, recreated) << "the other writer's change was undone";
    EXPECT_GT(record.connecttime, 40000.0);  // the attempt's own change, some day after 2009
}

}  // namespace
}  // namespace zendra
