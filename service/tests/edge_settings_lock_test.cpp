// Following the edge while another process holds the settings folder's lock (Linux, where
// settings writers take that lock).
#include <gtest/gtest.h>

#include "common/text.h"
#include "service/tests/edge_fixture.h"
#include "service/tests/folder_lock_holder.h"

namespace zendra {
namespace {

// Another process holds the settings folder's lock, as any local user can: the MAC
// write-back waits for it, but neither the acknowledgement's report nor "getstatus" waits
// for the write-back.
TEST_F(RealEdge, SettingsFolderLockedByAnotherProcessHoldsUpNoReport) {
    seed_network(u"11:11:11:11:11:11");
    testing::FolderLockHolder holder;
    ASSERT_TRUE(holder.locked());

    start_edge("mac_then_ack");
    ASSERT_TRUE(wait_for_sent(1));
    deliver(u"command|getstatus");
    const auto connected =
        report(u'1', u"10.0.0.5", u"255.0.0.0", ack_text, old_error, u"0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(reports(), (std::vector<std::u16string>{connected, connected}));
    // Both reports left while the write-back still waited for the folder (it would give up
    // waiting only after seconds). The file is looked at as it is: a read of the settings
    // would wait for the lock as well.
    const std::string file = testing::read_file(utf16_to_utf8(nets_ini_path()));
    EXPECT_NE(file.find("\r\nmac=11:11:11:11:11:11\r\n"), std::string::npos) << file;

    holder.release();
    EXPECT_EQ(saved_mac(), u"0A:1B:2C:3D:4E:5F");
}

}  // namespace
}  // namespace zendra
