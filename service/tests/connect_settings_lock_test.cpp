// The connect attempt while another process holds the settings folder's lock (Linux, where
// settings writers take that lock).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/iniUnit.h"
#include "service/tests/connect_fixture.h"
#include "service/tests/folder_lock_holder.h"

namespace zendra {
namespace {

using namespace std::chrono_literals;

// The MAC the last edge printed is in "nets.ini" before the next attempt reads the section,
// also while another process holds the settings folder's lock and the write-back waits for
// it: the registration request carries the new address and the attempt's own write of the
// section keeps it.
TEST_F(ConnectTest, NextAttemptWaitsForTheMacWriteBackOfTheEdgeBefore) {
    service().connect_to(u"");
    testing::FolderLockHolder holder;
    ASSERT_TRUE(holder.locked());
    svc->DosCommand1NewLine(u"[mac=0A:1B:2C:3D:4E:5F]", platform::OutputType::otEntireLine);
    // Let go while the attempt below waits; without that wait it would read the section
    // at once, while the lock still keeps the write-back from it.
    std::thread letting_go([&] {
        std::this_thread::sleep_for(200ms);
        holder.release();
    });
    svc->connect_to(u"");
    letting_go.join();

    const auto requests = registration.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("\r\nReferer: 0A:1B:2C:3D:4E:5F\r\n"), std::string::npos)
        << requests[1];
    netset record;
    ASSERT_TRUE(read_net(u"games", record));
    EXPECT_EQ(record.mac, u"0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(svc->snapshot().stored_mac, u"0A:1B:2C:3D:4E:5F");
}

}  // namespace
}  // namespace zendra
